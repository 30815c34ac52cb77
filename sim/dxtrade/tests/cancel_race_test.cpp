// The cancel race of the control endpoint: a cancel that meets a fill of
// the same order first, wholly or in part, over real loopback sockets.
#include <gtest/gtest.h>

#include "sim_client.hpp"

namespace quilldesk::sim::test {
namespace {

using nlohmann::json;

// Gives a copy of the chain's order from one envelope. A message of another type, or one without
// the chain, gives a null json, so callers must test is_null() before reading a field.
json chain_in(const json& orders_envelope, std::int64_t chain) {
  if (orders_envelope.value("type", "") != "ORDERS") return nullptr;
  for (const json& o : orders_envelope["body"])
    if (o["orderChainId"] == chain) return o;
  return nullptr;
}

// Each test gets its own running simulator and login. Orders go in through api() with the user's
// headers, while control() reaches the simulator's own endpoints without them.
class CancelRace : public ::testing::Test {
 protected:
  // The order's status as the simulator holds it.
  std::string status_of(std::int64_t chain) {
    const json state = sim.state();
    for (const json& o : state["orders"])
      if (o["orderChainId"] == chain) return o["status"];
    return "";
  }

  CancelRace() : sim(RunningSim::test_options()), user(login(sim.port())) {}

  Response api(std::string_view method, std::string_view target, const json& body = nullptr) {
    return http(sim.port(), method, target, body.is_null() ? "" : body.dump(), api_headers(user));
  }
  Response control(std::string_view target, const json& body = nullptr) {
    return http(sim.port(), "POST", target, body.is_null() ? "" : body.dump());
  }
  // Waits for the last message this fixture needs from the opening snapshot before a test acts. It
  // throws because gtest's ASSERT macros cannot be used in a function that returns a value.
  std::unique_ptr<WsClient> stream() {
    auto ws = WsClient::connect(sim.port(), user.cookie);
    if (!ws) throw std::runtime_error("stream refused");
    if (!(*ws)->wait_for_type("SHORT_LOCATE_DESTINATIONS")) throw std::runtime_error("no snapshot");
    return std::move(*ws);
  }
  // A resting buy of `quantity` SPY far below the market.
  std::int64_t resting_buy(std::int64_t quantity) {
    return api("POST", "/api/orders/single",
               order_body("4101", "SPY", "BUY", static_cast<double>(quantity), "LIMIT", 400.0))
        .json()["orderChainId"];
  }
  Response cancel(std::int64_t chain) {
    return api("DELETE",
               "/api/orders/cancel?accountId=4101&orderChainId=" + std::to_string(chain));
  }

  // Must stay declared before user: members are built in this order, and the login needs the port
  // of a simulator that already runs.
  RunningSim sim;
  Login user;
};

// Armed without a body, the race fills the whole order. The buy of 10 ends FILLED at its limit of
// 400.0, although the cancel itself is answered with 200.
TEST_F(CancelRace, AWholeFillBeatsTheCancelWhichIsTakenAndShowsNoCancel) {
  auto ws = stream();
  const std::int64_t chain = resting_buy(10);
  ASSERT_EQ(control("/__sim/race/fill-on-cancel").status, 200u);
  const Response answer = cancel(chain);
  EXPECT_EQ(answer.status, 200u) << answer.body;

  // The null test comes first because indexing a const null json throws, and envelopes of other
  // types arrive in between.
  auto filled = ws->wait_for([&](const json& e) {
    const json o = chain_in(e, chain);
    return !o.is_null() && o["status"] == "FILLED";
  });
  ASSERT_TRUE(filled);
  EXPECT_EQ(chain_in(*filled, chain)["filledQuantity"], 10);
  EXPECT_DOUBLE_EQ(chain_in(*filled, chain)["averagePrice"].get<double>(), 400.0);
  EXPECT_EQ(status_of(chain), "FILLED");
  // Armed once: the next cancel is an ordinary one.
  const std::int64_t second = resting_buy(1);
  EXPECT_EQ(cancel(second).status, 200u);
  EXPECT_EQ(status_of(second), "CANCELED");
}

// With a quantity of 4 the stream must show two steps for the order of 10: first 4 filled and
// still WORKING, then CANCELED with the 4 kept.
TEST_F(CancelRace, APartFillBeforeTheCancelLeavesTheRestCancelled) {
  auto ws = stream();
  const std::int64_t chain = resting_buy(10);
  ASSERT_EQ(control("/__sim/race/fill-on-cancel", {{"quantity", 4}}).status, 200u);
  EXPECT_EQ(cancel(chain).status, 200u);
  // Checking the status as well as the quantity matters, since the later CANCELED envelope also
  // has 4 filled and would match on quantity alone.
  auto part = ws->wait_for([&](const json& e) {
    const json o = chain_in(e, chain);
    return !o.is_null() && o["filledQuantity"] == 4 && o["status"] == "WORKING";
  });
  EXPECT_TRUE(part) << "the fill shows before the cancel";
  auto cancelled = ws->wait_for([&](const json& e) {
    const json o = chain_in(e, chain);
    return !o.is_null() && o["status"] == "CANCELED";
  });
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(chain_in(*cancelled, chain)["filledQuantity"], 4);
}

// A zero count, a quantity that is text and a body that is not an object each give 400, and GET
// gives 405 because arming is a POST.
TEST_F(CancelRace, BadArmingIsRefusedAndAFinalOrderIsStillRefused) {
  EXPECT_EQ(control("/__sim/race/fill-on-cancel", {{"count", 0}}).status, 400u);
  EXPECT_EQ(control("/__sim/race/fill-on-cancel", {{"quantity", "all"}}).status, 400u);
  EXPECT_EQ(control("/__sim/race/fill-on-cancel", json::array()).status, 400u);
  EXPECT_EQ(http(sim.port(), "GET", "/__sim/race/fill-on-cancel").status, 405u);

  // This order is canceled before the race is armed, so the second cancel below meets a final
  // order.
  const std::int64_t chain = resting_buy(1);
  ASSERT_EQ(cancel(chain).status, 200u);
  ASSERT_EQ(control("/__sim/race/fill-on-cancel").status, 200u);
  // Nothing left to fill: the cancel is answered as ever, and the race
  // stays armed for a working order.
  EXPECT_EQ(cancel(chain).status, 409u);
  const std::int64_t next = resting_buy(2);
  EXPECT_EQ(cancel(next).status, 200u);
  EXPECT_EQ(status_of(next), "FILLED");
}

}  // namespace
}  // namespace quilldesk::sim::test

// The handle's operations against quilldesk-twssim: placing, cancelling,
// look-ups, the account switch, and what is left after disconnect.
#include "ibkr/connect/ibkr_handle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "support/stderr_capture.hpp"
#include "twssim_session.hpp"

namespace quilldesk::ibkr {
namespace {

using testing::config_for;
using ::testing::HasSubstr;
using testing::TwsSim;

// Drives a connected broker handle against a simulated TWS and checks both the replies and the
// state TWS reports afterwards. SetUp gives each test its own simulator member and session, so one
// test's fixture objects are not reused by the next. Many tests follow one path: rest_order places
// a limit buy that stays open and yields its order id, an operation is run on that order, and
// open_order reads the order list again to see what became of it. Refusals are mostly compared as
// whole error values, so the message wording is part of what is tested.
class IbkrOperationsTest : public ::testing::Test {
 protected:
  // The ASSERTs matter here: a fatal failure in SetUp makes GoogleTest skip the test body, so no
  // test goes on to dereference a null handle_.
  void SetUp() override {
    ASSERT_TRUE(sim_.running());
    auto session = connect(config_for(sim_));
    ASSERT_TRUE(session) << session.error().display();
    handle_ = session->handle;
  }

  // A limit buy far below the market: it rests. Returns its order id.
  std::string rest_order(TimeInForce tif) {
    auto placed = handle_->place_order({.symbol = "AAPL",
                                        .side = OrderSide::Buy,
                                        .quantity = 5,
                                        .order_type = OrderType::Limit,
                                        .limit_price = 100.0,
                                        .time_in_force = tif});
    // EXPECT rather than ASSERT, because ASSERT macros can only be used in functions returning
    // void. The failure is recorded and the caller gets an empty id. The streamed error text is
    // evaluated only when the check fails, which is when there is an error to read.
    EXPECT_TRUE(placed) << placed.error().display();
    if (!placed) return "";
    EXPECT_THAT(*placed, ::testing::MatchesRegex("Order [0-9]+ submitted"));
    // Cuts the id out of the reply by length: "Order " is 6 characters and " submitted" is 10. For
    // "Order 12 submitted", 18 characters long, this takes 18 - 6 - 10 = 2 characters from
    // position 6, giving "12". A change to the reply's wording must change these numbers too.
    return placed->substr(6, placed->size() - 6 - 10);
  }

  // Asks for the order list anew on each call, so the result is a snapshot. An empty result means
  // either that no listed order has this id or that the request failed; only the second also
  // records a test failure.
  std::optional<Order> open_order(const std::string& id) {
    auto orders = handle_->get_orders();
    EXPECT_TRUE(orders);
    if (!orders) return std::nullopt;
    auto it = std::find_if(orders->begin(), orders->end(),
                           [&](const Order& o) { return o.orderId == id; });
    return it == orders->end() ? std::nullopt : std::optional<Order>(*it);
  }

  TwsSim sim_;
  // Declared after sim_ and so destroyed before it: the fixture lets go of its handle while the
  // simulator still exists. Swapping the two members would reverse that.
  std::shared_ptr<BrokerHandle> handle_;
};

TEST_F(IbkrOperationsTest, RefusesBadOrdersBeforeSendingAnything) {
  struct Case {
    OrderRequest request;
    std::string text;
  };
  // Each request has one thing wrong, so the expected text shows which check refused it. The
  // non-finite and zero values also fix how numbers are printed in the message: nan, inf and a
  // bare 0.
  const std::vector<Case> cases = {
      {{.symbol = "AAPL",
        .side = OrderSide::Buy,
        .quantity = 1,
        .order_type = OrderType::StopMarket},
       "Unsupported order type: STOP_MARKET"},
      {{.symbol = "AAPL", .side = OrderSide::Buy, .quantity = 1, .order_type = OrderType::Limit},
       "Limit price required for LIMIT orders"},
      // A NaN limit used to go out as "0": a limit that fills at any price.
      {{.symbol = "AAPL",
        .side = OrderSide::Sell,
        .quantity = 1,
        .order_type = OrderType::Limit,
        .limit_price = std::numeric_limits<double>::quiet_NaN()},
       "Order refused: limit price nan is not a positive number"},
      {{.symbol = "AAPL",
        .side = OrderSide::Buy,
        .quantity = std::numeric_limits<double>::infinity(),
        .order_type = OrderType::Market},
       "Order refused: quantity inf is not a positive number"},
      {{.symbol = "AAPL", .side = OrderSide::Buy, .quantity = 0, .order_type = OrderType::Market},
       "Order refused: quantity 0 is not a positive number"},
  };
  for (const auto& c : cases) {
    auto placed = handle_->place_order(c.request);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), Error::config(c.text));
  }
  // Each string breaks the id format in its own way: trailing letter, nothing at all, a sign
  // without digits, two signs, one more than the largest 32-bit signed value (2147483647), and a
  // leading space. A single leading plus before digits is valid and is used by other tests.
  for (const char* bad : {"12a", "", "+", "+-4", "2147483648", " 1"}) {
    auto cancelled = handle_->cancel_order("", bad);
    ASSERT_FALSE(cancelled) << bad;
    EXPECT_EQ(cancelled.error(), Error::config(std::string("Invalid order ID: ") + bad));
  }
}

// TWS has no close request: the close is a market order on the opposite
// side for the whole position (close_position used to fail every time).
TEST_F(IbkrOperationsTest, ClosingAPositionSendsTheOppositeSideForTheWholeQuantity) {
  // Keeps a failed request apart from a flat position: nullopt for the failure, 0.0 when the
  // symbol is not listed. Returning 0.0 for both would let a broken look-up pass as a closed
  // position.
  const auto held = [&](const std::string& symbol) -> std::optional<double> {
    auto positions = handle_->get_positions();
    if (!positions) return std::nullopt;
    for (const Position& p : *positions) {
      if (p.symbol == symbol) return p.quantity;
    }
    return 0.0;
  };
  // Starting positions the rest depends on: one long and one short, so that the loop covers a
  // close by selling 100 and a close by buying 50.
  ASSERT_EQ(held("AAPL"), 100.0);
  ASSERT_EQ(held("TSLA"), -50.0);
  for (const char* symbol : {"AAPL", "TSLA"}) {
    SCOPED_TRACE(symbol);
    auto closed = handle_->close_position("ignored", symbol);
    ASSERT_TRUE(closed) << closed.error().display();
    EXPECT_THAT(*closed, ::testing::MatchesRegex("Order [0-9]+ submitted"));
    // The reply only says the order was submitted, so the position is polled until it reads zero,
    // every 20 ms for at most 5 seconds. A failed look-up gives nullopt, which differs from 0.0,
    // so polling goes on. After a timeout the EXPECT below reports the quantity that is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (held(symbol) != 0.0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(held(symbol), 0.0);
  }
  // Flat already (MSFT was closed earlier in the day): nothing is sent.
  auto flat = handle_->close_position("", "MSFT");
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.error(), Error::config("No open position in MSFT"));
}

TEST_F(IbkrOperationsTest, RestingOrdersKeepTheirTimeInForceAndCancel) {
  for (const auto& [tif, placed_as] : std::vector<std::pair<TimeInForce, std::string>>{
           {TimeInForce::Gtc, "GTC"}, {TimeInForce::Day, "DAY"}}) {
    SCOPED_TRACE(placed_as);
    const std::string id = rest_order(tif);
    auto order = open_order(id);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->tif, placed_as);
    EXPECT_EQ(order->type, "LIMIT");
    EXPECT_EQ(order->limitPrice, 100.0);
    EXPECT_EQ(order->account, "DU1234567");

    // The leading plus marks the number as an order id, not a permId. The reply names the id
    // without the plus.
    auto cancelled = handle_->cancel_order("ignored", "+" + id);
    ASSERT_TRUE(cancelled) << cancelled.error().display();
    EXPECT_EQ(*cancelled, "Order " + id + " cancelled");
    // Gone from the working orders; the open-order message of the cancel may
    // still reach a snapshot taken right after it, then as CANCELLED.
    const auto after = open_order(id);
    // The streamed status is evaluated only on failure, and the check can fail only when the order
    // was found, so an empty optional is not dereferenced here.
    EXPECT_TRUE(!after || after->status == "CANCELLED") << after->status.value_or("");
  }
}

// The session key of an IBKR order is its identity (the permId): a cancel
// by it reaches the right order, and one for another client's order is
// refused (TWS would read its order id among this client's own orders).
// Every sent order is kept, as it went out, for the journal: TWS has not
// answered yet, so it has no permId.
TEST_F(IbkrOperationsTest, SentOrdersAreHandedOutOnceAsTheyWentOut) {
  EXPECT_TRUE(handle_->take_sent_orders().empty());
  const std::string id = rest_order(TimeInForce::Gtc);
  // Leaves out the quantity so that the order is refused. It comes after the accepted order and
  // before the take, so a refused order that was wrongly kept would make the count below 2.
  auto refused = handle_->place_order(
      {.symbol = "AAPL", .side = OrderSide::Buy, .order_type = OrderType::Market});
  ASSERT_FALSE(refused);
  const auto sent = handle_->take_sent_orders();
  ASSERT_EQ(sent.size(), 1u) << "a refused order was never sent";
  const Order& order = sent[0];
  EXPECT_EQ(order.orderId, id);
  ASSERT_TRUE(order.orderChainId);
  // Until there is a permId, the identity is a client number, a slash and the order id. This is
  // the same shape as the "999/..." ids that the cancel and change tests pass in.
  EXPECT_THAT(*order.orderChainId, ::testing::MatchesRegex("[0-9]+/" + id));
  EXPECT_EQ(order.account, "DU1234567");
  EXPECT_EQ(order.instrument, "AAPL");
  EXPECT_EQ(order.status, "PENDING");
  EXPECT_EQ(order.side, "BUY");
  EXPECT_EQ(order.type, "LIMIT");
  EXPECT_EQ(order.tif, "GTC");
  EXPECT_EQ(order.quantity, 5.0);
  EXPECT_EQ(order.limitPrice, 100.0);
  ASSERT_TRUE(order.issueTime);
  // The whole string must match: date, T, time and a closing Z. The time part allows only digits
  // and colons, so fractional seconds or a numeric UTC offset would fail.
  EXPECT_THAT(*order.issueTime, ::testing::MatchesRegex("20[0-9-]+T[0-9:]+Z"));
  // Taking the list also empties it, so a second take returns nothing. A caller that drops the
  // first result cannot get those orders again.
  EXPECT_TRUE(handle_->take_sent_orders().empty());
}

TEST_F(IbkrOperationsTest, CancelsByTheOrdersIdentity) {
  const std::string id = rest_order(TimeInForce::Day);
  const auto order = open_order(id);
  ASSERT_TRUE(order);
  ASSERT_TRUE(order->orderChainId);
  const std::string identity = *order->orderChainId;
  // If the two numbers were equal, a cancel by identity could succeed by being read as a plain
  // order id, and the test would prove nothing.
  EXPECT_NE(identity, id);
  EXPECT_EQ(identity.find('/'), std::string::npos) << "the simulator assigns permIds";

  auto cancelled = handle_->cancel_order("", identity);
  ASSERT_TRUE(cancelled) << cancelled.error().display();
  // The cancel was given the permId but the reply names the order id, which shows that the one was
  // resolved to the other.
  EXPECT_EQ(*cancelled, "Order " + id + " cancelled");
  const auto after = open_order(id);
  EXPECT_TRUE(!after || after->status == "CANCELLED");

  // The order id part belongs to this session, so only the client number in front can cause the
  // refusal. This relies on the session not being client 999 itself.
  auto foreign = handle_->cancel_order("", "999/" + id);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), Error::config("Order 999/" + id +
                                           " was placed by client 999: only that client can "
                                           "cancel it"));
}

TEST_F(IbkrOperationsTest, ACancelTwsRefusesSaysSoWithItsReason) {
  // With the plus, 777 is taken as an order id and the cancel goes out even though this session
  // never placed it, so the refusal carries TWS's own reason. The same number without the plus is
  // turned down earlier, with a different message, in the next test.
  auto unknown = handle_->cancel_order("", "+777");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(),
            "Cancel 777 refused: OrderId 777 that needs to be cancelled is not found.");
}

// A number that is no open order's permId is read as an order id only when
// this session placed that order: a permId whose order just left the open
// orders must not cancel whichever order of this client has that id.
TEST_F(IbkrOperationsTest, AnUnknownPermIdCancelsNothing) {
  const std::string id = rest_order(TimeInForce::Day);
  auto unknown = handle_->cancel_order("", "777");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            Error::config("Order 777 is not among TWS's open orders: nothing to cancel"));
  // The refusal alone would not show that the resting order was spared, so it is read back and
  // must still be open.
  const auto still = open_order(id);
  ASSERT_TRUE(still);
  EXPECT_NE(still->status, "CANCELLED");
  auto own = handle_->cancel_order("", id);
  EXPECT_TRUE(own) << "an order id this session placed still cancels: " << own.error().display();
}

// A change is a placeOrder with the order's own id: the same order (its
// permId) at the new values, never a second order.
TEST_F(IbkrOperationsTest, ChangingAWorkingOrderKeepsItsIdentity) {
  EXPECT_TRUE(handle_->modifies_orders());
  const std::string id = rest_order(TimeInForce::Day);
  const auto before = open_order(id);
  ASSERT_TRUE(before);
  ASSERT_TRUE(before->orderChainId);
  const std::string identity = *before->orderChainId;
  struct Case {
    std::string name;
    std::string named_as;  // how the change names the order
    double quantity;
    double price;
    std::string tif;
  };
  // Both changes hit the same order in turn: from 5 at 100.00 to 5 at 100.01, then to 7 at 99.5 as
  // GTC. The second case therefore also shows that an order already changed can be changed again
  // under the same identity.
  for (const Case& c : std::vector<Case>{{"by permId, one tick up", identity, 5, 100.01, "DAY"},
                                         {"by order id, more and GTC", "+" + id, 7, 99.5, "GTC"}}) {
    SCOPED_TRACE(c.name);
    auto changed = handle_->modify_order("", c.named_as,
                                         {.symbol = "AAPL",
                                          .side = OrderSide::Buy,
                                          .quantity = c.quantity,
                                          .order_type = OrderType::Limit,
                                          .limit_price = c.price,
                                          .time_in_force = c.tif == "GTC" ? TimeInForce::Gtc : TimeInForce::Day});
    ASSERT_TRUE(changed) << changed.error().display();
    EXPECT_EQ(*changed, "Order " + id + " modified");
    const auto after = open_order(id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->orderChainId, identity);
    EXPECT_EQ(after->limitPrice, c.price);
    EXPECT_EQ(after->quantity, c.quantity);
    EXPECT_EQ(after->tif, c.tif);
    EXPECT_NE(after->status, "CANCELLED");
  }
  auto orders = handle_->get_orders();
  ASSERT_TRUE(orders);
  // Matching the identity would not reveal an extra order beside the changed one. Counting the
  // AAPL orders does: a change sent as a new order would give more than 1.
  EXPECT_EQ(std::count_if(orders->begin(), orders->end(),
                          [](const Order& o) { return o.instrument == "AAPL"; }),
            1);
}

TEST_F(IbkrOperationsTest, AChangeItCannotNameOrPriceSendsNothing) {
  const std::string id = rest_order(TimeInForce::Day);
  const OrderRequest up{.symbol = "AAPL",
                        .side = OrderSide::Buy,
                        .quantity = 5,
                        .order_type = OrderType::Limit,
                        .limit_price = 100.01,
                        .time_in_force = TimeInForce::Day};
  struct Case {
    std::string order_id;
    OrderRequest request;
    std::string text;
  };
  OrderRequest no_price = up;
  no_price.limit_price = std::numeric_limits<double>::quiet_NaN();
  // The first three cases fail on how the order is named and carry a valid request. The last names
  // the order correctly and fails on its price alone.
  const std::vector<Case> cases = {
      {"999/" + id, up,
       "Order 999/" + id + " was placed by client 999: only that client can change it"},
      {"777", up, "Order 777 is not among TWS's open orders: nothing to change"},
      {"12a", up, "Invalid order ID: 12a"},
      {id, no_price, "Order refused: limit price nan is not a positive number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order_id);
    auto changed = handle_->modify_order("", c.order_id, c.request);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), Error::config(c.text));
  }
  const auto still = open_order(id);
  ASSERT_TRUE(still);
  // The valid requests ask for 100.01, so a change that slipped through despite its error would
  // show up here as a price other than 100.0.
  EXPECT_EQ(still->limitPrice, 100.0);
}

TEST_F(IbkrOperationsTest, LooksUpSymbolsAndInstruments) {
  auto found = handle_->search_symbol("NVD");
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].name, "NVDA");
  EXPECT_EQ((*found)[0].id, "4815747");
  EXPECT_EQ((*found)[0].type, "Stock");

  auto msft = handle_->get_instrument_info("MSFT");
  ASSERT_TRUE(msft) << msft.error().display();
  EXPECT_EQ(msft->id, "272093");
  EXPECT_EQ(msft->currency, "USD");
  EXPECT_EQ(msft->priceIncrement, 0.01);

  // A symbol without a contract comes back as an error naming it, not as an empty instrument.
  auto unknown = handle_->get_instrument_info("ZZZZ");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), Error::config("No contract found for ZZZZ"));
}

TEST_F(IbkrOperationsTest, SwitchingAccountChangesWhosePositionsAreRead) {
  auto before = handle_->get_positions();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size(), 2u);
  ASSERT_TRUE(handle_->switch_account("U7654321"));
  auto after = handle_->get_positions();
  ASSERT_TRUE(after);
  // The request must succeed and be empty: the new account holds nothing, which is not the same as
  // a failed look-up.
  EXPECT_TRUE(after->empty());
  // Orders go to the new account too.
  const std::string id = rest_order(TimeInForce::Day);
  auto order = open_order(id);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->account, "U7654321");
}

TEST_F(IbkrOperationsTest, AfterDisconnectEveryClientOperationFails) {
  const std::string first = test_support::capture_stderr([&] { handle_->disconnect(); });
  EXPECT_EQ(first,
            "[ibkr] disconnect: setting shutdown flag\n"
            "[ibkr] disconnect: client dropped, subscriptions will unblock\n");
  // The calls below use well-formed arguments, such as the id "5" and a quantity of 1, so that
  // this error is not hidden behind a complaint about the input.
  const Error gone = Error::config("IBKR client disconnected");
  EXPECT_EQ(handle_
                ->place_order({.symbol = "AAPL",
                               .side = OrderSide::Buy,
                               .quantity = 1,
                               .order_type = OrderType::Market})
                .error(),
            gone);
  EXPECT_EQ(handle_->cancel_order("", "5").error(), gone);
  EXPECT_EQ(handle_->modify_order("", "5", {.symbol = "AAPL",
                                            .side = OrderSide::Buy,
                                            .quantity = 1,
                                            .order_type = OrderType::Market})
                .error(),
            gone);
  EXPECT_EQ(handle_->close_position("", "AAPL").error(), gone);
  EXPECT_EQ(handle_->search_symbol("A").error(), gone);
  EXPECT_EQ(handle_->get_instrument_info("AAPL").error(), gone);
  EXPECT_EQ(handle_->get_positions().error(), gone);
  EXPECT_EQ(handle_->get_orders().error(), gone);
  // The exception among these calls: switching the account still reports success without a client.
  EXPECT_TRUE(handle_->switch_account("DU1234567"));
  // A second disconnect is allowed and only logs that the client has gone. The text is matched as
  // a part, so other lines around it do not fail the test.
  const std::string second = test_support::capture_stderr([&] { handle_->disconnect(); });
  EXPECT_THAT(second, HasSubstr("[ibkr] disconnect: client already gone\n"));
}

}  // namespace
}  // namespace quilldesk::ibkr

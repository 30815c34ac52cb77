// ibkr::connect against quilldesk-twssim: client ids, the account choice and
// the live guard, the first snapshot, and the failure texts.
#include "ibkr/connect/connect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ibkr/connect/fetch.hpp"
#include "support/stderr_capture.hpp"
#include "twssim_session.hpp"

namespace quilldesk::ibkr {
namespace {

using testing::config_for;
using ::testing::HasSubstr;
using testing::TwsSim;

// The client ids each connect tried, from its diagnostic lines.
std::vector<std::string> tried_client_ids(const std::string& diagnostics) {
  // Scans for the marker and takes the text after it up to the line's end, so the ids come back in
  // the order they were tried. Text without the marker gives an empty list.
  std::vector<std::string> ids;
  const std::string marker = "with client_id=";
  for (auto at = diagnostics.find(marker); at != std::string::npos;
       at = diagnostics.find(marker, at + 1)) {
    const auto begin = at + marker.size();
    // If no newline follows, find returns npos and the count becomes huge; substr then stops at
    // the end of the text, so an unterminated last line still gives its id.
    ids.push_back(diagnostics.substr(begin, diagnostics.find('\n', begin) - begin));
  }
  return ids;
}

// A reconnect takes the configured id again once the earlier connection has
// closed (so it keeps the right to cancel that connection's orders); only
// TWS's refusal of an id in use (326) moves on to the next.
TEST(IbkrConnectTest, ReconnectsWithTheSameClientIdUnlessTwsRefusesIt) {
  TwsSim sim;
  const Config config = config_for(sim);
  // Makes one connect, moves the session into the caller's optional so that its connection
  // outlives the call, and returns the ids read from that connect's own stderr. The capture ends
  // with the call, so ids from one connect don't appear in the next result.
  const auto connect_with = [&config](std::optional<BrokerSession>& into) {
    test_support::StderrCapture capture;
    auto session = connect(config);
    EXPECT_TRUE(session) << session.error().display();
    if (session) into.emplace(std::move(*session));
    return tried_client_ids(capture.text());
  };
  std::optional<BrokerSession> first, second, third;
  EXPECT_EQ(connect_with(first), std::vector<std::string>{"2001"});
  EXPECT_EQ(connect_with(second), (std::vector<std::string>{"2001", "2002"}))
      << "2001 is still connected";
  ASSERT_TRUE(second);
  // Both earlier connections must be closed before the third connect, or 2001 would be refused
  // again and the expected list would be wrong.
  second->handle->disconnect();
  second.reset();
  first->handle->disconnect();
  first.reset();
  // The simulator lets go of a closed connection's id as it reads the close.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(connect_with(third), std::vector<std::string>{"2001"});
  if (third) third->handle->disconnect();

  // No other connection holds 2001 here. The error 326 on the first startApi is enough by itself
  // to move connect on to 2002.
  TwsSim refuses_once({"--fault", "error:326:startApi:1"});
  {
    test_support::StderrCapture capture;
    auto session = connect(config_for(refuses_once));
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(tried_client_ids(capture.text()), (std::vector<std::string>{"2001", "2002"}));
    session->handle->disconnect();
  }
  // A failure of any other kind is not retried under another id.
  TwsSim dropping({"--fault", "drop-after:handshake"});
  test_support::StderrCapture capture;
  EXPECT_FALSE(connect(config_for(dropping)));
  EXPECT_EQ(tried_client_ids(capture.text()), std::vector<std::string>{"2001"});
}

TEST(IbkrConnectTest, ChoosesTheAccountAndGuardsLiveOnes) {
  struct Case {
    const char* name;
    std::vector<std::string> sim_args;
    // nullopt means that no account is configured, which differs from naming one that TWS does not
    // manage; both end at the first managed account.
    std::optional<std::string> configured;
    bool allow_live;
    std::string chosen;  // empty: the live guard refuses
  };
  // With no arguments the simulator manages DU1234567 and U7654321, in that order. The last row
  // shows that the guard judges the account chosen: the first one, U1234567, is live, so connect
  // fails and does not go on to DU111.
  const std::vector<Case> cases = {
      {"nothing configured: the first", {}, std::nullopt, false, "DU1234567"},
      {"configured and managed", {"--accounts", "DU111,DU222"}, "DU222", false, "DU222"},
      {"configured but not managed: the first", {}, "DU999", false, "DU1234567"},
      {"live with allow_live", {}, "U7654321", true, "U7654321"},
      {"live without allow_live", {}, "U7654321", false, ""},
      {"first managed is live", {"--accounts", "U1234567,DU111"}, std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwsSim sim(c.sim_args);
    ASSERT_TRUE(sim.running());
    auto session = connect(config_for(sim, c.configured, c.allow_live));
    if (c.chosen.empty()) {
      ASSERT_FALSE(session);
      EXPECT_TRUE(session.error().is<LiveAccountGuardError>());
      EXPECT_THAT(session.error().display(),
                  HasSubstr(" is a live account. Set allow_live = true"));
      // The fallback fits the one refusing row with nothing configured, whose first managed
      // account is U1234567. A new refusing row without a configured account must list that
      // account first as well. The space after the id in the next check keeps a longer id from
      // matching.
      const std::string named = c.configured.value_or("U1234567");
      EXPECT_THAT(session.error().display(), HasSubstr("account " + named + " "));
      continue;
    }
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(session->state.current_account_id(), c.chosen);
    // Holds for the rows that connect because each of them has two managed accounts, either the
    // default pair or DU111 and DU222. The choice of one account must not shorten the list.
    EXPECT_EQ(session->state.accounts.size(), 2u);
    EXPECT_EQ(session->handle->broker_name(), "ibkr");
  }
}

TEST(IbkrConnectTest, LoadsPositionsAndMetricsOfTheChosenAccount) {
  TwsSim sim;
  auto session = connect(config_for(sim));
  ASSERT_TRUE(session) << session.error().display();
  const AppState& state = session->state;

  // AAPL and TSLA; MSFT (size 0, closed today) is left out.
  ASSERT_EQ(state.positions.size(), 2u);
  const Position& aapl = state.positions[0];
  // The uid joins the account and the contract id with a dash, so the same stock held in two
  // accounts gets two uids.
  EXPECT_EQ(aapl.uid, "DU1234567-265598");
  EXPECT_EQ(aapl.accountId, "DU1234567");
  EXPECT_EQ(aapl.positionKey, (PositionKey{"265598", "AAPL"}));
  EXPECT_EQ(aapl.quantity, 100);
  // The cost is the whole position's, 100 * 185.20 = 18520, while costBasis stays the price per
  // share. An absent cost reads as 0 here and fails the comparison.
  EXPECT_DOUBLE_EQ(aapl.cost.value_or(0), 100 * 185.20);
  EXPECT_EQ(aapl.costBasis, 185.20);
  const Position& tsla = state.positions[1];
  EXPECT_EQ(tsla.symbol, "TSLA");
  EXPECT_EQ(tsla.quantity, -50);
  // A short position has a negative quantity but a positive cost: 50 * 250.10 = 12505 for -50
  // shares.
  EXPECT_DOUBLE_EQ(tsla.cost.value_or(0), 50 * 250.10);

  EXPECT_TRUE(state.orders.empty());
  ASSERT_TRUE(state.metrics);
  EXPECT_TRUE(state.metrics->netLiquidation);
  EXPECT_TRUE(state.metrics->availableFunds);
  EXPECT_EQ(state.metrics->dayClosedPl, 125.50);  // the MSFT round trip
  // A figure that did not arrive must stay absent; a 0 here would read as a real balance.
  EXPECT_FALSE(state.metrics->settledFunds);
}

// The session's trading so far: a filled market buy, a cancelled limit buy
// and one that still rests; returns each order's identity as the first
// session saw it, by role.
struct DayOfOrders {
  // The filled order is kept by its order id alone, as the market order may be gone from the
  // working orders before its identity can be looked up. The other two identities are orderChainId
  // values read while those orders were working.
  std::string filled_id, cancelled_id, cancelled_identity, resting_identity;
};

DayOfOrders trade_a_day(BrokerHandle& handle) {
  const auto order_id = [](const Result<std::string>& placed) {
    EXPECT_TRUE(placed) << placed.error().display();
    // Cuts the id out of "Order {id} submitted": 6 characters stand before it and 10 after. "Order
    // 12 submitted" has 18 characters, so 18 - 6 - 10 = 2 are taken from position 6, giving "12".
    // A change of that wording breaks this.
    return placed ? placed->substr(6, placed->size() - 6 - 10) : std::string();
  };
  // Asks for the orders anew and returns the orderChainId of the one with this id. The order must
  // still be listed at that moment; otherwise the test gets a failure and an empty string.
  const auto identity_of = [&](const std::string& id) {
    auto orders = handle.get_orders();
    EXPECT_TRUE(orders);
    // A failed request falls back to an empty list, so the code goes on to report the order as
    // missing instead of reading a value that isn't there.
    for (const Order& order : orders.value_or(std::vector<Order>{}))
      if (order.orderId == id) return order.orderChainId.value_or("");
    ADD_FAILURE() << "order " << id << " not working";
    return std::string();
  };
  DayOfOrders day;
  day.filled_id = order_id(handle.place_order(
      {.symbol = "AAPL", .side = OrderSide::Buy, .quantity = 5, .order_type = OrderType::Market}));
  // The limit of 100 keeps these buys from filling, so the first can be cancelled and the second
  // still works when the session closes.
  const OrderRequest resting{.symbol = "AAPL",
                             .side = OrderSide::Buy,
                             .quantity = 3,
                             .order_type = OrderType::Limit,
                             .limit_price = 100.0,
                             .time_in_force = TimeInForce::Day};
  day.cancelled_id = order_id(handle.place_order(resting));
  // The identity has to be read before the cancel: the cancel is addressed by it, with an empty
  // order id, and the lookup needs the order still listed.
  day.cancelled_identity = identity_of(day.cancelled_id);
  EXPECT_TRUE(handle.cancel_order("", day.cancelled_identity));
  day.resting_identity = identity_of(order_id(handle.place_order(resting)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the fill delay is 20 ms
  // The handle is closed when this returns, so callers must connect again to see the orders.
  handle.disconnect();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the simulator reads the close
  return day;
}

// Returns a pointer into the caller's list, valid as long as that list is unchanged, or nullptr
// when no order has this identity.
const Order* find_order(const OrderList& orders, const std::string& chain_id) {
  for (const Order& order : orders)
    if (order.orderChainId == chain_id) return &order;
  return nullptr;
}

// A reconnect lists the day's filled and cancelled orders with their final
// state, under the identity (permId) and ids the first session knew them
// by, with the fill's time, beside the order still working.
TEST(IbkrConnectTest, TheDaysOrdersComeBackAfterAReconnect) {
  // The same simulator serves both connects because the day's orders live in it; it has to outlast
  // both sessions.
  TwsSim sim;
  DayOfOrders day;
  auto times = std::make_shared<OrderTimes>();  // kept over the connects, as the program does
  {
    auto first = connect(config_for(sim), {}, {}, times);
    ASSERT_TRUE(first) << first.error().display();
    day = trade_a_day(*first->handle);
  }
  auto session = connect(config_for(sim), {}, {}, times);
  ASSERT_TRUE(session) << session.error().display();
  const OrderList& orders = session->state.orders;
  ASSERT_EQ(orders.size(), 3u);

  // The first session recorded no identity for the filled order, so it is looked up by order id,
  // unlike the two below.
  const Order* filled = nullptr;
  for (const Order& order : orders)
    if (order.orderId == day.filled_id) filled = &order;
  ASSERT_TRUE(filled) << "the fill's order id names it again";
  EXPECT_EQ(filled->status, "FILLED");
  ASSERT_TRUE(filled->orderChainId);
  // The clientOrderId checked next joins client id and order id with a slash. An identity without
  // a slash is therefore not that pair.
  EXPECT_EQ(filled->orderChainId->find('/'), std::string::npos) << "its permId";
  EXPECT_EQ(filled->clientOrderId, "2001/" + day.filled_id);
  EXPECT_EQ(filled->quantity, 5);
  EXPECT_EQ(filled->filledQuantity, 5);
  EXPECT_EQ(filled->remainingQuantity, 0);
  EXPECT_TRUE(filled->averagePrice.value_or(0) > 0);
  ASSERT_TRUE(filled->transactionTime) << "the execution's time";
  // MatchesRegex must match the whole text. The time depends on when the test runs, so just its
  // form is checked, such as 2025-01-06T14:31:15Z.
  EXPECT_THAT(*filled->transactionTime, ::testing::MatchesRegex("20[0-9-]+T[0-9:.]+Z"));

  const Order* cancelled = find_order(orders, day.cancelled_identity);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, "CANCELLED");
  EXPECT_EQ(cancelled->orderId, day.cancelled_id) << "unfilled: the ids the first session saw";
  EXPECT_EQ(cancelled->clientOrderId, "2001/" + day.cancelled_id);
  EXPECT_EQ(cancelled->quantity, 3);
  EXPECT_EQ(cancelled->filledQuantity, 0);
  EXPECT_EQ(cancelled->account, "DU1234567");

  const Order* resting = find_order(orders, day.resting_identity);
  ASSERT_TRUE(resting);
  EXPECT_EQ(resting->status, "WORKING");
  session->handle->disconnect();
}

// A failed executions or completed-orders request is not a failed connect,
// and it takes nothing away from the open orders.
TEST(IbkrConnectTest, AFailedCompletedOrdersFetchKeepsTheOpenOrders) {
  // The fault has no count, so it also meets the second connect, the one under test.
  TwsSim sim({"--fault", "error:322:reqExecutions"});
  DayOfOrders day;
  {
    auto first = connect(config_for(sim));
    ASSERT_TRUE(first) << first.error().display();
    day = trade_a_day(*first->handle);
  }
  test_support::StderrCapture capture;
  auto session = connect(config_for(sim));
  ASSERT_TRUE(session) << session.error().display();
  const OrderList& orders = session->state.orders;
  // Three orders were placed, but the filled and the cancelled one could come back only through
  // the failed fetch. The resting one is left.
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].orderChainId, day.resting_identity);
  EXPECT_THAT(capture.text(), HasSubstr("[ibkr] failed to fetch completed orders: TWS error 322"));
  session->handle->disconnect();
}

TEST(IbkrConnectTest, AnEmptyAccountConnectsWithEmptyLists) {
  TwsSim sim({"--accounts", "DU1234567,DU222,DU333"});
  auto session = connect(config_for(sim, "DU333"));
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_TRUE(session->state.positions.empty());
  EXPECT_TRUE(session->state.orders.empty());
  // Having no positions and no orders must not suppress the metrics: the account's cash is still
  // reported.
  ASSERT_TRUE(session->state.metrics);
  EXPECT_EQ(session->state.metrics->cashWithoutLoan, 100000);
}

TEST(IbkrConnectTest, FailuresNameTheGatewayAndTheCause) {
  TwsSim dropping({"--fault", "drop-after:handshake"});
  TwsSim no_accounts({"--fault", "drop-after:reqManagedAccts"});
  // Without a count the refusal meets each id that connect tries, so the error reaches the caller
  // instead of being cured by the next id.
  TwsSim id_in_use({"--fault", "error:326:startApi"});
  enum class Kind { Network, Broker, Config };
  struct Case {
    const char* name;
    std::string address;
    Kind kind;
    std::vector<std::string> texts;
  };
  // The simulators are created before this table because it reads their addresses, and they must
  // stay alive until the loop ends. The expected texts are fragments that leave out what varies,
  // such as the client id after "(client_id=".
  const std::vector<Case> cases = {
      {"refused",
       "127.0.0.1:1",
       Kind::Network,
       {"network error: Failed to connect to TWS/Gateway at 127.0.0.1:1 (client_id=",
        "Connection refused — is TWS/Gateway running and accepting API connections?"}},
      {"closed in the handshake",
       dropping.address(),
       Kind::Broker,
       {"connection reset",
        " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
        "failed). Check that TWS is running and API connections are enabled."}},
      {"client id in use",
       id_in_use.address(),
       Kind::Broker,
       {"is already in use; TWS rejected the session (error 326: ",
        " — another connection uses this client_id; close it or set another client_id."}},
      {"no hint", "no-port-here", Kind::Config, {"config error: ", "(expected host:port)"}},
      {"managed accounts",
       no_accounts.address(),
       Kind::Broker,
       {"Failed to get managed accounts: TWS closed the connection"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.broker.gateway_address = c.address;
    auto session = connect(config);
    ASSERT_FALSE(session);
    // Config is the fallback: an error that is neither a network nor a broker error counts as
    // Config, so that row's texts have to confirm the "config error: " prefix.
    const Kind kind = session.error().is<NetworkError>()  ? Kind::Network
                      : session.error().is<BrokerError>() ? Kind::Broker
                                                          : Kind::Config;
    EXPECT_EQ(kind, c.kind) << session.error().display();
    for (const auto& text : c.texts) EXPECT_THAT(session.error().display(), HasSubstr(text));
    // The name is a const char*, so it is made a string to compare its characters rather than
    // addresses. Hints are joined on with a dash, and a message without a dash therefore carries
    // none.
    if (std::string(c.name) == "no hint") {
      EXPECT_THAT(session.error().display(), ::testing::Not(HasSubstr("—")));
    }
  }
}

TEST(IbkrConnectTest, HintFollowsTheErrorText) {
  // The expected hints come from the function itself, so the table checks which texts share a hint
  // and not its wording. The row with both "already in use" and "reset" shows that the id's hint
  // wins over the reset's.
  const std::string rejected = std::string(connect_failure_hint("connection reset"));
  const std::string not_running = std::string(connect_failure_hint("Connection refused"));
  for (const auto& [text, hint] : std::vector<std::pair<std::string, std::string>>{
           {"failed to fill whole buffer", rejected},
           {"connection reset by peer", rejected},
           {"connect failed: Connection refused", not_running},
           {"client id 7 is already in use; ... and the connection was reset",
            std::string(connect_failure_hint("already in use"))},
           {"No connection could be made", not_running},
           {"connection refused", ""},  // the marker is case-sensitive
           {"timed out", ""},
       }) {
    EXPECT_EQ(connect_failure_hint(text), hint) << text;
  }
  // The table would still pass if these hints were one and the same text; these two checks rule
  // that out.
  EXPECT_NE(rejected, not_running);
  EXPECT_NE(connect_failure_hint("already in use"), rejected);
}

TEST(IbkrMetricsTest, SummaryTagsFillTheirFieldsOnly) {
  // Cushion has no field in AccountMetrics. Comparing the whole struct below shows that it is
  // ignored and that no other field is filled by mistake.
  const AccountMetrics metrics = metrics_from_summary({{"NetLiquidation", 100000.5},
                                                       {"Cushion", 0.4},
                                                       {"TotalCashValue", 80000},
                                                       {"BuyingPower", 320000},
                                                       {"RealizedPnL", 12.5},
                                                       {"UnrealizedPnL", -3}});
  AccountMetrics expected;
  expected.netLiquidation = 100000.5;
  expected.cashWithoutLoan = 80000;
  expected.stockBuyingPower = 320000;
  expected.dayClosedPl = 12.5;
  expected.openPl = -3;
  EXPECT_EQ(metrics, expected);
}

TEST(IbkrMetricsTest, PnlMessageFieldsOverTheSummary) {
  AccountMetrics summary;
  summary.netLiquidation = 1000;
  summary.openPl = 99;  // the summary's own figure gives way to the message's
  struct Case {
    const char* name;
    tws::PnlMessage pnl;
    std::optional<AccountMetrics> summary;
    AccountMetrics expected;
  };
  const std::vector<Case> cases = {
      {"all three values",
       {.daily_pnl = 5, .unrealized_pnl = 3, .realized_pnl = 2},
       summary,
       {.openPl = 3, .netLiquidation = 1000, .dayClosedPl = 2, .dayNetPl = 5}},
      {"no realised value counts as 0",
       {.daily_pnl = 5, .unrealized_pnl = 3},
       std::nullopt,
       {.openPl = 3, .dayClosedPl = 0, .dayNetPl = 5}},
      {"no unrealised value stays unknown",
       {.daily_pnl = 5},
       summary,
       {.netLiquidation = 1000, .dayClosedPl = 0, .dayNetPl = 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(metrics_for_pnl(c.pnl, c.summary), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quilldesk::ibkr

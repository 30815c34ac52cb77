// The client against quilldesk-twssim on a loopback port: every request at
// each server version of our band, error routing, pacing under a burst,
// and a dropped connection.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "../support/simulator_process.hpp"
#include "tws/tws_client.hpp"

namespace quilldesk::tws {
namespace {

using namespace std::chrono_literals;
using quilldesk::testing::SimulatorProcess;

// The literals join into one comma-separated argument, so each line but the last has to end with a
// comma.
constexpr const char* kTags =
    // clang-format off
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";
// clang-format on

class TwsSim : public SimulatorProcess {
 public:
  // Runs the simulator as a child process that offers one server version; extra adds switches for
  // a single test, such as a fault or a pacing limit.
  explicit TwsSim(int server_version = 178, std::vector<std::string> extra = {})
      : SimulatorProcess(QD_TWSSIM, args(server_version, std::move(extra))) {}

  std::shared_ptr<TwsClient> connect(std::int32_t client_id = 2001) const {
    auto client = TwsClient::connect(address(), client_id);
    // A failed connect is recorded here and null is returned, so callers have to check the pointer
    // before they use it.
    EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().display());
    return client ? *client : nullptr;
  }

 private:
  static std::vector<std::string> args(int version, std::vector<std::string> extra) {
    // The short tick and profit intervals keep the tests from waiting long for the first stream
    // items.
    std::vector<std::string> out = {"--server-version",   std::to_string(version),
                                    "--accounts",         "DU111,DU222",
                                    "--tick-interval-ms", "50",
                                    "--pnl-interval-ms",  "100"};
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }
};

// Items of `subscription` until `is_last` says so; fails the test after 5 s.
template <typename T, typename Last>
std::vector<T> read_until(Subscription<T>& subscription, Last is_last) {
  // The item that is_last accepts is kept too, so after a successful read callers find it at
  // back().
  std::vector<T> items;
  // The deadline stops a stream that keeps delivering without a match; the limit passed to next
  // covers one that falls silent.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto item = subscription.next(5s);
    if (!item) {
      ADD_FAILURE() << item.error().display();
      break;
    }
    items.push_back(std::move(*item));
    if (is_last(items.back())) return items;
  }
  ADD_FAILURE() << "no end marker";
  return items;
}

template <typename End, typename T>
bool holds(const T& item) {
  // Wraps the variant check in a function that can be handed to read_until as is_last. Nothing
  // there lets the compiler deduce T, so callers name both the end type and the event type.
  return std::holds_alternative<End>(item);
}

TEST(TwsSimTest, EveryRequestAtEachServerVersion) {
  for (const int version : {176, 177, 178}) {
    SCOPED_TRACE(version);
    // Each round starts its own simulator, so orders and ids from one version do not carry over to
    // the next.
    TwsSim sim(version);
    ASSERT_TRUE(sim.running());
    auto client = sim.connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->server_version(), version);

    auto accounts = client->managed_accounts();
    ASSERT_TRUE(accounts.has_value()) << accounts.error().display();
    EXPECT_EQ(*accounts, (std::vector<std::string>{"DU111", "DU222"}));
    auto next_id = client->request_next_valid_id();
    ASSERT_TRUE(next_id.has_value()) << next_id.error().display();

    {
      auto positions = client->positions();
      ASSERT_TRUE(positions.has_value());
      read_until(*positions, holds<PositionEnd, PositionEvent>);
    }
    {
      auto summary = client->account_summary("All", kTags);
      ASSERT_TRUE(summary.has_value());
      const auto entries = read_until(*summary, holds<AccountSummaryEnd, AccountSummaryEvent>);
      bool net_liquidation = false;
      for (const auto& e : entries) {
        if (const auto* entry = std::get_if<AccountSummaryEntry>(&e)) {
          // One matching row is enough; the other tags and the second account are passed over.
          net_liquidation |= entry->account == "DU111" && entry->tag == "NetLiquidation";
        }
      }
      EXPECT_TRUE(net_liquidation);
    }
    {
      auto pnl = client->pnl("DU111", "");
      ASSERT_TRUE(pnl.has_value());
      // Profit updates have no end marker, so one item is read instead of going through
      // read_until.
      auto first = pnl->next(5s);
      ASSERT_TRUE(first.has_value()) << first.error().display();
      EXPECT_TRUE(first->daily_pnl.has_value());
    }

    // Opened before any order is placed, so that no event of those orders is missed. The same
    // stream is used again for the market order further down.
    auto updates = client->order_updates();
    ASSERT_TRUE(updates.has_value());
    // A limit order far below the market stays working; then we cancel it.
    const auto order_id = client->next_order_id();
    const OrderRequest order{.action = "BUY",
                             .total_quantity = 10,
                             .order_type = "LMT",
                             .lmt_price = 1.25,
                             .tif = "DAY",
                             .account = "DU111"};
    ASSERT_TRUE(client->place_order(order_id, stock_contract("AAPL"), order));
    // The stream carries all order traffic, so the read goes on until an open order with our own
    // id appears, passing over any status that comes first.
    const auto placed = read_until(*updates, [&](const OrderEvent& e) {
      const auto* open = std::get_if<OpenOrder>(&e);
      return open && open->order_id == order_id;
    });
    // The read stopped on this very item, so it holds an OpenOrder. The checks below compare what
    // came back with what was sent.
    const auto& open = std::get<OpenOrder>(placed.back());
    EXPECT_EQ(open.contract.symbol, "AAPL");
    EXPECT_EQ(open.order.order_type, "LMT");
    EXPECT_EQ(open.order.lmt_price, 1.25);
    EXPECT_EQ(open.order.total_quantity, 10);
    EXPECT_EQ(open.order.account, "DU111");

    {
      auto snapshot = client->all_open_orders();
      ASSERT_TRUE(snapshot.has_value());
      const auto items = read_until(*snapshot, holds<OpenOrderEnd, OrderEvent>);
      bool listed = false;
      for (const auto& e : items) {
        // The snapshot may list other orders as well, so ours is looked for by its id and not by
        // its place.
        if (const auto* o = std::get_if<OpenOrder>(&e)) listed |= o->order_id == order_id;
      }
      EXPECT_TRUE(listed);
    }
    {
      auto cancel = client->cancel_order(order_id, "");
      ASSERT_TRUE(cancel.has_value());
      // Either spelling of the final status counts; any status before it is skipped.
      read_until(*cancel, [](const OrderEvent& e) {
        const auto* s = std::get_if<OrderStatus>(&e);
        return s && (s->status == "Cancelled" || s->status == "ApiCancelled");
      });
    }
    // A market order fills.
    const auto market_id = client->next_order_id();
    ASSERT_TRUE(client->place_order(market_id, stock_contract("AAPL"),
                                    {.action = "BUY",
                                     .total_quantity = 1,
                                     .order_type = "MKT",
                                     .tif = "DAY",
                                     .account = "DU111"}));
    // The stream may still hold events of the limit order cancelled above, so the id is checked
    // along with the status.
    read_until(*updates, [&](const OrderEvent& e) {
      const auto* s = std::get_if<OrderStatus>(&e);
      return s && s->order_id == market_id && s->status == "Filled";
    });

    auto symbols = client->matching_symbols("AAP");
    ASSERT_TRUE(symbols.has_value()) << symbols.error().display();
    ASSERT_FALSE(symbols->empty());
    EXPECT_EQ(symbols->front().contract.symbol, "AAPL");

    auto details = client->contract_details(stock_contract("AAPL"));
    ASSERT_TRUE(details.has_value()) << details.error().display();
    ASSERT_FALSE(details->empty());
    EXPECT_EQ(details->front().contract.symbol, "AAPL");
    // The contract we sent had no id, so a positive one must have come from the simulator.
    EXPECT_GT(details->front().contract.con_id, 0);
    auto unknown = client->contract_details(stock_contract("ZZZZQ"));
    // An unknown contract is not a failure: the call succeeds with an empty list.
    ASSERT_TRUE(unknown.has_value()) << unknown.error().display();
    EXPECT_TRUE(unknown->empty());

    {
      auto quotes = client->market_data(stock_contract("AAPL"));
      ASSERT_TRUE(quotes.has_value());
      // Bid and ask arrive as separate ticks, so the first items may lack one of them. Waiting for
      // both is also what allows them to be dereferenced below.
      const auto lines = read_until(*quotes, [](const StockQuote& q) { return q.bid && q.ask; });
      EXPECT_FALSE(lines.back().delayed);
      EXPECT_LT(*lines.back().bid, *lines.back().ask);
    }
    // A request the simulator could not read at this version might have cost us the connection, so
    // this is checked after all of them.
    EXPECT_TRUE(client->connected());
  }
}

TEST(TwsSimTest, DelayedMarketData) {
  TwsSim sim(178, {"--delayed-only"});
  auto client = sim.connect();
  ASSERT_TRUE(client);
  {
    // Live data without a subscription: the request fails.
    auto live = client->market_data(stock_contract("AAPL"));
    // The call succeeds even though the data will be refused, because the refusal comes later,
    // through the subscription.
    ASSERT_TRUE(live.has_value());
    auto failed = live->next(5s);
    while (failed) failed = live->next(5s);
    // A timeout would also end the loop above, so the text is checked to make sure that TWS sent
    // the error.
    EXPECT_NE(failed.error().display().find("TWS error"), std::string::npos)
        << failed.error().display();
  }
  // The data type is set for the connection and not for one request, so it has to be sent before
  // the market data is asked for.
  ASSERT_TRUE(client->request_market_data_type(MarketDataType::Delayed));
  auto quotes = client->market_data(stock_contract("AAPL"));
  ASSERT_TRUE(quotes.has_value());
  // The delayed flag and the last price come in different messages, so the read waits for a quote
  // that has both.
  const auto lines = read_until(*quotes, [](const StockQuote& q) { return q.delayed && q.last; });
  EXPECT_TRUE(lines.back().delayed);
}

TEST(TwsSimTest, ClientIdInUseIsRefused) {
  TwsSim sim;
  auto first = sim.connect(7);
  ASSERT_TRUE(first);
  // Connects directly, since sim.connect would record the expected refusal as a test failure.
  auto second = TwsClient::connect(sim.address(), 7);
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().display().find("already in use"), std::string::npos)
      << second.error().display();
  // Refusing the second client must not disturb the one that already holds the id.
  EXPECT_TRUE(first->connected());
}

TEST(TwsSimTest, BurstStaysUnderTheSimulatorsPacingLimit) {
  // The simulator's limit equals the client's own, so there is no slack to hide a burst that is
  // slightly too fast.
  TwsSim sim(178, {"--pacing-limit", "50"});
  auto client = sim.connect();
  ASSERT_TRUE(client);
  constexpr int kBurst = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBurst; ++i) {
    // The timing relies on the call returning only when the pacer has let the message go. If calls
    // were merely queued, the loop would end at once and the rate would come out far above 50.
    ASSERT_TRUE(client->request_market_data_type(MarketDataType::Live)) << i;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double rate = (kBurst - 1) / seconds;
  RecordProperty("messages_per_second", std::to_string(rate));
  EXPECT_LE(rate, 50.0);
  // The simulator cuts a client off (error 100) past the limit: still here.
  auto accounts = client->managed_accounts();
  // The call needs an answer from the simulator, which shows that the connection still works in
  // both directions.
  EXPECT_TRUE(accounts.has_value()) << accounts.error().display();
  EXPECT_TRUE(client->connected());
}

TEST(TwsSimTest, DroppedConnectionFailsEveryWaiter) {
  TwsSim sim;
  auto client = sim.connect();
  ASSERT_TRUE(client);
  auto pnl = client->pnl("DU111", "");
  auto updates = client->order_updates();
  auto summary = client->account_summary("All", "NetLiquidation");
  ASSERT_TRUE(pnl && updates && summary);
  // One update has to arrive before the drop, so that a stream already running is what gets cut.
  ASSERT_TRUE(pnl->next(5s).has_value());
  // Has no deadline, so only the end of the stream can stop it. The error that ended it is
  // returned for the check below.
  auto blocked = std::async(std::launch::async, [&] {
    for (;;) {
      if (auto update = updates->next(); !update) return update.error();
    }
  });
  sim.send_control("drop");
  EXPECT_NE(blocked.get().display().find("closed"), std::string::npos);
  // Updates received before the drop may still be queued, so they are read off until the error
  // appears.
  auto ended = pnl->next();
  while (ended) ended = pnl->next();
  auto summary_end = summary->next(5s);
  while (summary_end) summary_end = summary->next(5s);
  // The waits on summary have a deadline, so running out of time would also give an error. The
  // text shows that it was the drop that ended it.
  EXPECT_EQ(summary_end.error().display().find(kTimedOutText), std::string::npos);
  EXPECT_FALSE(client->connected());
}

TEST(TwsSimTest, ErrorForARequestEndsIt) {
  // The fault answers message 62, the account summary request, with error 322.
  TwsSim sim(178, {"--fault", "error:322:62"});
  auto client = sim.connect();
  ASSERT_TRUE(client);
  auto summary = client->account_summary("All", "NetLiquidation");
  // The request is sent without trouble; the error reaches the caller only through next.
  ASSERT_TRUE(summary.has_value());
  auto refused = summary->next(5s);
  while (refused) refused = summary->next(5s);
  EXPECT_NE(refused.error().display().find("TWS error 322"), std::string::npos)
      << refused.error().display();
  // An error for one request ends that request alone and leaves the session up.
  EXPECT_TRUE(client->connected());
}

}  // namespace
}  // namespace quilldesk::tws

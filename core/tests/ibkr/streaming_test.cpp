// The order thread's bookkeeping, and the stream threads against
// quilldesk-twssim: orders, metrics, position polls, quotes (live, delayed,
// none), and how the threads end. Every test waits for the threads it
// started to end.
#include "ibkr/connect/streamer.hpp"

#include <map>
#include <set>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <set>

#include "ibkr/connect/order_tracker.hpp"
#include "support/scratch_files.hpp"
#include "support/stderr_capture.hpp"
#include "twssim_session.hpp"

namespace quilldesk::ibkr {
namespace {

using namespace std::chrono_literals;
using testing::config_for;
using testing::fast_stream;
using ::testing::HasSubstr;
using testing::next_event;
using testing::stream_threads_end;
using testing::TwsSim;

// Exercises the order bookkeeping by feeding hand-built records to an OrderTracker, then the
// running stream threads by connecting to a simulator process. For the stream tests, start()
// launches the simulator, connects and starts the streamer; tests then act through the handle and
// read the outcome as events from the receiver. A wait consumes the events it passes over, so
// later waits cannot see them and tests must read in the order things happen. The thread count
// that TearDown waits on covers the whole process, so a thread left over from one test would upset
// the next.
tws::OpenOrder open_buy(std::int32_t id, const char* state) {
  tws::OpenOrder open;
  open.order_id = id;
  open.contract = tws::stock_contract("AAPL");
  open.order = {
      .action = "BUY", .total_quantity = 10, .order_type = "MKT", .tif = "DAY", .account = "DU1"};
  open.state.status = state;
  return open;
}

// Remaining is worked out from the 10 shares that open_buy orders: 4 filled leaves 6. The two
// helpers must keep the same quantity.
tws::OrderStatus status(std::int32_t id, const char* text, double filled, double avg) {
  return {.order_id = id,
          .status = text,
          .filled = filled,
          .remaining = 10 - filled,
          .avg_fill_price = avg};
}

tws::ErrorMessage tws_error(std::int32_t id, std::int32_t code, const char* text) {
  return {.id = id, .code = code, .message = text};
}

TEST(OrderTrackerTest, EveryUpdateGivesWhatTheScreenMustHearOfIt) {
  struct Step {
    tws::OrderEvent event;
    std::optional<std::string> status;  // of the order sent; nothing: no order
    std::optional<double> filled = std::nullopt;
    std::optional<std::string> reason = std::nullopt;
    std::optional<std::string> notice = std::nullopt;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"fills in three statuses after its open order",
       {{open_buy(7, "PreSubmitted"), "PENDING"},
        {status(7, "Submitted", 0, 0), "WORKING", 0.0},
        {status(7, "Submitted", 4, 101.5), "WORKING", 4.0},
        {status(7, "Filled", 10, 101.7), "FILLED", 10.0}}},
      {"a status before its open order waits for it",
       {{status(8, "Submitted", 2, 100), std::nullopt},
        {open_buy(8, "PreSubmitted"), "WORKING", 2.0}}},
      {"end markers and answers for no known order give nothing",
       {{tws::OpenOrderEnd{}, std::nullopt},
        {tws_error(41, 200, "No security definition"), std::nullopt}}},
      {"a rejection of a placed order, before TWS sent the order, shows it rejected",
       {{tws_error(26, 201, "Order rejected - reason:No trading permissions"), "REJECTED",
         std::nullopt, "Order rejected - reason:No trading permissions"},
        {status(26, "Cancelled", 0, 0), std::nullopt},
        {open_buy(26, "Cancelled"), "REJECTED", 0.0,
         "Order rejected - reason:No trading permissions"}}},
      {"a rejection after the order was working stays through the status that follows",
       {{open_buy(9, "Submitted"), "WORKING"},
        {tws_error(9, 201, "Order rejected - reason:Margin"), "REJECTED", std::nullopt,
         "Order rejected - reason:Margin"},
        {status(9, "Inactive", 0, 0), "REJECTED", 0.0, "Order rejected - reason:Margin"}}},
      {"an order warning is a notice and changes no order",
       {{open_buy(10, "Submitted"), "WORKING"},
        {tws_error(10, 399, "Order will not be placed until the open"), std::nullopt, std::nullopt,
         std::nullopt, "Order 10 AAPL: Order will not be placed until the open"},
        {tws_error(10, 202, "Order Canceled - reason:"), std::nullopt}}},
      {"farm trouble shows, then its recovery; routine farm notices do not",
       {{tws_error(-1, 2104, "Market data farm connection is OK:usfarm"), std::nullopt},
        {tws_error(-1, 2103, "Market data farm connection is broken:usfarm"), std::nullopt,
         std::nullopt, std::nullopt, "TWS 2103: Market data farm connection is broken:usfarm"},
        {tws_error(-1, 2104, "Market data farm connection is OK:usfarm"), std::nullopt,
         std::nullopt, std::nullopt, "TWS 2104: Market data farm connection is OK:usfarm"},
        {tws_error(-1, 2108, "Market data farm connection is inactive:usfarm"), std::nullopt},
        {tws_error(-1, 2109, "Outside Regular Trading Hours is ignored"), std::nullopt,
         std::nullopt, std::nullopt, "TWS 2109: Outside Regular Trading Hours is ignored"},
        {tws_error(-1, 504, "Not connected"), std::nullopt, std::nullopt, std::nullopt,
         "TWS 504: Not connected"}}},
  };
  const auto placed = [](std::int32_t id) -> std::optional<tws::OpenOrder> {
    if (id != 26) return std::nullopt;
    return open_buy(26, "PendingSubmit");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderTracker tracker(std::make_shared<OrderTimes>(), placed);
    for (const auto& step : c.steps) {
      auto outcome = tracker.apply(step.event);
      const auto* order = std::get_if<Order>(&outcome);
      ASSERT_EQ(order != nullptr, step.status.has_value());
      const auto* notice = std::get_if<OrderTracker::Notice>(&outcome);
      EXPECT_EQ(notice ? std::optional(notice->text) : std::nullopt, step.notice);
      if (!order) continue;
      EXPECT_EQ(order->status, step.status);
      EXPECT_EQ(order->filledQuantity, step.filled);
      EXPECT_EQ(order->rejectReason, step.reason);
    }
  }
}

// TWS refusing a modification leaves the order working as it was: the
// error is a notice, not the order's rejection. Once TWS has answered the
// change with the order, a later error is the order's own again.
TEST(OrderTrackerTest, ARefusedChangeIsANoticeAndTheOrderKeepsWorking) {
  // The change sent: 10 shares at a limit of 101.
  std::set<std::int32_t> changing;
  OrderTracker tracker(std::make_shared<OrderTimes>(), {}, 0,
                       [&changing](std::int32_t id, const tws::OpenOrder* open) {
                         if (open && open->order.lmt_price != 101.0) return false;
                         return changing.erase(id) > 0;
                       });
  const auto changed = [](std::int32_t id) {
    tws::OpenOrder open = open_buy(id, "Submitted");
    open.order.order_type = "LMT";
    open.order.lmt_price = 101.0;
    return open;
  };
  const auto status_after = [&tracker](const tws::OrderEvent& event) -> std::string {
    auto outcome = tracker.apply(event);
    if (const auto* order = std::get_if<Order>(&outcome)) return order->status.value_or("?");
    if (const auto* notice = std::get_if<OrderTracker::Notice>(&outcome)) return notice->text;
    return "";
  };
  EXPECT_EQ(status_after(open_buy(11, "Submitted")), "WORKING");
  changing.insert(11);
  EXPECT_EQ(status_after(tws_error(11, 201, "Order rejected - reason:Price out of range")),
            "Change of order 11 AAPL refused: Order rejected - reason:Price out of range");
  EXPECT_EQ(status_after(status(11, "Submitted", 0, 0)), "WORKING");

  EXPECT_EQ(status_after(open_buy(12, "Submitted")), "WORKING");
  changing.insert(12);
  EXPECT_EQ(status_after(open_buy(12, "Submitted")), "WORKING");
  EXPECT_FALSE(changing.empty()) << "an answer from before the change";
  EXPECT_EQ(status_after(changed(12)), "WORKING");
  EXPECT_TRUE(changing.empty()) << "the change accepted";
  EXPECT_EQ(status_after(tws_error(12, 201, "Order rejected - reason:Margin")), "REJECTED");
}

// One order, one identity: two orders with the same order id (other
// clients, or entered in TWS with id 0) stay apart, and a status that came
// before the permId was known stays with its order.
TEST(OrderTrackerTest, OrdersAreTrackedByTheirIdentity) {
  const auto open_of = [](std::int32_t id, std::int32_t client, std::int64_t perm, double qty) {
    tws::OpenOrder open = open_buy(id, "Submitted");
    open.order.client_id = client;
    open.order.perm_id = perm;
    open.order.total_quantity = qty;
    return open;
  };
  const auto status_of = [](std::int32_t id, std::int32_t client, std::int64_t perm,
                            double filled) {
    tws::OrderStatus s = status(id, "Submitted", filled, 0);
    s.client_id = client;
    s.perm_id = perm;
    return s;
  };
  OrderTracker tracker;
  const auto order_of = [&tracker](const tws::OrderEvent& event) -> std::optional<Order> {
    auto outcome = tracker.apply(event);
    if (auto* order = std::get_if<Order>(&outcome)) return std::move(*order);
    return std::nullopt;
  };
  // Two TWS-entered orders, both order id 0.
  EXPECT_EQ(order_of(open_of(0, 0, 900001, 10))->orderChainId, "900001");
  EXPECT_EQ(order_of(open_of(0, 0, 900002, 20))->orderChainId, "900002");
  const auto first = order_of(status_of(0, 0, 900001, 3));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->quantity, 10.0);
  EXPECT_EQ(first->filledQuantity, 3.0);
  // Client 5's order 7 and client 6's order 7.
  EXPECT_EQ(order_of(open_of(7, 5, 900003, 1))->orderChainId, "900003");
  const auto other_client = order_of(status_of(7, 6, 0, 0));
  EXPECT_FALSE(other_client) << "client 6's status is not client 5's order";
  // A status without the permId, after it was learned, joins its order.
  const auto late = order_of(status_of(7, 5, 0, 1));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->orderChainId, "900003");
  EXPECT_EQ(late->filledQuantity, 1.0);
  // A status before any permId moves under it when the open order brings it.
  EXPECT_FALSE(order_of(status_of(8, 5, 0, 2)));
  const auto early = order_of(open_of(8, 5, 900004, 4));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->orderChainId, "900004");
  EXPECT_EQ(early->filledQuantity, 2.0);
  EXPECT_EQ(early->orderId, "8");
}

// Every IBKR order showed "--" for its time: TWS's order messages carry
// none. The time is the submission (or first sight), the execution time once
// The order an update gives, if it gives one.
std::optional<Order> order_of(OrderTracker& tracker, const tws::OrderEvent& event) {
  auto outcome = tracker.apply(event);
  if (auto* order = std::get_if<Order>(&outcome)) return std::move(*order);
  return std::nullopt;
}

// filled, the same in every tracker of the session.
TEST(OrderTrackerTest, OrdersKeepTheirSubmissionAndExecutionTimes) {
  std::int64_t now = 1736173800000;  // 2025-01-06T14:30:00Z
  auto times = std::make_shared<OrderTimes>([&now] { return now; });
  OrderTracker stream(times);
  const auto open_of = [](std::int32_t id, std::int64_t perm) {
    tws::OpenOrder open = open_buy(id, "Submitted");
    open.order.client_id = 5;
    open.order.perm_id = perm;
    return open;
  };
  // Placed by this session at 14:29:58; TWS's open order comes later.
  times->submitted("5/7", 1736173798000);
  auto placed = order_of(stream, open_of(7, 900001));
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->issueTime, "2025-01-06T14:29:58Z");
  EXPECT_FALSE(placed->transactionTime);
  // Seen first now, and kept as it is seen again later.
  auto seen = order_of(stream, open_of(8, 900002));
  now += 60'000;
  tws::OrderStatus working = status(8, "Submitted", 0, 0);
  working.client_id = 5;  // no permId: found by client and order id
  seen = order_of(stream, working);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->issueTime, "2025-01-06T14:30:00Z");
  // A fill brings its execution time (New York time on the wire).
  tws::Execution fill;
  fill.req_id = -1;
  fill.order_id = 7;
  fill.client_id = 5;
  fill.perm_id = 900001;
  fill.time = "20250106 09:31:15 US/Eastern";
  auto filled = order_of(stream, fill);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->transactionTime, "2025-01-06T14:31:15Z");
  tws::OrderStatus done = status(7, "Filled", 10, 101.5);
  done.client_id = 5;
  done.perm_id = 900001;
  const auto after = order_of(stream, done);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->transactionTime, "2025-01-06T14:31:15Z");
  EXPECT_EQ(after->issueTime, "2025-01-06T14:29:58Z");
  // A snapshot's tracker of the same session gives the same times.
  OrderTracker snapshot(times);
  now += 60'000;
  const auto again = order_of(snapshot, open_of(8, 900002));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->issueTime, "2025-01-06T14:30:00Z");
}

// TWS's commission reports name executions; each execution's realized P&L
// counts once toward its order, and a report of an opening fill (no
// realized P&L) or of an execution never seen changes nothing.
TEST(OrderTrackerTest, CommissionReportsGiveTheOrdersRealizedPnl) {
  OrderTracker stream;
  tws::OpenOrder open = open_buy(7, "Submitted");
  open.order.action = "SELL";
  open.order.client_id = 5;
  open.order.perm_id = 900001;
  ASSERT_TRUE(order_of(stream, open));
  const auto execution = [](const char* exec_id) {
    tws::Execution fill;
    fill.req_id = -1;
    fill.order_id = 7;
    fill.client_id = 5;
    fill.perm_id = 900001;
    fill.exec_id = exec_id;
    return fill;
  };
  const auto report = [](const char* exec_id, std::optional<double> realized) {
    return tws::CommissionReport{
        .exec_id = exec_id, .commission = 1.0, .currency = "USD", .realized_pnl = realized};
  };
  const auto first = order_of(stream, execution("e1"));
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->realizedPnl) << "no report yet";

  struct Step {
    std::string name;
    tws::OrderEvent event;
    std::optional<double> realized;  // absent: the step gives no order
  };
  const std::vector<Step> steps = {
      {"the first execution's report", report("e1", 24.0), 24.0},
      {"the same report again counts once", report("e1", 24.0), 24.0},
      {"a report of an execution never seen", report("e9", 100.0), std::nullopt},
      {"the second execution", execution("e2"), 24.0},
      {"its report of an opening part: nothing realized", report("e2", std::nullopt),
       std::nullopt},
      {"a third execution and its report add up", execution("e3"), 24.0},
      {"", report("e3", -4.5), 19.5},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const auto order = order_of(stream, step.event);
    if (!step.realized) {
      EXPECT_FALSE(order);
      continue;
    }
    ASSERT_TRUE(order);
    EXPECT_EQ(order->orderChainId, "900001");
    EXPECT_EQ(order->realizedPnl, step.realized);
  }
}

class IbkrStreamTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> sim_args = {}, StreamTimings timings = fast_stream()) {
    log_path_ = scratch_ / "requests.jsonl";
    sim_args.insert(sim_args.end(), {"--request-log", log_path_.string()});
    sim_.emplace(sim_args);
    ASSERT_TRUE(sim_->running());
    auto session = connect(config_for(*sim_), timings);
    ASSERT_TRUE(session) << session.error().display();
    handle_ = session->handle;
    auto events = std::move(*session->streamer).start();
    ASSERT_TRUE(events);
    events_.emplace(std::move(*events));
  }

  // Runs after a failed start() too, hence the check of the handle. Disconnecting and dropping the
  // receiver come before the wait, because they are what makes the threads end; the simulator goes
  // last, so the threads still have their peer while they finish.
  void TearDown() override {
    if (handle_) handle_->disconnect();
    events_.reset();
    handle_.reset();
    EXPECT_TRUE(stream_threads_end());
    sim_.reset();
  }

  // Names of the requests the simulator received, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> names;
    std::ifstream log(log_path_);
    for (std::string line; std::getline(log, line);) {
      const auto at = line.find("\"name\":\"");
      if (at == std::string::npos) continue;
      // Skips the 8 characters of the marker: in {"name":"reqMktData"} it is found at 1, so the
      // name starts at 9 and runs to the next quote. The line is searched as text, so a blank
      // after the colon would hide the name.
      const auto begin = at + 8;
      names.push_back(line.substr(begin, line.find('"', begin) - begin));
    }
    return names;
  }

  std::optional<event::PriceUpdate> quote_of(const std::string& symbol,
                                             std::chrono::milliseconds limit = 5s) {
    return next_event<event::PriceUpdate>(
        *events_,
        [&](const event::PriceUpdate& u) {
          // Updates that still lack a bid, an ask or a last price are passed over, so a returned
          // quote has all three.
          return u.quote.symbol == symbol && u.quote.bid && u.quote.ask && u.quote.last;
        },
        limit);
  }

  test_support::TempDir scratch_{"ibkr-stream"};
  std::filesystem::path log_path_;
  std::optional<TwsSim> sim_;
  std::shared_ptr<BrokerHandle> handle_;
  std::optional<EventReceiver> events_;
};

TEST_F(IbkrStreamTest, AnOrderReachesTheStreamInEachOfItsStates) {
  start();
  auto placed = handle_->place_order(
      {.symbol = "AAPL", .side = OrderSide::Sell, .quantity = 10, .order_type = OrderType::Market});
  ASSERT_TRUE(placed) << placed.error().display();
  std::vector<std::string> statuses;
  auto filled = next_event<event::Orders>(*events_, [&](const event::Orders& e) {
    EXPECT_EQ(e.orders.size(), 1u);
    EXPECT_EQ(e.account_id, "DU1234567");
    statuses.push_back(e.orders[0].status.value_or("?"));
    return e.orders[0].status == "FILLED" && e.orders[0].averagePrice.has_value();
  });
  ASSERT_TRUE(filled) << ::testing::PrintToString(statuses);
  const Order& order = filled->orders[0];
  EXPECT_EQ(order.side, "SELL");  // any side text but "BUY" sells
  EXPECT_EQ(order.filledQuantity, 10);
  EXPECT_EQ(order.instrument, "AAPL");
  EXPECT_EQ(statuses.front(), "WORKING");
  // Its submission time, and the execution time the fill carried.
  const auto iso = ::testing::MatchesRegex("20[0-9][0-9]-[0-9-]+T[0-9:]+Z");
  ASSERT_TRUE(order.issueTime);
  EXPECT_THAT(*order.issueTime, iso);
  ASSERT_TRUE(order.transactionTime) << "the execution time of the fill";
  EXPECT_THAT(*order.transactionTime, iso);
  EXPECT_GE(*order.transactionTime, *order.issueTime);
}

// Selling part of the simulator's long AAPL (100 at 185.20) closes it: the
// order comes with the realized P&L of TWS's commission report.
TEST_F(IbkrStreamTest, AClosingFillBringsTheCommissionReportsRealizedPnl) {
  start();
  ASSERT_TRUE(handle_->place_order({.symbol = "AAPL",
                                    .side = OrderSide::Sell,
                                    .quantity = 10,
                                    .order_type = OrderType::Market}));
  auto realized = next_event<event::Orders>(*events_, [](const event::Orders& e) {
    return e.orders.size() == 1 && e.orders[0].realizedPnl.has_value();
  });
  ASSERT_TRUE(realized);
  const Order& order = realized->orders[0];
  ASSERT_TRUE(order.averagePrice);
  EXPECT_NEAR(*order.realizedPnl, 10 * (*order.averagePrice - 185.20), 1e-6);
}

TEST_F(IbkrStreamTest, MetricsFollowPnlAndAFillShowsInItsPositionAtOnce) {
  start();
  auto metrics = next_event<event::MetricsUpdate>(
      *events_, [](const event::MetricsUpdate& m) { return m.metrics.netLiquidation.has_value(); });
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->account_id, "DU1234567");
  EXPECT_TRUE(metrics->metrics.dayNetPl);
  EXPECT_TRUE(metrics->metrics.dayClosedPl);

  const auto placed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(handle_->place_order({.symbol = "AAPL",
                                    .side = OrderSide::Buy,
                                    .quantity = 100,
                                    .order_type = OrderType::Market}));
  auto moved = next_event<event::Positions>(*events_, [](const event::Positions& p) {
    return !p.positions.empty() && p.positions[0].quantity == 200;
  });
  ASSERT_TRUE(moved);
  // The standing subscription: no poll period between the fill and the screen.
  EXPECT_LT(std::chrono::steady_clock::now() - placed_at, 1s);
  EXPECT_EQ(moved->account_id, "DU1234567");
  ASSERT_EQ(moved->positions.size(), 2u) << "the closed MSFT position stays out";
  EXPECT_EQ(moved->positions[1].symbol, "TSLA");
}

TEST_F(IbkrStreamTest, AnAccountSwitchBringsTheNewAccountsPositionsOrdersAndPnl) {
  start({"--accounts", "DU1234567,DU7654321,U7654321"});
  EXPECT_FALSE(handle_->switch_account("DU0000000")) << "an account TWS does not manage";
  ASSERT_TRUE(handle_->switch_account("DU7654321"));
  EXPECT_EQ(handle_->order_account(), "DU7654321");
  auto switched = next_event<event::AccountSwitched>(*events_, [](auto&&) { return true; });
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->account_id, "DU7654321");
  ASSERT_TRUE(switched->positions);
  ASSERT_EQ(switched->positions->size(), 1u);
  EXPECT_EQ((*switched->positions)[0].symbol, "NVDA");
  EXPECT_EQ((*switched->positions)[0].quantity, 30);
  auto orders = next_event<event::Orders>(*events_, [](auto&&) { return true; });
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->account_id, "DU7654321");
  EXPECT_TRUE(orders->orders.empty());

  // The PnL subscription moved: its metrics name the new account.
  auto metrics = next_event<event::MetricsUpdate>(*events_, [](const event::MetricsUpdate& m) {
    return m.account_id == "DU7654321" && m.metrics.dayNetPl.has_value();
  });
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->metrics.cashWithoutLoan, 50000);

  // An order goes to the new account, and its position change is the new
  // account's list.
  ASSERT_TRUE(handle_->place_order({.symbol = "NVDA",
                                    .side = OrderSide::Sell,
                                    .quantity = 10,
                                    .order_type = OrderType::Market}));
  // The fill and the position change come on two threads, in either order.
  std::optional<event::Orders> filled;
  std::optional<event::Positions> moved;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while ((!filled || !moved) && std::chrono::steady_clock::now() < deadline) {
    auto event = events_->recv_for(50ms);
    if (!event) continue;
    if (auto* orders = std::get_if<event::Orders>(&*event);
        orders && orders->orders[0].status == "FILLED") {
      filled = std::move(*orders);
    } else if (auto* positions = std::get_if<event::Positions>(&*event);
               positions && positions->positions.size() == 1 &&
               positions->positions[0].quantity == 20) {
      moved = std::move(*positions);
    }
  }
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->account_id, "DU7654321");
  EXPECT_EQ(filled->orders[0].account, "DU7654321");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->account_id, "DU7654321");
  const auto names = requests();
  EXPECT_EQ(std::count(names.begin(), names.end(), "cancelPnL"), 1);
}

TEST_F(IbkrStreamTest, OnePositionsRequestAtATimeSoNoneMissesPositions) {
  // Every position frame 40 ms after the last: a second request sent while
  // the first is answered would take the first one's end marker for its
  // own, with only the positions that came after it.
  start({"--fault", "pace:40:reqPositions"});
  std::vector<Result<std::vector<Position>>> lists(2, std::vector<Position>{});
  {
    std::jthread first([&] { lists[0] = handle_->get_positions(); });
    std::this_thread::sleep_for(60ms);  // its first position is in, the rest on the way
    lists[1] = handle_->get_positions();
  }
  for (const auto& list : lists) {
    ASSERT_TRUE(list) << list.error().display();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].symbol, "AAPL");
    EXPECT_EQ((*list)[1].symbol, "TSLA");
  }
}

TEST_F(IbkrStreamTest, ALostConnectionEndsTheStreamWithItsCauseAndShowsNothingAsFlat) {
  start();
  ASSERT_TRUE(next_event<event::Positions>(*events_, [](auto&&) { return true; }));
  sim_->send_control("drop");
  auto lost = next_event<event::ConnectionLost>(*events_, [](auto&&) { return true; });
  ASSERT_TRUE(lost);
  // A close, or a reset when the gateway drops what we sent last unread.
  EXPECT_THAT(lost->reason,
              ::testing::AnyOf("TWS closed the connection", HasSubstr("Connection reset by peer")));
  // Every thread ends, so the channel does; no empty position list came.
  bool empty_positions = false;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = events_->recv_for(50ms);
    if (!event && event.error() == RecvError::Disconnected) break;
    if (event) {
      if (const auto* p = std::get_if<event::Positions>(&*event))
        empty_positions |= p->positions.empty();
    }
  }
  EXPECT_FALSE(empty_positions);
  EXPECT_TRUE(stream_threads_end());
  // A refresh fails instead of reading as flat.
  auto refreshed = handle_->get_positions();
  ASSERT_FALSE(refreshed);
  EXPECT_THAT(refreshed.error().display(), HasSubstr(lost->reason));
}

// Stall timings a test can wait out: a request unanswered for 1 s stalls
// the stream, a summary is asked for after 200 ms without a PnL message.
StreamTimings stall_timings() {
  StreamTimings timings = fast_stream();
  timings.stall_after = 1s;
  timings.probe_every = 200ms;
  timings.answer_wait = 2s;
  return timings;
}

// What the stream said over `window`: its stall verdicts in order, and
// whether a positions list went out empty.
struct StallLog {
  std::vector<bool> stalls;
  bool empty_positions = false;
};
StallLog watch_stream(EventReceiver& events, std::chrono::milliseconds window,
                      const std::function<bool(const StallLog&)>& enough = {}) {
  StallLog log;
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < deadline && !(enough && enough(log))) {
    auto event = events.recv_for(20ms);
    if (!event) continue;
    if (const auto* stall = std::get_if<event::StreamStall>(&*event)) {
      log.stalls.push_back(stall->stalled);
      EXPECT_EQ(stall->after, 1s);
    } else if (const auto* p = std::get_if<event::Positions>(&*event)) {
      log.empty_positions |= p->positions.empty();
    }
  }
  return log;
}

bool stalled_and_back(const StallLog& log) { return log.stalls == std::vector{true, false}; }

TEST_F(IbkrStreamTest, ASilentOpenSocketShowsTheStreamStalledUntilItAnswersAgain) {
  start({}, stall_timings());
  ASSERT_TRUE(next_event<event::Positions>(*events_, [](auto&&) { return true; }));
  // A quiet but answering stream is never called stalled.
  EXPECT_TRUE(watch_stream(*events_, 2s).stalls.empty());

  sim_->send_control("fault silent");
  const StallLog silent =
      watch_stream(*events_, 5s, [](const StallLog& log) { return !log.stalls.empty(); });
  EXPECT_EQ(silent.stalls, std::vector{true});
  EXPECT_FALSE(silent.empty_positions);

  sim_->send_control("clear-faults");
  const StallLog back =
      watch_stream(*events_, 5s, [](const StallLog& log) { return !log.stalls.empty(); });
  EXPECT_EQ(back.stalls, std::vector{false});
  EXPECT_FALSE(back.empty_positions);
}

TEST_F(IbkrStreamTest, ALyingLengthPrefixShowsTheStreamStalledForGood) {
  start({}, stall_timings());
  ASSERT_TRUE(next_event<event::Positions>(*events_, [](auto&&) { return true; }));
  // The next frame claims 16 MiB and brings a few bytes: the reader waits
  // for the rest with the socket open.
  sim_->send_control("fault lie-length");
  const StallLog log = watch_stream(*events_, 4s);
  EXPECT_EQ(log.stalls, std::vector{true});
  EXPECT_FALSE(log.empty_positions);
}

TEST_F(IbkrStreamTest, AFirstPositionsListThatDoesNotComeNeverEmptiesThePositions) {
  // Every answer from the standing subscription's request on is held for
  // 2.5 s: longer than the 1 s that show a stall, and than the 1.5 s after
  // which the first list stops holding the positions lock.
  StreamTimings timings = stall_timings();
  timings.answer_wait = 1500ms;
  start({"--fault", "delay:2500:reqPositions"}, timings);
  std::optional<event::Positions> first;
  StallLog log;
  const auto deadline = std::chrono::steady_clock::now() + 8s;
  while (std::chrono::steady_clock::now() < deadline && !(first && stalled_and_back(log))) {
    auto event = events_->recv_for(20ms);
    if (!event) continue;
    if (const auto* stall = std::get_if<event::StreamStall>(&*event)) {
      log.stalls.push_back(stall->stalled);
    } else if (auto* p = std::get_if<event::Positions>(&*event); p && !first) {
      first = std::move(*p);
      EXPECT_EQ(log.stalls, std::vector{true}) << "the list came while the stream was stalled";
    }
  }
  EXPECT_TRUE(stalled_and_back(log)) << ::testing::PrintToString(log.stalls);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->positions.size(), 2u) << "the first list sent is the whole list";
  EXPECT_EQ(first->positions[0].symbol, "AAPL");
}

TEST_F(IbkrStreamTest, RejectionsNoticesAndTheLinkToIbReachTheStream) {
  start();
  const std::vector<std::string> aapl = {"AAPL"};
  ASSERT_TRUE(handle_->subscribe_quotes(aapl));
  ASSERT_TRUE(quote_of("AAPL"));

  // A resting order that TWS turns down afterwards.
  auto placed = handle_->place_order({.symbol = "AAPL",
                                      .side = OrderSide::Buy,
                                      .quantity = 5,
                                      .order_type = OrderType::Limit,
                                      .limit_price = 1.0});
  ASSERT_TRUE(placed);
  const std::string id = placed->substr(6, placed->find(' ', 6) - 6);  // "Order {id} submitted"
  ASSERT_TRUE(next_event<event::Orders>(
      *events_, [](const event::Orders& e) { return e.orders[0].status == "WORKING"; }));
  sim_->send_control("reject " + id + " No trading permissions");
  auto rejected = next_event<event::Orders>(
      *events_, [](const event::Orders& e) { return e.orders[0].status == "REJECTED"; });
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->orders[0].orderId, id);
  EXPECT_EQ(rejected->orders[0].rejectReason, "Order rejected - reason:No trading permissions");

  // An order TWS refuses at once, before it ever sent it back.
  sim_->send_control("fault error:201:placeOrder:1");
  std::this_thread::sleep_for(100ms);  // the control line is read by the simulator's own thread
  auto refused = handle_->place_order({.symbol = "AAPL",
                                       .side = OrderSide::Buy,
                                       .quantity = 5,
                                       .order_type = OrderType::Limit,
                                       .limit_price = 1.0});
  ASSERT_TRUE(refused);
  const std::string refused_id = refused->substr(6, refused->find(' ', 6) - 6);
  auto never_shown = next_event<event::Orders>(*events_, [&](const event::Orders& e) {
    return e.orders[0].status == "REJECTED" && e.orders[0].orderId == refused_id;
  });
  ASSERT_TRUE(never_shown);
  EXPECT_EQ(never_shown->orders[0].instrument, "AAPL");
  EXPECT_EQ(never_shown->orders[0].quantity, 5);
  EXPECT_EQ(never_shown->orders[0].rejectReason, "Order rejected - reason:");

  sim_->send_control("notice 2103");
  auto farm = next_event<event::Notice>(*events_, [](auto&&) { return true; });
  ASSERT_TRUE(farm);
  EXPECT_EQ(farm->text, "TWS 2103: Market data farm connection is broken:usfarm");

  sim_->send_control("notice 1100");
  auto lost = next_event<event::BrokerLink>(*events_, [](auto&&) { return true; });
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->state, event::BrokerLink::State::Lost);
  sim_->send_control("notice 1101");
  auto back = next_event<event::BrokerLink>(*events_, [](auto&&) { return true; });
  ASSERT_TRUE(back);
  EXPECT_EQ(back->state, event::BrokerLink::State::RestoredDataLost);
  // Data lost: the line is requested again, and the old one's prices are
  // withdrawn until the new line's first tick.
  auto cleared = next_event<event::PriceUpdate>(*events_, [](const event::PriceUpdate& u) {
    return u.quote.symbol == "AAPL" && !u.quote.bid && !u.quote.ask && !u.quote.last;
  });
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->whole);
  auto fresh = quote_of("AAPL");
  ASSERT_TRUE(fresh);
  EXPECT_GT(fresh->line, cleared->line);
  const auto names = requests();
  EXPECT_EQ(std::count(names.begin(), names.end(), "reqMktData"), 2);
}

TEST_F(IbkrStreamTest, AWithdrawnBidIsSentAsWithdrawn) {
  start();
  const std::vector<std::string> aapl = {"AAPL"};
  ASSERT_TRUE(handle_->subscribe_quotes(aapl));
  ASSERT_TRUE(quote_of("AAPL"));
  sim_->send_control("withdraw AAPL bid");
  auto withdrawn = next_event<event::PriceUpdate>(
      *events_, [](const event::PriceUpdate& u) { return !u.quote.bid && u.quote.ask; });
  ASSERT_TRUE(withdrawn);
  EXPECT_TRUE(withdrawn->whole) << "absent means withdrawn, not merely not in this message";
}

TEST_F(IbkrStreamTest, QuotesFollowTheSelectedSymbolOnOneLine) {
  start();
  const std::vector<std::string> aapl = {"AAPL"};
  ASSERT_TRUE(handle_->subscribe_quotes(aapl));
  auto first = quote_of("AAPL");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->delayed);
  EXPECT_TRUE(first->quote.time);

  const std::vector<std::string> msft = {"MSFT"};
  ASSERT_TRUE(handle_->subscribe_quotes(msft));
  // AAPL's prices are withdrawn with its line: coming back to AAPL, they
  // cannot price an order before the new line's first tick.
  auto left = next_event<event::PriceUpdate>(*events_, [](const event::PriceUpdate& u) {
    return u.quote.symbol == "AAPL" && !u.quote.bid && !u.quote.ask && !u.quote.last;
  });
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->whole);
  EXPECT_EQ(left->line, first->line);
  ASSERT_TRUE(quote_of("MSFT"));
  // Once MSFT streams, AAPL's line is closed: nothing more for it.
  bool aapl_again = false;
  next_event<event::PriceUpdate>(
      *events_, [&](const event::PriceUpdate& u) { return aapl_again |= u.quote.symbol == "AAPL"; },
      300ms);
  EXPECT_FALSE(aapl_again);

  // Asking again for the same symbol keeps its line.
  ASSERT_TRUE(handle_->subscribe_quotes(msft));
  ASSERT_TRUE(quote_of("MSFT"));
  const auto names = requests();
  EXPECT_EQ(std::count(names.begin(), names.end(), "reqMktData"), 2);
  EXPECT_EQ(std::count(names.begin(), names.end(), "cancelMktData"), 1);
}

// Every position's quotes, not only the active symbol's: one line per
// symbol, kept while its symbol stays asked for.
TEST_F(IbkrStreamTest, SeveralSymbolsStreamOnALineEach) {
  start();
  const std::vector<std::string> three = {"AAPL", "TSLA", "MSFT"};
  ASSERT_TRUE(handle_->subscribe_quotes(three));
  std::set<std::string> quoted;
  std::map<std::string, std::uint64_t> line_of;
  next_event<event::PriceUpdate>(*events_, [&](const event::PriceUpdate& u) {
    if (u.quote.bid && u.quote.ask && u.quote.last) {
      quoted.insert(u.quote.symbol);
      line_of[u.quote.symbol] = u.line;
    }
    return quoted.size() == 3;
  });
  ASSERT_EQ(quoted.size(), 3u);
  EXPECT_EQ(std::set<std::uint64_t>({line_of["AAPL"], line_of["TSLA"], line_of["MSFT"]}).size(), 3u)
      << "a line each";

  // TSLA leaves the list: its prices are withdrawn, the others' lines stay.
  const std::vector<std::string> two = {"MSFT", "AAPL"};
  ASSERT_TRUE(handle_->subscribe_quotes(two));
  auto left = next_event<event::PriceUpdate>(*events_, [](const event::PriceUpdate& u) {
    return u.quote.symbol == "TSLA" && !u.quote.bid && !u.quote.ask && !u.quote.last;
  });
  ASSERT_TRUE(left);
  EXPECT_EQ(left->line, line_of["TSLA"]);
  sim_->send_control("step");
  // An update queued before the close tick came carries no close yet.
  auto aapl = next_event<event::PriceUpdate>(*events_, [](const event::PriceUpdate& u) {
    return u.quote.symbol == "AAPL" && u.quote.bid && u.quote.ask && u.quote.last &&
           u.quote.previousClose;
  });
  ASSERT_TRUE(aapl) << "TWS's close tick";
  EXPECT_EQ(aapl->line, line_of["AAPL"]) << "kept, not opened again";
  EXPECT_EQ(aapl->quote.previousClose, 190.00) << "TWS's close tick";
  // The cancel goes out after the withdrawal: wait for the simulator to log it.
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names = requests();
    if (std::count(names.begin(), names.end(), "cancelMktData") > 0) break;
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(100ms);
  names = requests();
  EXPECT_EQ(std::count(names.begin(), names.end(), "reqMktData"), 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "cancelMktData"), 1);
}

TEST_F(IbkrStreamTest, NoMoreLinesThanTheSessionsShareOfTwsLimit) {
  start();
  std::vector<std::string> many;
  for (std::size_t i = 0; i < ibkr::kMaxQuoteLines + 10; ++i) many.push_back(fmt::format("Z{}", i));
  many.push_back("Z0");  // a repeat opens nothing
  ASSERT_TRUE(handle_->subscribe_quotes(many));
  // The pacer lets them out at TWS's rate: give them time to go.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::size_t opened = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto names = requests();
    opened = static_cast<std::size_t>(std::count(names.begin(), names.end(), "reqMktData"));
    if (opened >= ibkr::kMaxQuoteLines) break;
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(300ms);
  const auto names = requests();
  EXPECT_EQ(static_cast<std::size_t>(std::count(names.begin(), names.end(), "reqMktData")),
            ibkr::kMaxQuoteLines);
}

TEST_F(IbkrStreamTest, WithoutLiveDataEveryLineComesDelayed) {
  start({"--delayed-only"});
  const std::vector<std::string> two = {"AAPL", "TSLA"};
  ASSERT_TRUE(handle_->subscribe_quotes(two));
  auto aapl = quote_of("AAPL");
  auto tsla = quote_of("TSLA");
  ASSERT_TRUE(aapl);
  ASSERT_TRUE(tsla);
  EXPECT_TRUE(aapl->delayed);
  EXPECT_TRUE(tsla->delayed);
  const auto names = requests();
  EXPECT_EQ(std::count(names.begin(), names.end(), "reqMarketDataType"), 1) << "once per session";
}

TEST_F(IbkrStreamTest, WithoutLiveDataQuotesComeDelayed) {
  start({"--delayed-only", "--delayed-ticks-first"});
  const std::vector<std::string> aapl = {"AAPL"};
  ASSERT_TRUE(handle_->subscribe_quotes(aapl));
  // Even the first quote, whose ticks came before the data type said so.
  auto first = next_event<event::PriceUpdate>(
      *events_, [](const event::PriceUpdate& u) { return u.quote.symbol == "AAPL"; });
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->delayed);
  auto quote = quote_of("AAPL");
  ASSERT_TRUE(quote);
  EXPECT_TRUE(quote->delayed);
  const auto names = requests();
  EXPECT_EQ(std::count(names.begin(), names.end(), "reqMarketDataType"), 1);
}

TEST_F(IbkrStreamTest, AnUnknownSymbolGetsNoQuoteAndTheNextSymbolDoes) {
  start();
  const std::vector<std::string> unknown = {"ZZZZ"};
  ASSERT_TRUE(handle_->subscribe_quotes(unknown));
  // The whole limit passes when the test succeeds, so it is shorter than the default 5 s.
  EXPECT_FALSE(quote_of("ZZZZ", 500ms));
  const std::vector<std::string> tsla = {"TSLA"};
  ASSERT_TRUE(handle_->subscribe_quotes(tsla));
  EXPECT_TRUE(quote_of("TSLA"));
}

TEST_F(IbkrStreamTest, DroppingTheReceiverEndsEveryThread) {
  start();
  const std::vector<std::string> aapl = {"AAPL"};
  ASSERT_TRUE(handle_->subscribe_quotes(aapl));
  ASSERT_TRUE(quote_of("AAPL"));
  EXPECT_EQ(running_stream_threads(), 4);
  events_.reset();
  // The order thread ends at its next send: give it an order update.
  ASSERT_TRUE(handle_->place_order(
      {.symbol = "AAPL", .side = OrderSide::Buy, .quantity = 1, .order_type = OrderType::Market}));
  EXPECT_TRUE(stream_threads_end());
}

TEST_F(IbkrStreamTest, DisconnectEndsEveryThreadWithItsExitLine) {
  start();
  bool ended = false;
  const std::string lines = test_support::capture_stderr([&] {
    handle_->disconnect();
    ended = stream_threads_end();
  });
  ASSERT_TRUE(ended);
  for (const char* exit_line :
       {"[ibkr] position stream thread exited\n", "[ibkr] P&L stream thread exited\n",
        // clang-format off
                                "[ibkr] order stream thread exited\n", "[ibkr] quote stream thread exited\n"}) {
    // clang-format on
    EXPECT_THAT(lines, HasSubstr(exit_line));
  }
}

}  // namespace
}  // namespace quilldesk::ibkr

// The order thread's bookkeeping, and the stream threads against
// quilldesk-twssim: orders, metrics, position polls, quotes (live, delayed,
// none), and how the threads end. Every test waits for the threads it
// started to end.
#include "ibkr/connect/streamer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

tws::OpenOrder open_buy(std::int32_t id, const char* state) {
  tws::OpenOrder open;
  open.order_id = id;
  open.contract = tws::stock_contract("AAPL");
  open.order = {
      .action = "BUY", .total_quantity = 10, .order_type = "MKT", .tif = "DAY", .account = "DU1"};
  open.state.status = state;
  return open;
}

tws::OrderStatus status(std::int32_t id, const char* text, double filled, double avg) {
  return {.order_id = id,
          .status = text,
          .filled = filled,
          .remaining = 10 - filled,
          .avg_fill_price = avg};
}

TEST(OrderTrackerTest, EveryUpdateGivesTheOrderInItsNewestForm) {
  struct Step {
    tws::OrderEvent event;
    std::optional<std::string> status;  // of the order sent; nothing: no event
    std::optional<double> filled;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"fills in three statuses after its open order",
       {{open_buy(7, "PreSubmitted"), "PENDING", std::nullopt},
        {status(7, "Submitted", 0, 0), "WORKING", 0.0},
        {status(7, "Submitted", 4, 101.5), "WORKING", 4.0},
        {status(7, "Filled", 10, 101.7), "FILLED", 10.0}}},
      {"a status before its open order waits for it",
       {{status(8, "Submitted", 2, 100), std::nullopt, std::nullopt},
        {open_buy(8, "PreSubmitted"), "WORKING", 2.0}}},
      {"notices and end markers give nothing",
       {{tws::ErrorMessage{.id = 9, .code = 399, .message = "warning"}, std::nullopt, std::nullopt},
        {tws::OpenOrderEnd{}, std::nullopt, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderTracker tracker;
    for (const auto& step : c.steps) {
      auto order = tracker.apply(step.event);
      ASSERT_EQ(order.has_value(), step.status.has_value());
      if (!order) continue;
      EXPECT_EQ(order->status, step.status);
      EXPECT_EQ(order->filledQuantity, step.filled);
    }
  }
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
  // Two TWS-entered orders, both order id 0.
  EXPECT_EQ(tracker.apply(open_of(0, 0, 900001, 10))->orderChainId, "900001");
  EXPECT_EQ(tracker.apply(open_of(0, 0, 900002, 20))->orderChainId, "900002");
  const auto first = tracker.apply(status_of(0, 0, 900001, 3));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->quantity, 10.0);
  EXPECT_EQ(first->filledQuantity, 3.0);
  // Client 5's order 7 and client 6's order 7.
  EXPECT_EQ(tracker.apply(open_of(7, 5, 900003, 1))->orderChainId, "900003");
  const auto other_client = tracker.apply(status_of(7, 6, 0, 0));
  EXPECT_FALSE(other_client) << "client 6's status is not client 5's order";
  // A status without the permId, after it was learned, joins its order.
  const auto late = tracker.apply(status_of(7, 5, 0, 1));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->orderChainId, "900003");
  EXPECT_EQ(late->filledQuantity, 1.0);
  // A status before any permId moves under it when the open order brings it.
  EXPECT_FALSE(tracker.apply(status_of(8, 5, 0, 2)));
  const auto early = tracker.apply(open_of(8, 5, 900004, 4));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->orderChainId, "900004");
  EXPECT_EQ(early->filledQuantity, 2.0);
  EXPECT_EQ(early->orderId, "8");
}

// Every IBKR order showed "--" for its time: TWS's order messages carry
// none. The time is the submission (or first sight), the execution time once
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
  auto placed = stream.apply(open_of(7, 900001));
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->issueTime, "2025-01-06T14:29:58Z");
  EXPECT_FALSE(placed->transactionTime);
  // Seen first now, and kept as it is seen again later.
  auto seen = stream.apply(open_of(8, 900002));
  now += 60'000;
  tws::OrderStatus working = status(8, "Submitted", 0, 0);
  working.client_id = 5;  // no permId: found by client and order id
  seen = stream.apply(working);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->issueTime, "2025-01-06T14:30:00Z");
  // A fill brings its execution time (New York time on the wire).
  tws::Execution fill;
  fill.req_id = -1;
  fill.order_id = 7;
  fill.client_id = 5;
  fill.perm_id = 900001;
  fill.time = "20250106 09:31:15 US/Eastern";
  auto filled = stream.apply(fill);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->transactionTime, "2025-01-06T14:31:15Z");
  tws::OrderStatus done = status(7, "Filled", 10, 101.5);
  done.client_id = 5;
  done.perm_id = 900001;
  const auto after = stream.apply(done);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->transactionTime, "2025-01-06T14:31:15Z");
  EXPECT_EQ(after->issueTime, "2025-01-06T14:29:58Z");
  // A snapshot's tracker of the same session gives the same times.
  OrderTracker snapshot(times);
  now += 60'000;
  const auto again = snapshot.apply(open_of(8, 900002));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->issueTime, "2025-01-06T14:30:00Z");
}

class IbkrStreamTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> sim_args = {}) {
    log_path_ = scratch_ / "requests.jsonl";
    sim_args.insert(sim_args.end(), {"--request-log", log_path_.string()});
    sim_.emplace(sim_args);
    ASSERT_TRUE(sim_->running());
    auto session = connect(config_for(*sim_), fast_stream());
    ASSERT_TRUE(session) << session.error().display();
    handle_ = session->handle;
    auto events = std::move(*session->streamer).start();
    ASSERT_TRUE(events);
    events_.emplace(std::move(*events));
  }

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
      {.symbol = "AAPL", .side = "sell", .quantity = 10, .order_type = "MARKET"});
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

TEST_F(IbkrStreamTest, MetricsFollowPnlAndPositionsArePolled) {
  start();
  auto metrics = next_event<event::MetricsUpdate>(
      *events_, [](const event::MetricsUpdate& m) { return m.metrics.netLiquidation.has_value(); });
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->account_id, "DU1234567");
  EXPECT_TRUE(metrics->metrics.dayNetPl);
  EXPECT_TRUE(metrics->metrics.dayClosedPl);

  ASSERT_TRUE(handle_->place_order(
      {.symbol = "AAPL", .side = "BUY", .quantity = 100, .order_type = "MARKET"}));
  auto polled = next_event<event::Positions>(*events_, [](const event::Positions& p) {
    return !p.positions.empty() && p.positions[0].quantity == 200;
  });
  ASSERT_TRUE(polled);
  EXPECT_EQ(polled->account_id, "DU1234567");

  // The poller follows an account switch from its next cycle: U7654321 has
  // no positions, so its poll is an empty list.
  ASSERT_TRUE(handle_->switch_account("U7654321"));
  auto empty = next_event<event::Positions>(
      *events_, [](const event::Positions& p) { return p.account_id == "U7654321"; });
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->positions.empty());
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

TEST_F(IbkrStreamTest, WithoutLiveDataQuotesComeDelayed) {
  start({"--delayed-only"});
  const std::vector<std::string> aapl = {"AAPL"};
  ASSERT_TRUE(handle_->subscribe_quotes(aapl));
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
      {.symbol = "AAPL", .side = "BUY", .quantity = 1, .order_type = "MARKET"}));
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
       {"[ibkr] position polling thread exited\n", "[ibkr] P&L stream thread exited\n",
        // clang-format off
                                "[ibkr] order stream thread exited\n", "[ibkr] quote stream thread exited\n"}) {
    // clang-format on
    EXPECT_THAT(lines, HasSubstr(exit_line));
  }
}

}  // namespace
}  // namespace quilldesk::ibkr

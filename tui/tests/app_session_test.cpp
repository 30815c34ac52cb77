// The session lifecycle as the event loop drives it: connect attempts on
// their own thread, installation, event draining, the end of a stream,
// disconnect and the account picker.
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <poll.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "app.hpp"
#include "debug_log.hpp"
#include "debug_log_text.hpp"
#include "recording_broker.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_files.hpp"
#include "test_app.hpp"
#include "trading/order_range.hpp"

namespace quilldesk::tui {
namespace {

using namespace std::chrono_literals;
using testing::RecordingBroker;

// A streamer whose events the test pushes by hand through `feed`.
struct ScriptedStreamer final : BrokerStreamer {
  // When set, start() fails before it makes a channel, so `feed` stays empty.
  std::optional<Error> start_error;
  // Shared with the test because the streamer itself is moved into the session. The optional is
  // empty until start() succeeds, and resetting it drops the sender, which the receiving side sees
  // as the end of the stream.
  std::shared_ptr<std::optional<EventSender>> feed = std::make_shared<std::optional<EventSender>>();

  Result<EventReceiver> start() && override {
    if (start_error) return fail(*start_error);
    auto [tx, rx] = make_channel<BrokerEvent>();
    *feed = std::move(tx);
    return std::move(rx);
  }
};

// What the connector hands out, read at the moment an attempt runs. A test can therefore change a
// field between two attempts, but the scenario has to outlive each attempt that uses it.
struct Scenario {
  std::shared_ptr<RecordingBroker> broker = std::make_shared<RecordingBroker>();
  std::shared_ptr<std::optional<EventSender>> feed;
  std::optional<Error> start_error;
  AppState initial_state;
};

// Runs loop updates until the connect attempt has been collected.
void wait_for_connect(App& app) {
  // At most 500 passes with 2 ms of sleep between them, so a stuck connect fails after roughly a
  // second instead of hanging the test run. The failed assertion returns from this helper only;
  // the calling test goes on.
  for (int i = 0; i < 500 && app.connect_rx; ++i) {
    update_before_draw(app);
    if (app.connect_rx) std::this_thread::sleep_for(2ms);
  }
  ASSERT_FALSE(app.connect_rx.has_value()) << "connect never finished";
}

// Gives each test an App whose connector builds a session from a Scenario, with HOME pointing at a
// scratch directory. The usual path is app_with, start_connect, wait_for_connect, then send
// followed by update_before_draw, because sent events reach app.state only in such a pass.
class SessionTest : public ::testing::Test {
 protected:
  App app_with(Scenario& scenario) {
    auto streamer_feed = std::make_shared<std::optional<EventSender>>();
    scenario.feed = streamer_feed;
    App app = testing::test_app();
    // The scenario is captured by reference and the feed by shared pointer. The connector runs on
    // the connect thread, so a test should change the scenario only while no attempt is running.
    app.connector = [&scenario, streamer_feed](const Config&) -> Result<BrokerSession> {
      auto streamer = std::make_unique<ScriptedStreamer>();
      streamer->feed = streamer_feed;
      streamer->start_error = scenario.start_error;
      return BrokerSession{scenario.initial_state, scenario.broker, std::move(streamer)};
    };
    return app;
  }

  void send(Scenario& scenario, BrokerEvent event) {
    // Needs a stream that has started and has not been ended by feed->reset(), as the optional
    // sender is dereferenced without a check.
    ASSERT_TRUE((*scenario.feed)->send(std::move(event)));
  }

  // The journal goes under HOME; keep it in a scratch directory.
  test_support::TempDir home_{"qd-session"};
  // Takes its value from home_, so it must stay declared after it. Members are destroyed in
  // reverse order, so the directory outlives the variable that names it.
  test_support::ScopedEnv home_env_{"HOME", home_.path().string()};
  // By the XDG convention this variable would take precedence over HOME, and a value from the
  // developer's own environment could lead the journal out of the scratch directory.
  test_support::ScopedEnv xdg_env_{"XDG_DATA_HOME", std::nullopt};
};

// Follows one session from the first key press to applied events, including a second connect while
// the first is running and a third once it is installed.
TEST_F(SessionTest, ConnectInstallsTheSessionAndAppliesEventsInOrder) {
  Scenario scenario;
  scenario.broker->name = "dxtrade";
  scenario.initial_state.accounts = {testing::account("A1", "ACC1", true)};
  App app = app_with(scenario);

  start_connect(app);
  // The name here comes from the configured broker type, as no session exists yet. After the
  // connect the status uses the broker's own name, set to "dxtrade" above.
  EXPECT_EQ(app.status, "Connecting to dxTrade…");
  EXPECT_TRUE(app.connecting);
  // An attempt in progress already counts as connected, so no second connect thread is started
  // beside the first.
  start_connect(app);
  EXPECT_EQ(app.status, "Already connected — press d to disconnect");

  wait_for_connect(app);
  EXPECT_EQ(app.status, "Connected to dxtrade");
  EXPECT_EQ(app.broker_name, "dxtrade");
  EXPECT_FALSE(app.connecting);
  EXPECT_TRUE(app.handle && app.event_rx && app.order_logger);
  EXPECT_EQ(app.state.accounts.size(), 1u) << "the session's state is taken over";

  // The first member is the whole account list, the second the current account, which is what
  // current_account_id() is checked against below.
  send(scenario, event::Accounts{{testing::account("A1", "ACC1", true)},
                                 testing::account("A1", "ACC1", true)});
  send(scenario, event::PriceUpdate{{.symbol = "AAPL", .bid = 1.0}});
  // Both prices are queued before the single pass that follows, so that pass must drain the whole
  // queue and keep its order: bid 1.0 is applied, then replaced by 2.0.
  send(scenario, event::PriceUpdate{{.symbol = "AAPL", .bid = 2.0}});
  update_before_draw(app);
  EXPECT_EQ(app.state.quotes.at("AAPL").bid, 2.0) << "later events win";
  EXPECT_EQ(app.state.current_account_id(), "A1");

  start_connect(app);
  EXPECT_EQ(app.status, "Already connected — press d to disconnect");
}

// The connect snapshot's positions are the lots the session's fills close
// first: DXtrade states their cost as a total, IBKR per share. A switch to
// another account takes that account's first positions instead.
TEST_F(SessionTest, SnapshotPositionsAreTheOpeningLots) {
  for (const BrokerType broker : {BrokerType::DxTrade, BrokerType::Ibkr}) {
    SCOPED_TRACE(broker == BrokerType::Ibkr ? "ibkr" : "dxtrade");
    Scenario scenario;
    const Account a1 = testing::account("A1", "ACC1", true);
    scenario.initial_state.accounts = {a1};
    scenario.initial_state.current_account = a1;
    Position held = testing::position("AAPL", 100);
    // Both forms state the same cost: 1000.0 in total over 100 shares is 10.0 per share. The
    // expected result can therefore be the same for the two brokers.
    if (broker == BrokerType::Ibkr) {
      held.costBasis = 10.0;
    } else {
      held.openCost = 1000.0;
    }
    scenario.initial_state.positions = {held};
    App app = app_with(scenario);
    app.config.broker.broker_type = broker;
    app.clock = [] { return std::chrono::system_clock::time_point{} + 482'000h; };  // 2024-12-26T08:00Z
    start_connect(app);
    wait_for_connect(app);

    // Today's buy at 20 joins the 100 shares held at 10, then 100 are sold at 21. Oldest first
    // gives (21 - 10) * 100 = 1100; closing today's lot instead would give only 100.
    send(scenario,
         event::Orders{"A1",
                       {testing::fill("d2", "AAPL", "BUY", "OPENING", 100, 20.0,
                                      "2024-12-26T15:00:00Z"),
                        testing::fill("d3", "AAPL", "SELL", "OPENING", 100, 21.0,
                                      "2024-12-26T15:30:00Z")}});
    send(scenario, event::Positions{"A1", {testing::position("AAPL", 100)}});
    update_before_draw(app);
    const Order& sell = *app.session_orders.by_key().at("d3");
    EXPECT_EQ(app.session_orders.realized(sell), 1100.0) << "day 1's lot at 10 closes first";
    // The buy only adds to a long position, so it has no realized amount at all, which is
    // different from an amount of zero.
    EXPECT_EQ(app.session_orders.realized(*app.session_orders.by_key().at("d2")), std::nullopt);

    // Another account: its own first positions, not the first account's.
    const Account a2 = testing::account("A2", "ACC2", true);
    app.state.accounts = {a1, a2};
    send(scenario, event::AccountSwitched{"A2"});
    // A short position: -4000.0 over -10 shares is 400.0 per share, the same as costBasis, so one
    // fixture serves both brokers.
    Position other = testing::position("MSFT", -10);
    other.openCost = -4000.0;
    other.costBasis = 400.0;
    send(scenario, event::Positions{"A2", {other}});
    update_before_draw(app);
    // The whole map is compared, so a leftover AAPL lot from A1 would fail here too. The time in
    // the entry is that of the fixed clock set above.
    EXPECT_EQ(app.session_orders.opening_positions(),
              (OpeningPositions{{"MSFT", {-10, 400.0, "2024-12-26T08:00:00Z"}}}));
    do_disconnect(app);
  }
}

// An order of this session that is rejected says why on the status line,
// once, for either broker; the day's earlier rejections stay quiet.
TEST_F(SessionTest, RejectionOfThisSessionsOrderReachesTheStatusLine) {
  Scenario scenario;
  const Account a1 = testing::account("A1", "ACC1", true);
  scenario.initial_state.accounts = {a1};
  scenario.initial_state.current_account = a1;
  // Starts from a filled order and takes the fill back: the quantity becomes 0 and the status is
  // the caller's. An order without a reason leaves rejectReason as testing::fill made it.
  const auto order = [](std::string id, std::string status, std::string time,
                        std::optional<std::string> reason) {
    Order o = testing::fill(std::move(id), "AAPL", "BUY", "OPENING", 1, 189.52, std::move(time));
    o.status = std::move(status);
    o.filledQuantity = 0;
    if (reason) o.rejectReason = *reason;
    return o;
  };
  // Its time is an hour before the fixed clock, so it lies before the session's start at 08:00.
  scenario.initial_state.orders = {order("old", "REJECTED", "2024-12-26T07:00:00Z", "earlier")};
  App app = app_with(scenario);
  app.clock = [] { return std::chrono::system_clock::time_point{} + 482'000h; };  // 2024-12-26T08:00Z
  start_connect(app);
  wait_for_connect(app);
  EXPECT_EQ(app.status, "Connected to dxtrade") << "the snapshot's rejection is history";

  struct Step {
    std::string name;
    BrokerEvent event;
    std::string status;  // "" = unchanged
  };
  // The steps share one App and depend on their order. Order 7 must be seen working before it is
  // rejected, the repeat must find it already reported, and the late reason must find order 8
  // already rejected without one. Order 9 is new to the session, but its time of 07:30 lies before
  // the connect.
  const std::vector<Step> steps = {
      {"working first", event::Orders{"A1", {order("7", "WORKING", "2024-12-26T08:00:01Z", {})}}, ""},
      {"then rejected with its reason",
       event::Orders{"A1", {order("7", "REJECTED", "2024-12-26T08:00:02Z",
                                  "Limit price must be a positive multiple of 0.01")}},
       "Rejected AAPL: Limit price must be a positive multiple of 0.01"},
      {"the same again", event::Orders{"A1", {order("7", "REJECTED", "2024-12-26T08:00:02Z",
                                                    "Limit price must be a positive multiple of 0.01")}},
       ""},
      {"rejected at once, no reason yet (IBKR orders carry no time)",
       event::Orders{"A1", {order("8", "REJECTED", "", {})}}, "Rejected AAPL: no reason given"},
      {"the reason comes after", event::OrderRejection{"8", "AAPL", "Not enough buying power"},
       "Rejected AAPL: Not enough buying power"},
      {"an old rejection from the day's history",
       event::Orders{"A1", {order("9", "REJECTED", "2024-12-26T07:30:00Z", "earlier")}}, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // A fresh marker for each step. Without it the message of the step before would still be
    // shown, and reporting the same rejection twice would go unnoticed.
    app.status = "before";
    send(scenario, step.event);
    update_before_draw(app);
    EXPECT_EQ(app.status, step.status.empty() ? "before" : step.status);
  }
  do_disconnect(app);
}

// A quote is as old as its last change: the connect's quotes count from the
// installation, a repeated update keeps the stamp, a new value renews it.
TEST_F(SessionTest, QuotesAreStampedWhenTheyChange) {
  Scenario scenario;
  scenario.initial_state.quotes["AAPL"] = PriceQuote{.symbol = "AAPL", .bid = 10.0};
  App app = app_with(scenario);
  auto clock = std::chrono::system_clock::time_point{} + 1000h;
  // Captured by reference, so moving the local `clock` forward moves the app's time as well. No
  // test step has to wait for real time to pass.
  app.clock = [&clock] { return clock; };
  const auto t0 = clock;

  start_connect(app);
  wait_for_connect(app);
  // The snapshot's quote carried no stamp of its own; installing the session gave it one.
  EXPECT_EQ(app.state.quotes.at("AAPL").changed_at, t0);

  clock += 1s;
  // Same value one second later. If each update renewed the stamp, a feed that keeps repeating an
  // old price would never look stale.
  send(scenario, event::PriceUpdate{{.symbol = "AAPL", .bid = 10.0}});
  send(scenario, event::PriceUpdate{{.symbol = "MSFT", .last = 300.0}});
  update_before_draw(app);
  EXPECT_EQ(app.state.quotes.at("AAPL").changed_at, t0) << "the same bid again";
  // A symbol seen for the first time counts as changed, so it gets the present time and not t0.
  EXPECT_EQ(app.state.quotes.at("MSFT").changed_at, clock);

  clock += 1s;
  // Only the ask is given this time. It was unset before, so this is a change even though the bid
  // says nothing new.
  send(scenario, event::PriceUpdate{{.symbol = "AAPL", .ask = 10.5}});
  update_before_draw(app);
  EXPECT_EQ(app.state.quotes.at("AAPL").changed_at, clock);

  do_disconnect(app);
  // The quotes go with their session, so a later connect starts without old prices or old stamps.
  EXPECT_TRUE(app.state.quotes.empty());
}

// Four ways for an attempt to fail: an error result, a standard exception, some other thrown
// value, and a thread that sends nothing. Each has to leave a status text and end the attempt, or
// the following start_connect would be refused as already connected.
TEST_F(SessionTest, ConnectFailureAndDeadConnectThread) {
  App app = testing::test_app();
  start_connect(app);
  wait_for_connect(app);
  EXPECT_EQ(app.status, "Connection failed: HTTP error: no broker");
  EXPECT_FALSE(app.connecting);
  EXPECT_FALSE(app.handle);

  // Thrown on the connect thread, where an exception that escaped would end the process. It has to
  // come back as an ordinary failed result, with the exception's text at the end of the message.
  app.connector = [](const Config&) -> Result<BrokerSession> { throw std::runtime_error("boom"); };
  start_connect(app);
  wait_for_connect(app);
  EXPECT_EQ(app.status, "Connection failed: config error: connect failed: boom");

  // Not a standard exception: still a failed attempt, not the end of the program.
  app.connector = [](const Config&) -> Result<BrokerSession> { throw 42; };
  start_connect(app);
  wait_for_connect(app);
  // An int has no what() to quote, so a fixed text takes its place.
  EXPECT_EQ(app.status, "Connection failed: config error: connect failed: unknown failure");

  // A connect thread that ends without sending anything.
  auto [tx, rx] = make_channel<ConnectResult>();
  // Sets up by hand the state of an attempt in progress, with a receiver and the connecting flag
  // but no thread behind them.
  app.connect_rx.emplace(std::move(rx));
  app.connecting = true;
  { auto gone = std::move(tx); }
  // The sender was destroyed with its scope, so the channel is closed and empty. Waiting for a
  // result would never end, so the pass must give up the receiver and clear the flag.
  update_before_draw(app);
  EXPECT_EQ(app.status, "Connection thread died");
  EXPECT_FALSE(app.connecting);
  EXPECT_FALSE(app.connect_rx);
}

// An error text quoting a server answer goes to the debug log as one line.
TEST_F(SessionTest, ConnectFailureIsOneDebugLogLine) {
  const std::filesystem::path log = home_ / "debug.log";
  init_debug_log(log.string());
  App app = testing::test_app();
  app.connector = [](const Config&) -> Result<BrokerSession> {
    // The line break inside the text is the point of the test: written out unchanged, the part
    // after it would look like an entry of its own.
    return fail(Error::http("HTTP 500 from http://x/api: down\nconnected to forged"));
  };
  start_connect(app);
  wait_for_connect(app);
  // The log is shared by the whole process. Closing it here ends this test's output before the
  // file is read and keeps later tests from writing into it.
  close_debug_log();
  // Exactly two lines are expected, one per event. The break from the error text appears as a
  // backslash and an n within the second.
  EXPECT_EQ(
      testing::read_debug_log(log),
      // clang-format off
            "connecting to dxTrade\n"
            "connection failed: HTTP error: HTTP 500 from http://x/api: down\\nconnected to forged\n");
  // clang-format on
}

// The connect itself succeeds here and only the streamer's start fails. The snapshot is still
// worth showing, but without a handle or an event receiver nothing counts as connected.
TEST_F(SessionTest, StreamStartFailureKeepsTheInitialDataWithoutAHandle) {
  Scenario scenario;
  scenario.start_error = Error::websocket("refused");
  scenario.initial_state.positions = {testing::position("AAPL", 10)};
  App app = app_with(scenario);
  start_connect(app);
  wait_for_connect(app);
  EXPECT_EQ(app.status, "Stream failed: WebSocket error: refused");
  EXPECT_FALSE(app.handle);
  EXPECT_FALSE(app.event_rx);
  EXPECT_EQ(app.state.positions.size(), 1u);

  // The connector reads the scenario again for each attempt, so clearing the error is enough to
  // let the next stream start.
  scenario.start_error.reset();
  start_connect(app);
  EXPECT_EQ(app.status, "Connecting to dxTrade…") << "a new attempt is allowed";
  wait_for_connect(app);  // the attempt uses this test's scenario
}

TEST_F(SessionTest, OneOrderUpdatesAccumulateInTheSessionOrders) {
  Scenario scenario;
  App app = app_with(scenario);
  start_connect(app);
  wait_for_connect(app);
  Order first;
  first.orderId = "1";
  Order second;
  second.orderChainId = "C2";
  second.orderId = "2";
  // Has neither an order id nor a chain id, so there is nothing to file it under.
  Order keyless;
  keyless.instrument = "X";
  send(scenario, event::Orders{"", {first}});
  send(scenario, event::Orders{"", {second}});
  send(scenario, event::Orders{"", {keyless}});
  update_before_draw(app);
  // Each Orders event replaces the list in app.state, so after three events only the last one's
  // single order is left. The session orders collect instead: the first two stay, and the one
  // without a key is left out.
  EXPECT_EQ(app.state.orders.size(), 1u);
  ASSERT_EQ(app.session_orders.size(), 2u);
  EXPECT_TRUE(app.session_orders.contains("1"));
  // The second order has both ids and is filed under "C2", not "2".
  EXPECT_TRUE(app.session_orders.contains("C2")) << "the chain id is the key when present";
}

// The loop sleeps on loop_wake_fd between passes: it must stay quiet while
// there is nothing to collect, or every pass returns at once and the loop
// spins on a core for as long as the connect (or the session) lasts.
TEST_F(SessionTest, WakeDescriptorIsReadableOnlyWithSomethingToCollect) {
  // True once poll reports the descriptor within `wait`; a wait of 0 only looks at the present
  // state. poll ignores a negative descriptor, so the cases that return -1 are compared directly
  // and not passed in here.
  const auto readable = [](int fd, std::chrono::milliseconds wait) {
    pollfd poll_fd{fd, POLLIN, 0};
    return ::poll(&poll_fd, 1, static_cast<int>(wait.count())) == 1;
  };
  Scenario scenario;
  App app = app_with(scenario);
  EXPECT_EQ(loop_wake_fd(app), -1);

  // Holds the connect thread inside the connector until the test lets it go, which makes the
  // in-between state last long enough to be checked without guessing at timing.
  std::promise<void> release;
  // The initializer copies the old connector before the assignment replaces it, so the new one can
  // still call it. share() gives a future that can be copied, and the lambda along with it.
  app.connector = [connector = app.connector,
                   released = release.get_future().share()](const Config& config) {
    released.wait();
    return connector(config);
  };
  start_connect(app);
  ASSERT_GE(loop_wake_fd(app), 0);
  EXPECT_FALSE(readable(loop_wake_fd(app), 50ms)) << "the connect is still running";
  // A pass with nothing to collect must neither end the attempt nor leave the descriptor readable.
  update_before_draw(app);
  EXPECT_TRUE(app.connecting);
  EXPECT_FALSE(readable(loop_wake_fd(app), 0ms)) << "after a pass that found nothing";
  release.set_value();
  // Five seconds is only an upper limit for a slow machine; poll returns as soon as the result
  // arrives.
  EXPECT_TRUE(readable(loop_wake_fd(app), 5000ms)) << "the result is queued";
  wait_for_connect(app);

  ASSERT_TRUE(app.event_rx);
  // The descriptor now belongs to the event stream instead of the connect, and the wake-up for the
  // connect result must not linger in it.
  EXPECT_FALSE(readable(loop_wake_fd(app), 0ms)) << "a quiet stream";
  send(scenario, event::PriceUpdate{{.symbol = "AAPL", .last = 5.0}});
  EXPECT_TRUE(readable(loop_wake_fd(app), 0ms)) << "an event is queued";
  update_before_draw(app);
  EXPECT_FALSE(readable(loop_wake_fd(app), 0ms)) << "every event was applied";
  scenario.feed->reset();  // the stream thread ends
  update_before_draw(app);
  // A closed channel would have nothing more to deliver, so the loop gets no descriptor to wait
  // on.
  EXPECT_EQ(loop_wake_fd(app), -1) << "an ended stream is not watched";
}

TEST_F(SessionTest, EndedStreamIsReportedOnceAndTheSessionStays) {
  Scenario scenario;
  App app = app_with(scenario);
  app.config.broker.reconnect = false;  // reconnect_test.cpp: the stream comes back by itself
  start_connect(app);
  wait_for_connect(app);
  send(scenario, event::PriceUpdate{{.symbol = "AAPL", .last = 5.0}});
  // The price sent just before is still in the queue when the sender goes. The pass must apply it
  // first and only then report the end.
  scenario.feed->reset();  // the stream thread ends
  update_before_draw(app);
  EXPECT_TRUE(app.stream_ended);
  EXPECT_EQ(app.status, kStreamEndedStatus);
  EXPECT_EQ(app.state.quotes.at("AAPL").last, 5.0) << "events queued before the end are applied";
  // Losing the stream does not end the session: the handle stays until do_disconnect.
  EXPECT_TRUE(app.handle);

  // Overwrites the message so that a second report would show. Later passes still find the stream
  // ended, and must leave a newer status alone.
  app.status = "something else";
  update_before_draw(app);
  EXPECT_EQ(app.status, "something else");

  do_disconnect(app);
  EXPECT_FALSE(app.stream_ended);
}

TEST_F(SessionTest, DelayedFlagFollowsTheLatestQuoteOfEachSymbol) {
  Scenario scenario;
  App app = app_with(scenario);
  start_connect(app);
  wait_for_connect(app);
  send(scenario, event::PriceUpdate{{.symbol = "AAPL", .last = 5.0}, true});
  // MSFT gets a delayed price and then a live one in the same pass, so its flag must end up false,
  // while AAPL keeps the true of its only update. The flag belongs to the symbol and not to the
  // session.
  send(scenario, event::PriceUpdate{{.symbol = "MSFT", .last = 7.0}, true});
  send(scenario, event::PriceUpdate{{.symbol = "MSFT", .last = 7.1}, false});
  update_before_draw(app);
  EXPECT_TRUE(app.state.quotes.at("AAPL").delayed);
  EXPECT_FALSE(app.state.quotes.at("MSFT").delayed);
  EXPECT_EQ(app.state.quotes.at("AAPL").last, 5.0) << "a delayed quote is still shown";

  do_disconnect(app);
  EXPECT_TRUE(app.state.quotes.empty());
}

// A placed order is journaled as it went out, before the broker's first
// answer, and also when no answer comes (the connection dropped right after
// the order was sent).
TEST_F(SessionTest, SentOrdersAreJournaledBeforeTheBrokersAnswer) {
  // One state of an order: the ids depend only on `id`, so two calls with the same id describe the
  // same order at different times, for example "3/5" first PENDING and then WORKING.
  const auto revision = [](const char* id, const char* status) {
    Order order;
    order.account = "DU1";
    order.orderId = id;
    order.orderChainId = std::string("3/") + id;
    order.instrument = "AAPL";
    order.status = status;
    return order;
  };
  Scenario scenario;
  App app = app_with(scenario);
  start_connect(app);
  wait_for_connect(app);
  scenario.broker->sent_orders = {revision("5", "PENDING")};
  // The sent order and the broker's answer are both waiting when the pass runs. The journal must
  // take the sent one first, or the rows would show WORKING before PENDING.
  send(scenario, event::Orders{"DU1", {revision("5", "WORKING")}});
  update_before_draw(app);
  scenario.broker->sent_orders = {revision("6", "PENDING")};  // no answer before d
  // No pass runs between the sending of order 6 and this call, so do_disconnect itself has to
  // collect what was sent before it stops the journal.
  auto journal = do_disconnect(app);
  // The journal finishes its writing after do_disconnect has returned. Opening the database
  // earlier could miss the last rows.
  ASSERT_TRUE(journal && journal->wait_finished(10s));

  SQLite::Database db((home_.path() / ".local/share/quilldesk/orders.db").string());
  SQLite::Statement rows(db, "SELECT account_id, order_chain_id, status FROM orders ORDER BY id");
  std::vector<std::string> journaled;
  while (rows.executeStep()) {
    journaled.push_back(rows.getColumn(0).getString() + " " + rows.getColumn(1).getString() + " " +
                        rows.getColumn(2).getString());
  }
  // Each state is a row of its own: WORKING does not overwrite the PENDING row of the same order.
  // Sorted by row id, they come back in the order they were inserted.
  EXPECT_EQ(journaled,
            (std::vector<std::string>{"DU1 3/5 PENDING", "DU1 3/5 WORKING", "DU1 3/6 PENDING"}));
}

TEST_F(SessionTest, DisconnectResetsTheSession) {
  Scenario scenario;
  App app = app_with(scenario);
  start_connect(app);
  wait_for_connect(app);
  // Gives the session's data and the user's view values that differ from their defaults, so the
  // checks below can tell what is reset from what is kept.
  app.state.positions = {testing::position("AAPL", 1)};
  app.positions_table.selected = 0;
  app.orders_focused = true;
  app.account_picker_index = 3;
  app.mode = InputMode::OrderForm;
  app.order_entry.symbol = "MSFT";

  auto journal = do_disconnect(app);
  EXPECT_TRUE(journal.has_value()) << "the stopped journal is handed back for a quit to wait on";
  EXPECT_TRUE(journal->wait_finished(10s));
  // Stops the test here if no call was recorded, since back() on an empty list is undefined.
  ASSERT_FALSE(scenario.broker->calls().empty());
  EXPECT_EQ(scenario.broker->calls().back().op, "disconnect");
  EXPECT_FALSE(app.handle || app.event_rx || app.order_logger || app.connecting);
  EXPECT_EQ(app.status, "Disconnected");
  EXPECT_TRUE(app.state.positions.empty());
  // Selection and scroll offset go back to their defaults along with the positions, so no
  // selection is left pointing into an empty list.
  EXPECT_EQ(app.positions_table, term::TableState{});
  EXPECT_EQ(app.order_entry, OrderEntry{});
  EXPECT_EQ(app.mode, InputMode::Normal);
  EXPECT_EQ(app.account_picker_index, 3u) << "kept";
  EXPECT_TRUE(app.orders_focused) << "kept";
}

TEST_F(SessionTest, ActiveSymbolSubscribesOncePerChange) {
  App app = testing::test_app();
  auto broker = testing::connect(app);
  // Two rows share a symbol. Moving from row 0 to row 1 changes the selection but not the active
  // symbol, so that pass must not subscribe again.
  app.state.positions = {testing::position("AAPL", 1), testing::position("AAPL", 2),
                         testing::position("MSFT", 3)};
  app.positions_table.selected = 0;
  update_before_draw(app);
  app.positions_table.selected = 1;
  update_before_draw(app);
  app.positions_table.selected = 2;
  update_before_draw(app);
  // The active symbol first, then every position's.
  std::vector<testing::BrokerCall> expected = {{"subscribe_quotes", {"AAPL", "MSFT"}},
                                               {"subscribe_quotes", {"MSFT", "AAPL"}}};
  // Three passes give two calls. AAPL appears once in each list although two positions hold it,
  // and the list is sent again for MSFT because its order has changed.
  EXPECT_EQ(broker->calls(), expected);
  EXPECT_EQ(app.active_symbol, "MSFT");
}

TEST_F(SessionTest, SelectionsAreClampedToTheirLists) {
  App app = testing::test_app();
  app.state.positions = {testing::position("A", 1), testing::position("B", 1)};
  // Row 5 of a list of two becomes 1, its last row. The orders list is empty, so there is no row
  // to fall back to: the selection is dropped and the offset returns to 0. With one account left,
  // picker index 4 becomes 0.
  app.positions_table = {.selected = 5, .offset = 1};
  app.orders_table = {.selected = 2, .offset = 2};
  app.state.accounts = {testing::account("1", std::nullopt, true)};
  app.account_picker_index = 4;
  clamp_selections(app);
  EXPECT_EQ(app.positions_table.selected, 1u);
  EXPECT_EQ(app.orders_table.selected, std::nullopt);
  EXPECT_EQ(app.orders_table.offset, 0u);
  EXPECT_EQ(app.account_picker_index, 0u);
}

// Starts with the picker open on three accounts and a recording broker already connected, so no
// connect thread is involved. The base class is built first, so HOME already points at the scratch
// directory when app_ is made.
class PickerTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    broker_ = testing::connect(app_);
    // One account of each kind: a paper account, a live one, and one for which the broker does not
    // say which it is.
    app_.state.accounts = {testing::account("P1", "PAPER1", true),
                           testing::account("L1", "LIVE1", false),
                           testing::account("U1", std::nullopt, std::nullopt)};
    app_.mode = InputMode::AccountPicker;
  }
  void key(term::KeyCode code) { account_picker_key(app_, term::KeyEvent{.code = code}); }

  App app_ = testing::test_app();
  std::shared_ptr<RecordingBroker> broker_;
};

TEST_F(PickerTest, MovesWithWrapAround) {
  // Up from the first of three accounts wraps to index 2, j from there wraps to 0, and k goes back
  // to 2. Leaving with q closes the picker without choosing an account.
  key(term::Key::Up);
  EXPECT_EQ(app_.account_picker_index, 2u);
  key(term::KeyCode::character('j'));
  EXPECT_EQ(app_.account_picker_index, 0u);
  key(term::KeyCode::character('k'));
  EXPECT_EQ(app_.account_picker_index, 2u);
  key(term::KeyCode::character('q'));
  EXPECT_EQ(app_.mode, InputMode::Normal);
}

TEST_F(PickerTest, ChordsAreNotItsLetters) {
  for (const char32_t letter : {U'j', U'k', U'q'}) {
    for (const term::Modifiers modifiers : {term::Modifiers::Control, term::Modifiers::Alt}) {
      // The key code is the same as for the plain letter, so the handler has to look at the
      // modifiers as well.
      account_picker_key(app_, term::KeyEvent{.code = term::KeyCode::character(letter),
                                              .modifiers = modifiers});
    }
  }
  EXPECT_EQ(app_.account_picker_index, 0u);
  EXPECT_EQ(app_.mode, InputMode::AccountPicker);
}

TEST_F(PickerTest, LiveAccountsAreRefusedUnlessAllowed) {
  // Index 1 is known to be live and index 2 is of unknown kind. Unknown is treated as live, so a
  // missing flag can never lead to live trading by accident.
  for (std::size_t index : {1u, 2u}) {
    SCOPED_TRACE(index);
    app_.account_picker_index = index;
    key(term::Key::Enter);
    EXPECT_EQ(app_.status,
              fmt::format("Blocked: {} is a live account (enable allow_live to trade live)",
                          app_.state.accounts[index].id));
    EXPECT_EQ(app_.mode, InputMode::AccountPicker);
    // The refusal comes before the broker is asked for anything, and the picker stays open so that
    // another account can be chosen.
    EXPECT_TRUE(broker_->calls().empty());
  }
  app_.config.account.allow_live = true;
  // The index is still 2 from the last round of the loop, hence U1.
  key(term::Key::Enter);
  EXPECT_EQ(app_.status, "Switching to U1");
  EXPECT_EQ(app_.mode, InputMode::Normal);
}

TEST_F(PickerTest, SwitchClearsSessionOrdersAndRequestsToday) {
  // An order left from the account used so far. After the switch it would be counted among the new
  // account's orders if it were not cleared.
  testing::add_session_order(app_, testing::fill("1", "AAPL", "BUY", "OPENING", 1, 1, "t"));
  key(term::Key::Enter);
  EXPECT_EQ(app_.status, "Switching to P1");
  EXPECT_TRUE(app_.session_orders.empty());
  // Stops before the indexing below if a call is missing. The switch has to come first, so that
  // the history asked for is that of the new account. Only the name of the second call is
  // compared.
  ASSERT_EQ(broker_->calls().size(), 2u);
  EXPECT_EQ(broker_->calls()[0], (testing::BrokerCall{"switch_account", {"P1"}}));
  EXPECT_EQ(broker_->calls()[1].op, "request_order_history");
}

TEST_F(PickerTest, SwitchErrorIsShownAndThePickerCloses) {
  // The broker refuses the switch itself. The picker closes all the same, and the error is left on
  // the status line, where it stays visible.
  broker_->switch_account_result = fail(Error::http("HTTP 500 from u: x"));
  key(term::Key::Enter);
  EXPECT_EQ(app_.status, "Switch error: HTTP error: HTTP 500 from u: x");
  EXPECT_EQ(app_.mode, InputMode::Normal);
}

TEST(OrderRange, StartsAtNewYorkMidnight) {
  using namespace std::chrono;
  struct Case {
    const char* name;
    sys_seconds now;  // 09:30 in New York
  };
  // Both times are 09:30 in New York: 13:30 UTC less 4 hours, and 14:30 UTC less 5. A fixed offset
  // would be an hour off in one of the two.
  const Case cases[] = {
      {"summer (EDT, UTC-4)", sys_days{2025y / July / 15} + 13h + 30min},
      {"winter (EST, UTC-5)", sys_days{2025y / January / 15} + 14h + 30min},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [from, to] = order_range_ending_at(c.now);
    // Midnight to 09:30 is 9.5 hours, or 34,200 seconds, so the range is in milliseconds.
    EXPECT_EQ(to - from, 34'200'000);
  }
}

}  // namespace
}  // namespace quilldesk::tui

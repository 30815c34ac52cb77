// Reconnecting by itself after a stream ended unasked: the waits over the
// event loop's clock, what stops the retries, what the session keeps when it
// comes back, what the header and the keys say meanwhile.
#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "app.hpp"
#include "hotkeys.hpp"
#include "keys.hpp"
#include "order_form.hpp"
#include "reconnect.hpp"
#include "recording/recording_file.hpp"
#include "session_recording.hpp"
#include "recording_broker.hpp"
#include "screen_check.hpp"
#include "support/journal_orders.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_files.hpp"
#include "test_app.hpp"

namespace quilldesk::tui {
namespace {

using namespace std::chrono_literals;
using testing::RecordingBroker;
using TimePoint = std::chrono::system_clock::time_point;

// ---- the rules ---------------------------------------------------------

TEST(ReconnectPolicy, WaitsDoubleFromOneSecondUpToThirty) {
  const std::vector<std::pair<unsigned, std::chrono::seconds>> cases = {
      {0, 1s}, {1, 2s}, {2, 4s}, {3, 8s}, {4, 16s}, {5, 30s}, {6, 30s}, {40, 30s}, {~0u, 30s}};
  for (const auto& [attempt, wait] : cases) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(reconnect_wait(attempt), wait);
  }
}

TEST(ReconnectPolicy, OnlyWhatTheTraderMustMendStopsTheRetries) {
  const std::vector<std::pair<Error, bool>> cases = {
      {Error::login("Login failed: {}"), false},
      {Error::live_account_guard("U1", false), false},
      {Error::config("No DXtrade login stored"), false},
      {Error::network("Connection refused"), true},
      {Error::http("HTTP 503 from http://x/: busy"), true},
      {Error::websocket("closed"), true},
      {Error::broker("TWS closed the connection"), true},
      {Error::io(std::make_error_code(std::errc::timed_out)), true},
      {Error::json("garbage"), true},
  };
  for (const auto& [error, retry] : cases) {
    SCOPED_TRACE(error.display());
    EXPECT_EQ(retry_can_mend(error), retry);
  }
}

// ---- the event loop ----------------------------------------------------

// A streamer whose events the test pushes by hand.
struct ScriptedStreamer final : BrokerStreamer {
  std::shared_ptr<std::optional<EventSender>> feed;
  Result<EventReceiver> start() && override {
    auto [tx, rx] = make_channel<BrokerEvent>();
    *feed = std::move(tx);
    return std::move(rx);
  }
};

// A connector answering each attempt with the next scripted outcome (a
// session of its own broker and feed, or an error); past the script, the
// last outcome again. Records the account each attempt asked for. What the
// connect thread touches is shared with it, so an attempt left running when
// a test ends (d while connecting) finds it still there.
class ScriptedBroker {
 public:
  struct Outcome {
    std::optional<Error> error;
    AppState state;
  };

  void script(std::vector<Outcome> outcomes) {
    std::lock_guard lock(shared_->mutex);
    shared_->outcomes.assign(outcomes.begin(), outcomes.end());
  }

  Connector connector() {
    return [shared = shared_](const Config& config) -> Result<BrokerSession> {
      std::lock_guard lock(shared->mutex);
      shared->asked_accounts.push_back(config.account.id.value_or(""));
      Outcome outcome = shared->outcomes.front();
      if (shared->outcomes.size() > 1) shared->outcomes.pop_front();
      if (outcome.error) return fail(*outcome.error);
      auto broker = std::make_shared<RecordingBroker>();
      shared->brokers.push_back(broker);
      auto streamer = std::make_unique<ScriptedStreamer>();
      streamer->feed =
          shared->feeds.emplace_back(std::make_shared<std::optional<EventSender>>());
      return BrokerSession{std::move(outcome.state), broker, std::move(streamer)};
    };
  }

  std::size_t attempts() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->asked_accounts.size();
  }
  std::vector<std::string> asked_accounts() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->asked_accounts;
  }
  std::size_t sessions() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->brokers.size();
  }
  std::shared_ptr<RecordingBroker> broker(std::size_t session) const {
    std::lock_guard lock(shared_->mutex);
    return shared_->brokers.at(session);
  }
  // The stream of a session.
  EventSender& feed(std::size_t session) {
    std::lock_guard lock(shared_->mutex);
    return **shared_->feeds.at(session);
  }
  void end_stream(std::size_t session) {
    std::lock_guard lock(shared_->mutex);
    shared_->feeds.at(session)->reset();
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::deque<Outcome> outcomes;
    std::vector<std::string> asked_accounts;
    std::vector<std::shared_ptr<RecordingBroker>> brokers;
    std::vector<std::shared_ptr<std::optional<EventSender>>> feeds;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

Order working_order(std::string id, std::string time) {
  Order order = journal::journal_order(std::move(id), 1);
  order.type = "LIMIT";
  order.issueTime = std::move(time);
  return order;
}

AppState snapshot(std::string account, std::vector<Order> orders) {
  AppState state;
  state.apply(event::Accounts{
      {testing::account("PAPER-1", "PAPER-1", true), testing::account("PAPER-2", "PAPER-2", true)},
      testing::account(account, account, true)});
  state.apply(event::Positions{account, {testing::position("AAPL", 100)}});
  state.apply(event::Orders{account, OrderList(std::move(orders))});
  return state;
}

class ReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.clock = [this] { return now_; };
    app_.connector = broker_.connector();
    broker_.script({{std::nullopt, snapshot("PAPER-1", {working_order("1", "2026-03-02T14:00:00Z")})}});
    start_connect(app_);
    settle();
    ASSERT_TRUE(app_.handle) << app_.status;
    ASSERT_EQ(broker_.attempts(), 1u);
  }

  // One loop pass at `at` seconds after the start, waiting (with the clock
  // standing) for an attempt it starts to be collected.
  void pass_at(double at) {
    now_ = start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(at));
    update_before_draw(app_);
    settle();
  }
  void settle() {
    for (int i = 0; i < 1000 && app_.connect_rx; ++i) {
      std::this_thread::sleep_for(1ms);
      update_before_draw(app_);
    }
    ASSERT_FALSE(app_.connect_rx) << "the attempt never finished";
  }
  // The first session's stream ends at `at`.
  void drop_at(double at) {
    broker_.end_stream(0);
    pass_at(at);
  }
  std::string badge() {
    const term::Buffer screen = testing::draw_screen(app_, 100, 24);
    return term::buffer_lines(screen)[0];
  }

  test_support::TempDir home_{"qd-reconnect"};
  test_support::ScopedEnv home_env_{"HOME", home_.path().string()};
  test_support::ScopedEnv xdg_env_{"XDG_DATA_HOME", std::nullopt};
  TimePoint start_ = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + 15h;
  TimePoint now_ = start_;
  ScriptedBroker broker_;
  App app_ = testing::test_app();
};

TEST_F(ReconnectTest, WaitsFollowTheClockOneTwoFourUpToThirtySeconds) {
  broker_.script({{Error::network("Connection refused"), {}}});
  drop_at(0);
  std::vector<double> started;
  for (double at = 0; at <= 125; at += 0.25) {
    const std::size_t before = broker_.attempts();
    pass_at(at);
    if (broker_.attempts() != before) started.push_back(at);
  }
  // Attempt n starts its wait when attempt n-1 fails (at once here).
  EXPECT_EQ(started, (std::vector<double>{1, 3, 7, 15, 31, 61, 91, 121}));
  EXPECT_EQ(app_.reconnect.phase, Reconnect::Phase::Waiting);
  EXPECT_EQ(app_.status,
            "Reconnect failed: network error: Connection refused — trying again by itself (d stops)");
}

TEST_F(ReconnectTest, HeaderCountsDownThenShowsTheAttempt) {
  drop_at(0);
  EXPECT_EQ(app_.status, "Stream ended — reconnecting by itself (d stops)");
  const term::Buffer waiting = testing::draw_screen(app_, 100, 24);
  EXPECT_TRUE(testing::TextStyled(waiting, 0, " RECONNECTING in 1 s ",
                                  {term::Color::Black, term::Color::Yellow, true}));
  broker_.script({{Error::network("Connection refused"), {}}});
  pass_at(1.0);  // the first attempt fails: the next in 2 s
  EXPECT_NE(badge().find(" RECONNECTING in 2 s "), std::string::npos) << badge();
  pass_at(2.2);
  EXPECT_NE(badge().find(" RECONNECTING in 1 s "), std::string::npos) << badge();

  // While an attempt runs (its result not yet collected).
  app_.reconnect.phase = Reconnect::Phase::Attempting;
  EXPECT_NE(badge().find(" RECONNECTING… "), std::string::npos) << badge();
}

TEST_F(ReconnectTest, TheSessionComesBackWithItsAccountAndOrders) {
  // The trader moved to the second account; the broker's default is the first.
  app_.state.apply(event::AccountSwitched{"PAPER-2", std::nullopt});
  app_.state.apply(event::Orders{"PAPER-2", OrderList{working_order("2", "2026-03-02T14:30:00Z")}});
  app_.sync_session_orders();
  app_.active_symbol = "AAPL";
  ASSERT_EQ(app_.session_orders.size(), 2u);

  // Order 2 filled while the stream was down; the snapshot says so.
  Order filled = working_order("2", "2026-03-02T14:30:00Z");
  filled.status = "FILLED";
  filled.version = 2;
  broker_.script({{std::nullopt, snapshot("PAPER-2", {filled})}});
  drop_at(10);
  pass_at(11);

  ASSERT_EQ(app_.reconnect.phase, Reconnect::Phase::Idle);
  EXPECT_EQ(app_.status, "Reconnected after 1 s");
  EXPECT_EQ(broker_.asked_accounts(), (std::vector<std::string>{"", "PAPER-2"}));
  EXPECT_EQ(app_.state.current_account_id(), "PAPER-2");
  EXPECT_FALSE(app_.stream_ended);
  EXPECT_EQ(app_.handle, broker_.broker(1));
  ASSERT_EQ(app_.session_orders.size(), 2u) << "the day's orders stay";
  EXPECT_EQ(app_.session_orders.by_key().at("2")->status, "FILLED");
  // The old connection was closed before the attempt; the new one is asked
  // for the quote line and the day's history.
  EXPECT_EQ(broker_.broker(0)->calls().back().op, "disconnect");
  std::vector<std::string> ops;
  for (const auto& call : broker_.broker(1)->calls()) ops.push_back(call.op);
  EXPECT_EQ(ops, (std::vector<std::string>{"subscribe_quotes", "request_order_history"}));

  // The new stream is the one applied.
  ASSERT_TRUE(broker_.feed(1).send(event::PriceUpdate{{.symbol = "AAPL", .last = 7.0}}));
  pass_at(12);
  EXPECT_EQ(app_.state.quotes.at("AAPL").last, 7.0);
}

// A recording holds the session the program came back with, so that a
// replay shows what the live screen did after the reconnect.
TEST_F(ReconnectTest, ARecordingHoldsTheSessionItCameBackWith) {
  auto recorder = start_recording(home_.path() / "s.jsonl", app_.config);
  ASSERT_TRUE(recorder) << recorder.error();
  app_.recorder = std::move(*recorder);
  broker_.script({{std::nullopt, snapshot("PAPER-1", {working_order("1", "2026-03-02T14:00:00Z")})}});
  drop_at(10);
  pass_at(11);
  ASSERT_EQ(app_.status, "Reconnected after 1 s");
  finish_recording(app_);

  auto read = recording::read_recording(home_.path() / "s.jsonl");
  ASSERT_TRUE(read) << read.error();
  std::vector<std::size_t> kinds;
  for (const auto& record : read->records) kinds.push_back(record.entry.index());
  const auto at = [&](auto kind) {
    return std::ranges::find(kinds, recording::Entry(kind).index()) - kinds.begin();
  };
  ASSERT_LT(at(recording::entry::StreamEnded{}), static_cast<std::ptrdiff_t>(kinds.size()));
  ASSERT_LT(at(recording::entry::Connected{}), static_cast<std::ptrdiff_t>(kinds.size()));
  EXPECT_LT(at(recording::entry::StreamEnded{}), at(recording::entry::Connected{}))
      << "the session it came back with follows the end";
}

TEST_F(ReconnectTest, OneJournalKeepsEveryRevisionOnce) {
  // Sent just before the drop, answered by nothing but the snapshot.
  Order sent = working_order("3", "2026-03-02T14:59:00Z");
  app_.handle->take_sent_orders();  // nothing
  std::static_pointer_cast<RecordingBroker>(app_.handle)->sent_orders = {sent};
  broker_.script({{std::nullopt, snapshot("PAPER-1", {working_order("1", "2026-03-02T14:00:00Z"),
                                                      sent})}});
  drop_at(5);
  pass_at(6);
  ASSERT_EQ(app_.status, "Reconnected after 1 s");
  const std::filesystem::path journal = home_.path() / ".local/share/quilldesk/orders.db";
  auto stopped = do_disconnect(app_);
  ASSERT_TRUE(stopped);
  stopped->wait_finished(5s);
  SQLite::Database db(journal.string(), SQLite::OPEN_READONLY);
  SQLite::Statement rows(db, "SELECT order_id, COUNT(*) FROM orders GROUP BY order_id ORDER BY order_id");
  std::vector<std::pair<std::string, int>> counts;
  while (rows.executeStep()) counts.emplace_back(rows.getColumn(0).getString(), rows.getColumn(1).getInt());
  EXPECT_EQ(counts, (std::vector<std::pair<std::string, int>>{{"1", 1}, {"3", 1}}));
}

TEST_F(ReconnectTest, WhatOnlyTheTraderCanMendStopsTheRetries) {
  const std::vector<std::pair<const char*, Error>> cases = {
      {"credentials", Error::login("Login failed: {\"successful\": false}")},
      {"live-account guard", Error::live_account_guard("U1", false)},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    do_disconnect(app_);
    broker_.script({{std::nullopt, snapshot("PAPER-1", {})}});
    start_connect(app_);
    settle();
    const std::size_t before = broker_.attempts();
    broker_.script({{Error::network("Connection refused"), {}}, {error, {}}});
    broker_.end_stream(broker_.sessions() - 1);
    pass_at(100);
    pass_at(101);  // refused: the next in 2 s
    pass_at(103);  // the one that cannot be mended
    EXPECT_EQ(app_.reconnect.phase, Reconnect::Phase::Stopped);
    EXPECT_EQ(app_.status,
              fmt::format("Reconnect stopped: {} — press d, then c once it is mended", error));
    for (double at = 104; at < 400; at += 5) pass_at(at);
    EXPECT_EQ(broker_.attempts(), before + 2) << "never tried again";
    EXPECT_NE(badge().find(" STREAM ENDED "), std::string::npos) << badge();
  }
}

TEST_F(ReconnectTest, AConfigurationSavedForAnotherBrokerStopsIt) {
  drop_at(0);
  app_.config.broker.broker_type = BrokerType::Ibkr;  // saved in the editor meanwhile
  pass_at(1);
  EXPECT_EQ(app_.reconnect.phase, Reconnect::Phase::Stopped);
  EXPECT_EQ(app_.status, "Reconnect stopped: the configuration now names IBKR — press d, then c");
  EXPECT_EQ(broker_.attempts(), 1u);
}

TEST_F(ReconnectTest, DisconnectStopsItWhileWaitingAndWhileAnAttemptRuns) {
  drop_at(0);
  ASSERT_EQ(app_.reconnect.phase, Reconnect::Phase::Waiting);
  EXPECT_FALSE(normal_key(app_, term::KeyCode::character(U'd'), term::Modifiers::None));
  EXPECT_EQ(app_.status, "Disconnected");
  for (double at = 1; at < 70; at += 1) pass_at(at);
  EXPECT_EQ(broker_.attempts(), 1u);

  // An attempt that is running when d is pressed: its session is dropped.
  app_.now = now_;
  start_connect(app_);
  settle();
  broker_.end_stream(1);
  pass_at(100);
  now_ = start_ + 101s;
  update_before_draw(app_);  // starts the attempt, not yet collected
  ASSERT_EQ(app_.reconnect.phase, Reconnect::Phase::Attempting);
  normal_key(app_, term::KeyCode::character(U'd'), term::Modifiers::None);
  settle();
  for (double at = 102; at < 170; at += 1) pass_at(at);
  EXPECT_FALSE(app_.handle);
  EXPECT_EQ(app_.reconnect.phase, Reconnect::Phase::Idle);
  EXPECT_EQ(app_.status, "Disconnected");
}

TEST_F(ReconnectTest, OffInTheConfigurationTheEndedStreamWaitsForTheTrader) {
  app_.config.broker.reconnect = false;
  drop_at(0);
  for (double at = 1; at < 100; at += 1) pass_at(at);
  EXPECT_EQ(broker_.attempts(), 1u);
  EXPECT_EQ(app_.status, kStreamEndedStatus);
  EXPECT_NE(badge().find(" STREAM ENDED "), std::string::npos) << badge();
}

TEST_F(ReconnectTest, AStreamThatEndsSoonAfterComingBackGoesOnWithTheWaits) {
  drop_at(0);
  pass_at(1);  // back after the 1 s wait
  ASSERT_EQ(app_.status, "Reconnected after 1 s");
  broker_.end_stream(1);
  pass_at(20);  // under a minute later: the next wait is 2 s, not 1 s
  pass_at(21);
  EXPECT_EQ(broker_.attempts(), 2u);
  pass_at(22);
  EXPECT_EQ(broker_.attempts(), 3u);
  EXPECT_EQ(app_.status, "Reconnected after 2 s");
  broker_.end_stream(2);
  pass_at(200);  // long after: from 1 s again
  pass_at(201);
  EXPECT_EQ(broker_.attempts(), 4u);
}

TEST_F(ReconnectTest, NothingGoesOutWhileItReconnects) {
  app_.state.apply(event::Positions{"PAPER-1", {testing::position("AAPL", 100)}});
  app_.active_symbol = "AAPL";
  testing::set_quote(app_, "AAPL", 190.0, 190.02, 190.01);
  drop_at(0);
  auto old = broker_.broker(0);
  const std::size_t calls = old->calls().size();

  const HotkeyBinding close{"Shift+X", "close_position", std::nullopt, std::nullopt};
  run_hotkey(app_, close);
  EXPECT_EQ(app_.status, kReconnectingRefusal);
  app_.orders_focused = true;
  app_.orders_table.selected = 0;
  close_or_cancel(app_);
  EXPECT_EQ(app_.status, kReconnectingRefusal) << "cancel";
  refresh(app_);
  EXPECT_EQ(app_.status, kReconnectingRefusal) << "refresh";
  app_.mode = InputMode::AccountPicker;
  app_.account_picker_index = 1;
  account_picker_key(app_, term::KeyEvent{.code = term::Key::Enter});
  EXPECT_EQ(app_.status, kReconnectingRefusal) << "switch";
  open_order_entry(app_, OrderSide::Buy);
  app_.order_entry.symbol = "AAPL";
  app_.order_entry.qty = "1";
  app_.order_entry.price = "190";
  order_form_key(app_, term::KeyEvent{.code = term::Key::Enter});
  EXPECT_EQ(app_.order_entry.message, kReconnectingRefusal) << "order form";
  for (std::size_t i = calls; i < old->calls().size(); ++i) {
    EXPECT_EQ(old->calls()[i].op, "subscribe_quotes") << "only the form's quote line is asked for";
  }
}

}  // namespace
}  // namespace quilldesk::tui

// What the screen says when the broker's picture changes under it: an
// account switch waits for the broker before any order goes out, a lost
// connection, a lost link to the broker's servers or a stalled stream shows
// and stops the quote-priced hotkeys, notices and refusals reach the status
// line.
#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "app.hpp"
#include "hotkeys.hpp"
#include "keys.hpp"
#include "screen_check.hpp"
#include "test_app.hpp"

namespace quilldesk::tui {
namespace {

using testing::account;
using testing::connect;
using testing::draw_screen;
using testing::position;
using testing::RecordingBroker;
using testing::set_quote;
using testing::test_app;

// Orders from this binding are priced from the quote, so the lost-stream, lost-link and stall
// checks must refuse them. The tests pass it straight to run_hotkey, so its key is not pressed.
const HotkeyBinding kBuy{"Shift+!", "limit_buy", 1.0, std::nullopt};

class BrokerTruth : public ::testing::Test {
 protected:
  // Starts each test connected, with DU1 shown, one AAPL position and a quote to price from. The
  // order of the account list matters to pick_account: index 0 is DU1 and index 1 is DU2.
  void SetUp() override {
    broker_ = connect(app_, "ibkr");
    app_.state.apply(event::Accounts{
        {account("DU1", "DU1", true), account("DU2", "DU2", true), account("U3", "U3", false)},
        account("DU1", "DU1", true)});
    app_.state.positions = {position("AAPL", 100)};
    app_.active_symbol = "AAPL";
    set_quote(app_, "AAPL", 10.0, 10.02, 10.01);
    // The test keeps the sending end and the app gets the receiving end, so events travel through
    // the queue that apply_pending_events drains.
    auto [sender, receiver] = make_channel<BrokerEvent>();
    events_.emplace(std::move(sender));
    app_.event_rx.emplace(std::move(receiver));
  }

  // Sends and applies in one step, so the effect can be checked as soon as it returns. It needs
  // events_ to hold a sender. A failed ASSERT here leaves this helper but not the calling test.
  void deliver(BrokerEvent event) {
    ASSERT_TRUE(events_->send(std::move(event)));
    apply_pending_events(app_);
  }

  // Sets the picker's mode and index directly and presses Enter, so it exercises the choice and
  // not the movement through the list.
  void pick_account(std::size_t index) {
    app_.mode = InputMode::AccountPicker;
    app_.account_picker_index = index;
    account_picker_key(app_, term::KeyEvent{.code = term::Key::Enter});
  }

  // Counts what reached the broker. A status text alone would not prove that an order was held
  // back.
  std::size_t orders_sent() const { return broker_->placed_orders().size(); }

  // A working order of the session, selected in the orders table.
  void add_session_order_for_cancel() {
    Order working;
    working.orderId = "26";
    working.instrument = "AAPL";
    working.side = "BUY";
    working.status = "WORKING";
    testing::add_session_order(app_, working);
    app_.orders_table.selected = 0;
  }

  App app_ = test_app();
  std::shared_ptr<RecordingBroker> broker_;
  // Optional so that a test can drop the sender and let the app see the channel close.
  std::optional<EventSender> events_;
};

TEST_F(BrokerTruth, NoOrderGoesOutUntilTheSwitchedAccountIsShown) {
  pick_account(1);
  EXPECT_EQ(app_.status, "Switching to DU2");
  // Picking an account only asks for the switch. The shown account changes when AccountSwitched
  // arrives, and until then both orders and cancels are refused with the same text.
  EXPECT_EQ(app_.state.current_account->id, "DU1") << "the broker has not confirmed yet";

  const std::string waiting = "Blocked: switching to DU2 — no order until its account is shown";
  run_hotkey(app_, kBuy);
  EXPECT_EQ(app_.status, waiting);
  EXPECT_EQ(orders_sent(), 0u);
  add_session_order_for_cancel();
  app_.orders_focused = true;
  close_or_cancel(app_);
  EXPECT_EQ(app_.status, waiting);
  EXPECT_TRUE(std::ranges::none_of(broker_->calls(),
                                   [](const auto& call) { return call.op == "cancel_order"; }));

  // The switch arrives with the new account's positions: nothing reads as
  // flat in between, and the next order goes out for what is shown.
  deliver(event::AccountSwitched{"DU2", std::vector<Position>{position("NVDA", 30)}});
  EXPECT_EQ(app_.state.current_account->id, "DU2");
  ASSERT_EQ(app_.state.positions.size(), 1u);
  EXPECT_EQ(app_.state.positions[0].symbol, "NVDA");
  EXPECT_EQ(app_.status, "Switched to DU2");
  // The account the handle sends to must match the one on screen, or the hotkey is refused even
  // after the switch has arrived.
  broker_->order_account_result = "DU2";
  run_hotkey(app_, kBuy);
  EXPECT_EQ(orders_sent(), 1u) << app_.status;
}

TEST_F(BrokerTruth, ASwitchBackToTheShownAccountGivesUpTheWait) {
  pick_account(1);
  ASSERT_EQ(app_.pending_switch, "DU2");
  // DU1 is still the shown account, so picking it clears the pending switch at once. The order
  // below goes out without any AccountSwitched event.
  pick_account(0);
  EXPECT_FALSE(app_.pending_switch);
  run_hotkey(app_, kBuy);
  EXPECT_EQ(orders_sent(), 1u) << app_.status;
}

TEST_F(BrokerTruth, NoOrderGoesOutWhileTheHandleAndTheScreenDisagree) {
  // No switch is pending here, so this check stands apart from the wait: it compares the handle's
  // account with the shown one. Once they agree again the next hotkey works, with no event in
  // between.
  broker_->order_account_result = "U3";
  run_hotkey(app_, kBuy);
  EXPECT_EQ(app_.status, "Blocked: orders would go to U3 but the screen shows DU1");
  EXPECT_EQ(orders_sent(), 0u);
  broker_->order_account_result = "DU1";
  run_hotkey(app_, kBuy);
  EXPECT_EQ(orders_sent(), 1u) << app_.status;
}

TEST_F(BrokerTruth, ALostConnectionEndsTheStreamWithItsCauseAndKeepsTheRows) {
  deliver(event::ConnectionLost{"TWS closed the connection after error 100: Max rate"});
  EXPECT_TRUE(app_.stream_ended);
  const std::string ended =
      "Stream ended: TWS closed the connection after error 100: Max rate — press d to "
      "disconnect, then c to reconnect";
  EXPECT_EQ(app_.status, ended);
  EXPECT_EQ(app_.state.positions.size(), 1u) << "the table keeps its last rows";
  const term::Buffer screen = draw_screen(app_, 120, 30);
  EXPECT_NE(testing::column_of(screen, 0, " STREAM ENDED "), -1) << term::describe(screen);

  // The senders go: the cause stays on the status line.
  events_.reset();
  apply_pending_events(app_);
  EXPECT_EQ(app_.status, ended);
  run_hotkey(app_, kBuy);
  EXPECT_EQ(app_.status, kStaleQuotesStatus);
  EXPECT_EQ(orders_sent(), 0u);
}

TEST_F(BrokerTruth, ALostLinkToIbShowsABadgeAndStopsQuoteHotkeysUntilItIsBack) {
  using State = event::BrokerLink::State;
  struct Case {
    State state;
    bool refuses;
    const char* badge;
  };
  // The rows share one app, so their order matters: each recovery starts from a lost link, and the
  // second loss must bring the badge and the refusal back.
  const Case cases[] = {
      {State::Lost, true, " TWS LINK LOST "},
      {State::RestoredDataLost, false, " CONNECTED "},
      {State::Lost, true, " TWS LINK LOST "},
      {State::Restored, false, " CONNECTED "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    // Orders add up over the rows, so each row compares with its own starting count: 0 to 0, 0 to
    // 1, 1 to 1, then 1 to 2.
    const std::size_t before = orders_sent();
    deliver(event::BrokerLink{c.state, "Connectivity between IB and TWS"});
    const term::Buffer screen = draw_screen(app_, 120, 30);
    EXPECT_NE(testing::column_of(screen, 0, c.badge), -1) << term::describe(screen);
    run_hotkey(app_, kBuy);
    EXPECT_EQ(orders_sent(), before + (c.refuses ? 0 : 1)) << app_.status;
    if (c.refuses) {
      EXPECT_EQ(app_.status, kLinkLostStatus);
    }
  }
}

TEST_F(BrokerTruth, AStalledStreamShowsABadgeAndStopsQuoteHotkeysAndRefreshUntilItAnswers) {
  struct Case {
    bool stalled;
    const char* badge;
    const char* status;  // on the event
  };
  // The second row starts from the stall that the first one left, so it tests recovery and not a
  // fresh connection.
  const Case cases[] = {
      {true, " STREAM STALLED ",
       "TWS has not answered for 10 s — quote hotkeys and refresh wait until it answers"},
      {false, " CONNECTED ", "TWS answers again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.badge);
    broker_->clear_calls();
    deliver(event::StreamStall{c.stalled, std::chrono::seconds(10)});
    EXPECT_EQ(app_.status, c.status);
    const term::Buffer screen = draw_screen(app_, 120, 30);
    EXPECT_NE(testing::column_of(screen, 0, c.badge), -1) << term::describe(screen);

    run_hotkey(app_, kBuy);
    // The stalled row sends nothing, so the total after the second row is exactly one.
    EXPECT_EQ(orders_sent(), c.stalled ? 0u : 1u) << app_.status;
    if (c.stalled) {
      EXPECT_EQ(app_.status, kStalledStatus);
    }

    // A refresh would wait on the same silence, with the screen frozen.
    broker_->clear_calls();
    refresh(app_);
    const auto names = broker_->call_names();
    EXPECT_EQ(std::ranges::count(names, "get_positions"), c.stalled ? 0 : 1);
    if (c.stalled) {
      EXPECT_EQ(app_.status, "TWS does not answer — refresh waits until it answers again");
      EXPECT_EQ(app_.state.positions.size(), 1u) << "the table keeps its rows";
    }
  }
}

TEST_F(BrokerTruth, NoticesAndRefusedCancelsReachTheStatusLine) {
  deliver(event::Notice{"TWS 2103: Market data farm connection is broken:usfarm"});
  EXPECT_EQ(app_.status, "TWS 2103: Market data farm connection is broken:usfarm");

  // The broker's refusal must reach the status line word for word, with no prefix added.
  broker_->cancel_order_result =
      fail(Error::broker("Cancel 26 refused: OrderId 26 that needs to be cancelled is not found."));
  add_session_order_for_cancel();
  app_.orders_focused = true;
  close_or_cancel(app_);
  EXPECT_EQ(app_.status, "Cancel 26 refused: OrderId 26 that needs to be cancelled is not found.");
}

}  // namespace
}  // namespace quilldesk::tui

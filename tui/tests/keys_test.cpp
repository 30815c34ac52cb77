// normal_key: navigation, focus, the commands of the main screen and what
// they send to the broker.
#include "keys.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "order_logger.hpp"
#include "run_tui.hpp"
#include "support/scratch_files.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using term::Key;
using term::KeyCode;
using term::Modifiers;
using tui::App;
using tui::InputMode;

// Presses keys on an App built by test_app and checks the status line, the mode, the selections
// and the calls a recording broker has collected. Both press helpers end in normal_key, whose true
// result means quit; the loop-chord and small-screen tests enter through dispatch_key instead,
// because those rules apply ahead of the mode's own keys. State is set up directly on the App
// before the key is pressed, and connect(app) has to come first wherever a broker call is
// expected. The Refresh and CloseOrCancel fixtures start connected with a current account, so
// their disconnected cases build an App of their own.
bool press(App& app, KeyCode code, Modifiers modifiers = Modifiers::None) {
  return tui::normal_key(app, code, modifiers);
}
// A letter literal such as U'q' matches this overload, while a named key converts to KeyCode and
// takes the one above, so both kinds of key go through the same path.
bool press(App& app, char32_t ch, Modifiers modifiers = Modifiers::None) {
  return press(app, KeyCode::character(ch), modifiers);
}

// Only the chain id is set and orderId stays empty, so the chain id is what identifies the order
// in the session list and in a cancel. The time matters as well: the orders table shows the newest
// first, so it decides which row an order gets.
Order working_order(std::string chain, std::string instrument, std::string time) {
  Order o;
  o.orderChainId = std::move(chain);
  o.instrument = std::move(instrument);
  o.status = "WORKING";
  o.side = "BUY";
  o.transactionTime = std::move(time);
  return o;
}

// Runs each case once per table, since both tables must follow the same rules and a key must move
// the selection only in the table that has the focus.
TEST(Navigation, UpAndDownWrapInTheFocusedTable) {
  struct Case {
    std::string name;
    std::size_t rows;
    std::optional<std::size_t> selected;
    KeyCode key;
    std::optional<std::size_t> want;
  };
  const KeyCode up = Key::Up, down = Key::Down, k = KeyCode::character(U'k'),
                j = KeyCode::character(U'j');
  // A missing selection counts as row 0 before the move. With three rows, down goes from 0 to 1
  // and up wraps from 0 to 2; with a single row, down goes from 0 to 1 and wraps back to 0.
  // Without rows the selection has to stay empty, as no index would be valid.
  const std::vector<Case> cases = {
      {"down without selection picks the second row", 3, std::nullopt, down, 1},
      {"up without selection picks the last row", 3, std::nullopt, up, 2},
      {"up from the first row wraps to the last", 3, 0, up, 2},
      {"up moves one row", 3, 2, up, 1},
      {"down from the last row wraps to the first", 3, 2, down, 0},
      {"down with a single row stays on it", 1, std::nullopt, down, 0},
      {"no rows, nothing selected", 0, std::nullopt, down, std::nullopt},
      {"k is up", 3, 1, k, 0},
      {"j is down", 3, 1, j, 2},
  };
  for (const bool orders_focused : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (orders_focused ? " (orders)" : " (positions)"));
      App app = test_app();
      app.orders_focused = orders_focused;
      // Both tables get the same number of rows, so an untouched selection in the other table
      // can't be explained by that table being empty. The row number doubles as the last digit of
      // the seconds, which works while a case has fewer than ten rows.
      for (std::size_t i = 0; i < c.rows; ++i) {
        app.state.positions.push_back(position("P" + std::to_string(i), 1));
        add_session_order(app, working_order("O" + std::to_string(i), "S",
                                             "2025-03-04T14:00:0" + std::to_string(i)));
      }
      // Bound by reference, so the selection set below is the one in the App and the checks after
      // the key press read its new value.
      auto& focused = orders_focused ? app.orders_table : app.positions_table;
      auto& other = orders_focused ? app.positions_table : app.orders_table;
      focused.selected = c.selected;
      EXPECT_FALSE(press(app, c.key));
      EXPECT_EQ(focused.selected, c.want);
      EXPECT_EQ(other.selected, std::nullopt);
    }
  }
}

// Follows three Tabs in a row: to the orders, back to an empty positions table, and to the orders
// again, because what Tab selects depends on what the table it enters already holds.
TEST(Navigation, TabSwitchesFocusAndSelectsTheFirstRow) {
  App app = test_app();
  add_session_order(app, working_order("O1", "AAPL", "2025-03-04T14:00:00Z"));
  add_session_order(app, working_order("O2", "MSFT", "2025-03-04T14:01:00Z"));

  press(app, Key::Tab);
  EXPECT_TRUE(app.orders_focused);
  EXPECT_EQ(app.orders_table.selected, 0u);

  // Row 1 is chosen because it differs from the row 0 that Tab picks by default; otherwise the
  // last check couldn't tell a kept selection from a new one.
  app.orders_table.selected = 1;
  press(app, Key::Tab);
  EXPECT_FALSE(app.orders_focused);
  EXPECT_EQ(app.positions_table.selected, std::nullopt) << "no positions, nothing to select";

  press(app, Key::Tab);
  EXPECT_EQ(app.orders_table.selected, 1u) << "an existing selection is kept";
}

// The result of normal_key ends the program, so the match is exact: the capital letter and Enter
// must both return false.
TEST(Commands, QuitOnlyOnQ) {
  App app = test_app();
  EXPECT_TRUE(press(app, U'q'));
  EXPECT_FALSE(press(app, U'Q'));
  EXPECT_FALSE(press(app, Key::Enter));
}

TEST(Commands, ConnectKey) {
  App app = test_app();
  // This broker type needs no stored login, so the key starts the connect directly instead of
  // opening the login prompt.
  app.config.broker.broker_type = BrokerType::Ibkr;
  press(app, U'c');
  EXPECT_TRUE(app.connecting);
  EXPECT_EQ(app.status, "Connecting to IBKR…");
  EXPECT_TRUE(app.connect_rx.has_value());

  // The first attempt is still under way here. A second press must not start another one, and it
  // gets the same answer as an established connection.
  press(app, U'c');
  EXPECT_EQ(app.status, "Already connected — press d to disconnect");
}

// A chord is not its letter: Ctrl+X must not close the selected position,
// Ctrl+C must not connect. With no hotkey configured for it a chord changes
// nothing and sends nothing, in either table.
TEST(Chords, AreNotCommands) {
  struct Case {
    char32_t letter;
    Modifiers modifiers;
  };
  // Mostly letters that are commands when pressed plain, plus one symbol and one capital. A
  // handler that looked at the letter and ignored the modifiers would close, connect, disconnect,
  // open a form or quit on one of these rows.
  const std::vector<Case> cases = {
      {U'x', Modifiers::Control}, {U'x', Modifiers::Alt},     {U'b', Modifiers::Control},
      {U's', Modifiers::Alt},     {U'r', Modifiers::Control}, {U'd', Modifiers::Control},
      {U'q', Modifiers::Control}, {U'a', Modifiers::Control}, {U'c', Modifiers::Alt},
      {U'j', Modifiers::Control}, {U'!', Modifiers::Control}, {U'X', Modifiers::Control},
  };
  for (const bool orders_focused : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("U+{:04X} modifiers {} orders {}", static_cast<unsigned>(c.letter),
                               static_cast<int>(c.modifiers), orders_focused));
      // Gives every letter something to act on: a connection, a position, an order, a quote and a
      // selected row in both tables. With less, a chord wrongly taken for its letter could fail
      // for want of data and still look as if it did nothing.
      App app = test_app();
      auto broker = connect(app);
      app.state.positions = {position("AAPL", 100.0)};
      add_session_order(app, working_order("7", "AAPL", "2025-01-02T15:00:00Z"));
      set_quote(app, "AAPL", 189.50, 189.52, std::nullopt);
      app.active_symbol = "AAPL";
      app.orders_focused = orders_focused;
      app.positions_table.selected = 0;
      app.orders_table.selected = 0;
      // A marker no command writes. Even a refusal such as "Not connected" would replace it, so an
      // unchanged status shows that no command ran at all.
      app.status = "before";

      EXPECT_FALSE(press(app, c.letter, c.modifiers));
      EXPECT_EQ(broker->calls(), std::vector<BrokerCall>{});
      EXPECT_EQ(app.status, "before");
      EXPECT_EQ(app.mode, InputMode::Normal);
      // Covers Ctrl+D in particular, which would drop the connection if it were read as a plain d.
      EXPECT_TRUE(tui::is_connected(app));
      EXPECT_EQ(app.positions_table.selected, 0u);
      EXPECT_EQ(app.orders_table.selected, 0u);
    }
  }
}

// Each of these keys has a visible effect when pressed alone: the arrows select a row, Tab moves
// the focus and Esc opens the config editor. The three checks below watch for one effect each.
TEST(Chords, NamedKeysWithCtrlOrAltDoNothing) {
  for (const KeyCode code : {KeyCode(Key::Up), KeyCode(Key::Down), KeyCode(Key::Tab),
                             KeyCode(Key::Esc)}) {
    for (const Modifiers modifiers : {Modifiers::Control, Modifiers::Alt}) {
      App app = test_app();
      // Two rows, so that an arrow key would have something to select if the modifier were
      // ignored.
      app.state.positions = {position("AAPL", 1.0), position("MSFT", 2.0)};
      press(app, code, modifiers);
      EXPECT_EQ(app.positions_table.selected, std::nullopt);
      EXPECT_FALSE(app.orders_focused);
      EXPECT_EQ(app.mode, InputMode::Normal);
    }
  }
}

// The one way a chord acts: a hotkey bound to it.
TEST(Chords, FireTheHotkeyConfiguredForThem) {
  Config config{.broker = {.base_url = "https://demo.invalid"}};
  // The same chord that does nothing in the test above. The binding is the only relevant
  // difference, so the close call below must come from the hotkey and not from the plain x
  // command.
  config.hotkeys = {HotkeyBinding{.key = "Ctrl+x", .action = "close_position"}};
  App app = test_app(config);
  auto broker = connect(app);
  app.state.positions = {position("AAPL", 100.0)};
  // No row is selected in this test; the symbol to close is available from the active symbol and
  // from the single position.
  app.active_symbol = "AAPL";
  press(app, U'x', Modifiers::Control);
  EXPECT_EQ(broker->call_names(), std::vector<std::string>{"close_position"});
  EXPECT_EQ(app.status, "Closing AAPL");
}

// Ctrl+C, Ctrl+Z and Ctrl+L belong to the loop, in every mode; the same
// letters with Alt, or plain, are the mode's own keys.
TEST(Chords, LoopChordsActInEveryMode) {
  using tui::LoopAction;
  struct Case {
    char32_t letter;
    Modifiers modifiers;
    LoopAction want;
  };
  // Shift and letter case make no difference to a loop chord, so Ctrl+Shift+C still quits. Adding
  // Alt makes it another chord, and the last row must therefore give None even though Ctrl and C
  // are both held.
  const std::vector<Case> cases = {
      {U'c', Modifiers::Control, LoopAction::Quit},
      {U'C', Modifiers::Control | Modifiers::Shift, LoopAction::Quit},
      {U'z', Modifiers::Control, LoopAction::Suspend},
      {U'l', Modifiers::Control, LoopAction::Redraw},
      {U'c', Modifiers::Alt, LoopAction::None},
      {U'c', Modifiers::Control | Modifiers::Alt, LoopAction::None},
  };
  for (const InputMode mode :
       {InputMode::Normal, InputMode::OrderForm, InputMode::AccountPicker, InputMode::ConfigForm}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("mode {} U+{:04X}", static_cast<int>(mode),
                               static_cast<unsigned>(c.letter)));
      App app = test_app();
      auto broker = connect(app);
      app.mode = mode;
      const term::KeyEvent key{.code = KeyCode::character(c.letter), .modifiers = c.modifiers};
      // Goes through dispatch_key and not press, because the loop's chords are decided before the
      // key reaches the handler of the current mode.
      EXPECT_EQ(tui::dispatch_key(app, key), c.want);
      EXPECT_EQ(app.mode, mode);
      EXPECT_FALSE(app.connecting) << "Ctrl+C never connects";
      EXPECT_EQ(app.order_entry.symbol, "") << "nor is it typed";
      EXPECT_EQ(broker->calls(), std::vector<BrokerCall>{});
    }
  }
}

// Below the smallest screen the trader sees only "Terminal too small": no key
// that would act unseen does anything, in any mode; q and the loop's chords
// still work.
TEST(Commands, ATooSmallScreenTakesNoKeyButQuit) {
  using tui::LoopAction;
  Config config{.broker = {.base_url = "https://demo.invalid"}};
  // A one-key order: with a normal screen this binding would buy at once, which makes it the most
  // costly key to let through unseen.
  config.hotkeys = {HotkeyBinding{.key = "Shift+!", .action = "limit_buy", .quantity = 1.0}};
  struct Case {
    const char* name;
    InputMode mode;
    term::KeyEvent key;
    LoopAction want;
  };
  // The first four rows would each act on a screen of normal size, by sending an order, closing a
  // position or opening a form. The last two must get through, or the trader would have no way out
  // of a terminal that is too small.
  const std::vector<Case> cases = {
      {"a hotkey", InputMode::Normal,
       {.code = KeyCode::character(U'!'), .modifiers = Modifiers::Shift}, LoopAction::None},
      {"close or cancel", InputMode::Normal, {.code = KeyCode::character(U'x')}, LoopAction::None},
      {"the order form", InputMode::Normal, {.code = KeyCode::character(U'b')}, LoopAction::None},
      {"Enter in the order form", InputMode::OrderForm, {.code = KeyCode(Key::Enter)},
       LoopAction::None},
      {"q quits", InputMode::Normal, {.code = KeyCode::character(U'q')}, LoopAction::Quit},
      {"Ctrl+C quits", InputMode::OrderForm,
       {.code = KeyCode::character(U'c'), .modifiers = Modifiers::Control}, LoopAction::Quit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app(config);
    auto broker = connect(app);
    // Everything an order needs is in place: a position to close, a quote to price the hotkey's
    // limit order, and a form filled in completely. What holds the keys back is then the screen
    // flag and not a missing value.
    app.state.positions = {position("AAPL", 100.0)};
    set_quote(app, "AAPL", 189.50, 189.52, std::nullopt);
    app.active_symbol = "AAPL";
    app.order_entry.symbol = "AAPL";
    app.order_entry.qty = "1";
    app.order_entry.price = "189.52";
    app.mode = c.mode;
    app.screen_too_small = true;
    EXPECT_EQ(tui::dispatch_key(app, c.key), c.want);
    // Checked for the quitting rows too: quitting is reported through the returned action, and the
    // mode is left as it was.
    EXPECT_EQ(app.mode, c.mode);
    EXPECT_EQ(broker->calls(), std::vector<BrokerCall>{});
  }
}

// Presses d in three states: never connected, connected, and with only an attempt under way. Each
// one has its own outcome, and the first must not claim a disconnect that didn't happen.
TEST(Commands, DisconnectKey) {
  App app = test_app();
  press(app, U'd');
  EXPECT_EQ(app.status, "Not connected");

  auto broker = connect(app);
  app.active_symbol = "AAPL";
  press(app, U'd');
  EXPECT_EQ(app.status, "Disconnected");
  // The App lets go of its handle here, but the test's own pointer keeps the recorder alive, so
  // the recorded calls can still be read below.
  EXPECT_EQ(app.handle, nullptr);
  EXPECT_EQ(app.active_symbol, std::nullopt);
  EXPECT_EQ(broker->call_names(), std::vector<std::string>{"disconnect"});

  // An attempt in progress is abandoned too.
  app.connecting = true;
  // There is no handle at this point, only the connecting flag set by hand, so the key has to
  // react to the flag alone. Without that, it would answer "Not connected" and leave the attempt
  // running.
  press(app, U'd');
  EXPECT_FALSE(app.connecting);
  EXPECT_EQ(app.status, "Disconnected");
}

// The editor must be filled again from its sources each time it opens: the address from the
// config, the user name from the credential store, and no message from an earlier visit.
TEST(Commands, EscOpensAFreshConfigEditor) {
  App app = test_app();
  app.config.broker.base_url = "https://trade.example";
  ASSERT_TRUE(app.credentials->write_secret("username", "alice"));
  ASSERT_TRUE(app.credentials->write_secret("password", "secret"));
  // Stands for a message from the last time the editor was open; it would still be shown if Esc
  // only switched the mode.
  app.config_editor.message = "left over";
  press(app, Key::Esc);
  EXPECT_EQ(app.mode, InputMode::ConfigForm);
  EXPECT_EQ(app.config_editor.base_url, "https://trade.example");
  EXPECT_EQ(app.config_editor.username, "alice");
  EXPECT_EQ(app.config_editor.message, "");
}

TEST(Commands, AccountPickerOpensOnTheCurrentAccount) {
  struct Case {
    std::string name;
    bool connected;
    std::vector<Account> accounts;
    std::optional<std::string> current;
    std::string status;
    std::optional<std::size_t> index;  // absent: the picker stays closed
  };
  const std::vector<Account> three = {account("A-1", "C1", true), account("A-2", "C2", true),
                                      account("A-3", "C3", true)};
  // The refusals come in order: the connection is checked before the account list, so the first
  // row says "Not connected" although it has three accounts.
  const std::vector<Case> cases = {
      {"not connected", false, three, "A-2", "Not connected", std::nullopt},
      {"no accounts", true, {}, std::nullopt, "No accounts available", std::nullopt},
      {"current account found", true, three, "A-2", "", 1},
      {"current account not in the list", true, three, "A-9", "", 0},
      {"no current account keeps the index", true, three, std::nullopt, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    if (c.connected) connect(app);
    app.state.accounts = c.accounts;
    if (c.current) app.state.current_account = account(*c.current, std::nullopt, true);
    // Starts on the last of the three accounts so that each outcome can be told apart: A-2 is
    // found at index 1, the unknown A-9 falls back to 0, and with no current account the 2 stays
    // as it is.
    app.account_picker_index = 2;
    press(app, U'a');
    EXPECT_EQ(app.status, c.status);
    if (c.index) {
      EXPECT_EQ(app.mode, InputMode::AccountPicker);
      EXPECT_EQ(app.account_picker_index, *c.index);
    } else {
      EXPECT_EQ(app.mode, InputMode::Normal);
    }
  }
}

// The form stays closed without a connection, and the message names the key that helps, unlike the
// short "Not connected" of the other commands.
TEST(OrderFormOpening, RefusedWhileDisconnected) {
  App app = test_app();
  press(app, U'b');
  EXPECT_EQ(app.status, "Not connected — press c to connect");
  EXPECT_EQ(app.mode, InputMode::Normal);
}

TEST(OrderFormOpening, TakesTheSelectedRowSymbolAndPrefillsThePrice) {
  struct Case {
    std::string name;
    char32_t key;
    bool orders_focused;
    std::optional<std::size_t> selected;
    std::string symbol;
    std::string price;
  };
  // A buy is priced at the ask and a sell at the bid, since those are the prices each would trade
  // at: 401.0 becomes "401.00" and 400.5 becomes "400.50". TSLA has neither, so both sides use its
  // last price, 180. AAPL has no quote at all and leaves the price empty for the trader to enter.
  const std::vector<Case> cases = {
      {"buy from a position at the ask", U'b', false, 1, "MSFT", "401.00"},
      {"sell from a position at the bid", U's', false, 1, "MSFT", "400.50"},
      {"buy from the selected order (newest first)", U'b', true, 0, "TSLA", "180.00"},
      {"sell with only a last price", U's', true, 0, "TSLA", "180.00"},
      {"no selection falls back to the active symbol", U'b', false, std::nullopt, "AAPL", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    auto broker = connect(app);
    app.state.positions = {position("AAPL", 10), position("MSFT", 5)};
    add_session_order(app, working_order("O1", "AAPL", "2025-03-04T14:00:00Z"));
    // Five minutes later than the other order and therefore row 0, which is why the rows that
    // select order 0 expect TSLA.
    add_session_order(app, working_order("O2", "TSLA", "2025-03-04T14:05:00Z"));
    set_quote(app, "MSFT", 400.5, 401.0, 400.75);
    set_quote(app, "TSLA", std::nullopt, std::nullopt, 180.0);
    app.active_symbol = "AAPL";
    app.orders_focused = c.orders_focused;
    (c.orders_focused ? app.orders_table : app.positions_table).selected = c.selected;
    // A quantity from an earlier order must not carry over into a new one, so opening the form has
    // to clear it.
    app.order_entry.qty = "left over";

    press(app, c.key);
    EXPECT_EQ(app.mode, InputMode::OrderForm);
    EXPECT_EQ(app.order_entry.side, c.key == U'b' ? 0 : 1);
    EXPECT_EQ(app.order_entry.symbol, c.symbol);
    EXPECT_EQ(app.order_entry.price, c.price);
    EXPECT_EQ(app.order_entry.qty, "");
    // With the symbol already filled in, the focus starts on the field after it; the next test has
    // no symbol and expects field 0.
    EXPECT_EQ(app.order_entry.field, 1);
    // The form's symbol first, then the active symbol and the positions'.
    std::vector<std::string> asked{c.symbol};
    // The form's symbol isn't asked for twice. For MSFT the list is MSFT, AAPL; for TSLA, which is
    // neither active nor a position, it is TSLA, AAPL, MSFT.
    for (const char* shown : {"AAPL", "MSFT"}) {
      if (c.symbol != shown) asked.emplace_back(shown);
    }
    // One call carries the whole list, so a separate subscription per symbol would fail this check
    // even with the same symbols.
    EXPECT_EQ(broker->calls(), (std::vector<BrokerCall>{{"subscribe_quotes", asked}}));
  }
}

TEST(OrderFormOpening, WithoutAnySymbolTheFocusStaysOnTheSymbolField) {
  App app = test_app();
  auto broker = connect(app);
  press(app, U's');
  EXPECT_EQ(app.mode, InputMode::OrderForm);
  EXPECT_EQ(app.order_entry.symbol, "");
  EXPECT_EQ(app.order_entry.field, 0);
  EXPECT_EQ(app.order_entry.side, 1);
  // With no symbol in the form, no active symbol and no positions there is nothing to ask for, and
  // an empty subscription must not be sent.
  EXPECT_TRUE(broker->calls().empty());
}

// The broker is given one position and one order to return, while the App itself starts with
// neither. Whatever a test finds in the App was therefore loaded by the r key. Single tests
// replace one result with a failure to see where the refresh stops.
class Refresh : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_ = connect(app_);
    app_.state.accounts = {account("A-1", "DU1", true)};
    app_.state.current_account = app_.state.accounts[0];
    broker_->positions_result = std::vector<Position>{position("AAPL", 10)};
    broker_->orders_result =
        std::vector<Order>{working_order("O1", "AAPL", "2025-03-04T14:00:00Z")};
  }
  App app_ = test_app();
  std::shared_ptr<RecordingBroker> broker_;
};

TEST_F(Refresh, RefusedWhileDisconnected) {
  // A separate App, because SetUp has already connected the one in the fixture.
  App app = test_app();
  press(app, U'r');
  EXPECT_EQ(app.status, "Not connected");
}

TEST_F(Refresh, LoadsPositionsOrdersAndTodaysHistory) {
  press(app_, U'r');
  EXPECT_EQ(app_.status, "Refreshed");
  // The order of the calls is part of the check: the failure tests below rely on positions being
  // fetched before orders, and on the history coming last.
  EXPECT_EQ(broker_->call_names(),
            (std::vector<std::string>{"get_positions", "get_orders", "request_order_history"}));
  ASSERT_EQ(app_.state.positions.size(), 1u);
  EXPECT_EQ(app_.state.positions[0].symbol, "AAPL");
  EXPECT_EQ(app_.session_orders.count("O1"), 1u) << "session orders are brought up to date at once";

  // The history request is the last call recorded; its two arguments are the start and the end of
  // the span as milliseconds in text form.
  const auto history = broker_->calls().back().args;
  const auto from = std::stoll(history[0]), to = std::stoll(history[1]);
  EXPECT_LE(from, to);
  // The limit is 90,000,000 ms, one hour more than a usual day, because a local day on which the
  // clocks go back lasts 25 hours. The check above allows an equal start and end, as happens right
  // at midnight.
  EXPECT_LE(to - from, 25 * 3600 * 1000LL);
}

// Positions and orders are already in by the time the history is asked for, so a failure there
// isn't reported as a failed refresh.
TEST_F(Refresh, HistoryFailureStillRefreshes) {
  broker_->order_history_result = fail(Error::http("busy"));
  press(app_, U'r');
  EXPECT_EQ(app_.status, "Refreshed");
}

// The first failure ends the refresh: its error is what the status shows, and the orders are not
// requested.
TEST_F(Refresh, PositionsFailureStopsBeforeOrders) {
  broker_->positions_result = fail(Error::http("timeout"));
  press(app_, U'r');
  EXPECT_EQ(app_.status, "Refresh error: HTTP error: timeout");
  EXPECT_EQ(broker_->call_names(), std::vector<std::string>{"get_positions"});
  EXPECT_TRUE(app_.state.positions.empty());
}

// Positions are stored as soon as they arrive, not once everything has been loaded, so a later
// failure leaves the new positions in place beside an order list that hasn't changed.
TEST_F(Refresh, OrdersFailureKeepsThePositions) {
  broker_->orders_result = fail(Error::http("500"));
  press(app_, U'r');
  EXPECT_EQ(app_.status, "Refresh error: HTTP error: 500");
  EXPECT_EQ(broker_->call_names(), (std::vector<std::string>{"get_positions", "get_orders"}));
  EXPECT_EQ(app_.state.positions.size(), 1u);
  EXPECT_TRUE(app_.session_orders.empty());
}

TEST_F(Refresh, HandsTheOrdersToTheJournal) {
  const test_support::TempDir dir("qd-refresh");
  auto logger = journal::OrderLogger::start(dir / "orders.db");
  ASSERT_TRUE(logger) << logger.error();
  app_.order_logger.emplace(std::move(*logger));

  press(app_, U'r');
  // The journal has to be finished before the file is read. Shutdown asks it to stop and the wait
  // confirms that it has; counting rows earlier could miss the order. The time limit turns a
  // journal that hangs into a failed test.
  app_.order_logger->shutdown();
  ASSERT_TRUE(app_.order_logger->wait_finished(std::chrono::seconds(10)));

  SQLite::Database db((dir / "orders.db").string());
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM orders").getInt(), 1);
}

// The x key closes a position or cancels an order, depending on which table has the focus. The
// current account set here supplies the "A-1" that the cancel calls carry.
class CloseOrCancel : public ::testing::Test {
 protected:
  void SetUp() override {
    broker_ = connect(app_);
    app_.state.accounts = {account("A-1", "DU1", true)};
    app_.state.current_account = app_.state.accounts[0];
  }
  App app_ = test_app();
  std::shared_ptr<RecordingBroker> broker_;
};

TEST_F(CloseOrCancel, RefusedWhileDisconnected) {
  // The same key leads to two different commands, so the refusal is checked once for each table.
  for (const bool orders_focused : {false, true}) {
    App app = test_app();
    app.orders_focused = orders_focused;
    press(app, U'x');
    EXPECT_EQ(app.status, "Not connected");
  }
}

TEST_F(CloseOrCancel, ClosesTheSelectedPosition) {
  struct Case {
    std::string name;
    Position position;
    std::string status;
    std::vector<BrokerCall> calls;
  };
  // Has both a uid and a position code, so that the first case shows the uid being preferred.
  Position with_uid = position("AAPL", 10);
  with_uid.uid = "uid-1";
  with_uid.positionKey = PositionKey{"1", "code-1"};
  Position by_code = position(std::nullopt, 10);
  by_code.positionKey = PositionKey{"2", "code-2"};
  Position no_id = position("MSFT", -3);
  Position empty_symbol = position("", 5);
  empty_symbol.uid = "uid-4";
  // The id is the uid, or else the position code, or else an empty text; the code also replaces a
  // symbol that is absent. A symbol that is present but empty is refused, and no call goes out
  // even though that position has a uid.
  const std::vector<Case> cases = {
      {"uid and symbol", with_uid, "Closing AAPL", {{"close_position", {"uid-1", "AAPL"}}}},
      {"the position code stands in for both",
       by_code,
       "Closing code-2",
       {{"close_position", {"code-2", "code-2"}}}},
      {"no id at all sends an empty one",
       no_id,
       "Closing MSFT",
       {{"close_position", {"", "MSFT"}}}},
      {"empty symbol", empty_symbol, "No symbol for position", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The broker is shared by all the cases, so its record is emptied first; otherwise each case
    // would also see the calls of those before it.
    broker_->clear_calls();
    // The position under test is in row 1 behind another one, so a handler that ignored the
    // selection and took row 0 would close OTHER and fail.
    app_.state.positions = {position("OTHER", 1), c.position};
    app_.positions_table.selected = 1;
    press(app_, U'x');
    EXPECT_EQ(app_.status, c.status);
    EXPECT_EQ(broker_->calls(), c.calls);
  }
}

TEST_F(CloseOrCancel, PositionRowZeroWithoutSelectionAndErrors) {
  press(app_, U'x');
  EXPECT_EQ(app_.status, "No position selected — use ↑↓ to select");

  app_.state.positions = {position("AAPL", 10)};
  broker_->close_position_result = fail(Error::http("rejected"));
  // Nothing is selected, so the key acts on row 0. The broker refuses, and its error takes the
  // place of the "Closing" message; the call is still recorded, with an empty id because this
  // position has none.
  press(app_, U'x');
  EXPECT_EQ(app_.status, "Close error: HTTP error: rejected");
  EXPECT_EQ(broker_->calls(), (std::vector<BrokerCall>{{"close_position", {"", "AAPL"}}}));
}

TEST_F(CloseOrCancel, CancelsTheSelectedOrder) {
  app_.orders_focused = true;
  press(app_, U'x');
  EXPECT_EQ(app_.status, "No order selected — use ↑↓ to select");

  add_session_order(app_, working_order("C-1", "AAPL", "2025-03-04T14:00:00Z"));
  Order by_id = working_order("ignored", "MSFT", "2025-03-04T14:05:00Z");
  // Without a chain id the plain order id has to be used, which is why the calls below name 77.
  by_id.orderChainId.reset();
  by_id.orderId = "77";
  add_session_order(app_, by_id);

  press(app_, U'x');  // no selection: row 0, the newest
  EXPECT_EQ(app_.status, "Cancelling 77");
  app_.orders_table.selected = 1;
  press(app_, U'x');
  EXPECT_EQ(app_.status, "Cancelling C-1");
  EXPECT_EQ(broker_->calls(), (std::vector<BrokerCall>{{"cancel_order", {"A-1", "77"}},
                                                       {"cancel_order", {"A-1", "C-1"}}}));

  // Set only after the two successful cancels have been checked, because it applies to every later
  // cancel.
  broker_->cancel_order_result = fail(Error::http("too late"));
  press(app_, U'x');
  EXPECT_EQ(app_.status, "Cancel error: HTTP error: too late");
}

TEST_F(CloseOrCancel, RefusesFinalOrdersAndOrdersWithoutId) {
  app_.orders_focused = true;
  // Covers both spellings of a cancelled order. A final order has nothing left to cancel, so the
  // key names the state it is in and sends nothing.
  for (const std::string status :
       {"FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED", "EXPIRED"}) {
    SCOPED_TRACE(status);
    // Leaves one order in the table each time, so row 0, which the key takes without a selection,
    // is the order with the status under test.
    app_.session_orders.clear();
    Order order = working_order("C-1", "AAPL", "2025-03-04T14:00:00Z");
    order.status = status;
    add_session_order(app_, order);
    press(app_, U'x');
    EXPECT_EQ(app_.status, "Order already " + status);
  }

  app_.session_orders.clear();
  Order nameless = working_order("", "AAPL", "2025-03-04T14:00:00Z");
  nameless.orderChainId.reset();
  // Put straight into the map under an empty key, since this order has no id to be filed under.
  app_.session_orders.insert_or_assign("", nameless);
  press(app_, U'x');
  EXPECT_EQ(app_.status, "No order ID");
  // Checked once at the end, and it covers every status in the loop as well as the order without
  // an id.
  EXPECT_TRUE(broker_->calls().empty());
}

// A missing account doesn't block a cancel: the order still goes to the broker, with an empty
// account id.
TEST_F(CloseOrCancel, WithoutCurrentAccountTheAccountIdIsEmpty) {
  app_.state.current_account.reset();
  app_.orders_focused = true;
  add_session_order(app_, working_order("C-1", "AAPL", "2025-03-04T14:00:00Z"));
  press(app_, U'x');
  EXPECT_EQ(broker_->calls(), (std::vector<BrokerCall>{{"cancel_order", {"", "C-1"}}}));
}

}  // namespace
}  // namespace quilldesk::testing

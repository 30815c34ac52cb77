// The hotkey table: which binding a key press fires, the four actions, the
// limit price rule and the refusal on a dead stream.
#include "hotkeys.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug_log.hpp"
#include "debug_log_text.hpp"
#include "keys.hpp"
#include "order_form.hpp"
#include "support/scratch_files.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using term::Key;
using term::KeyCode;
using term::Modifiers;
using tui::App;

// Tests hotkeys layer by layer: key_spec_matches and find_hotkey choose a binding, get_limit_price
// prices it, run_hotkey carries it out, and normal_key decides whether a key press gets that far.
// The HotkeyAction fixture joins an App to a RecordingBroker, so a test can compare what the
// trader reads in the status with what reached the broker. Results set on the broker beforehand
// stand for its errors or its instrument record. Loops that reuse the fixture have to clear the
// recorded calls or the status between cases, while tests that disturb more of the state build
// their own App.
constexpr Modifiers kShift = Modifiers::Shift;
constexpr Modifiers kAlt = Modifiers::Alt;
constexpr Modifiers kCtrl = Modifiers::Control;
constexpr Modifiers kNone = Modifiers::None;

KeyCode ch(char32_t c) { return KeyCode::character(c); }

TEST(HotkeyMatch, KeyAndModifiersWithTheShiftAllowance) {
  struct Case {
    std::string binding;
    KeyCode code;
    Modifiers modifiers;
    bool fires;
  };
  // The allowance works in one direction: a Shift in the binding may be missing from the press,
  // but a Shift in the press must be in the binding, and the other modifiers must agree exactly.
  // So Ctrl+Shift+k fires on Ctrl+k, while Alt+1 does not fire on Alt+Shift+1.
  const std::vector<Case> cases = {
      {"Shift+!", ch(U'!'), kNone, true},  // terminals often drop the flag on shifted characters
      {"Shift+!", ch(U'!'), kShift, true},
      {"Shift+!", ch(U'!'), kAlt, false},
      {"!", ch(U'!'), kShift, false},  // a binding without Shift does not take a reported Shift
      {"1", ch(U'1'), kAlt, false},
      {"Alt+1", ch(U'1'), kAlt, true},
      {"Alt+1", ch(U'1'), kNone, false},
      {"Alt+1", ch(U'1'), kAlt | kShift, false},
      {"Ctrl+Shift+k", ch(U'k'), kCtrl, true},
      {"Shift+C", ch(U'C'), kNone, true},
      {"Shift+C", ch(U'c'), kShift, false},  // characters compared exactly
      {"Hyper+z", ch(U'z'), kNone, true},    // unknown modifier names are ignored
      {"Space", ch(U' '), kNone, true},
      {"Enter", Key::Enter, kNone, true},
      {"Alt+Left", Key::Left, kAlt, true},
      {"Left", Key::Right, kNone, false},
      {"F5", KeyCode::function(5), kNone, false},  // names no key: never fires
      {"Ctrl+", ch(U'+'), kCtrl, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binding + " vs " + term::to_string(term::KeyEvent{c.code, c.modifiers}));
    // The binding goes through parse_key_spec as it would be written in the configuration, so a
    // case covers parsing and matching together.
    EXPECT_EQ(tui::key_spec_matches(config::parse_key_spec(c.binding), c.code, c.modifiers),
              c.fires);
  }
}

TEST(HotkeyMatch, FirstMatchInFileOrderWins) {
  Config config;
  // A bare '!' matches all three entries, the first and third through the Shift allowance and the
  // second exactly. Position decides, not closeness: the exact match does not overtake the earlier
  // one.
  config.hotkeys = {{"Shift+!", "limit_sell", 5.0, std::nullopt},
                    {"!", "limit_buy", 1.0, std::nullopt},
                    {"Shift+!", "close_half", std::nullopt, std::nullopt}};
  const HotkeyBinding* found = tui::find_hotkey(config, ch(U'!'), kNone);
  ASSERT_NE(found, nullptr);
  // Compares addresses, since the result points into config.hotkeys itself; it is valid only as
  // long as that vector is not changed.
  EXPECT_EQ(found, &config.hotkeys[0]);
  EXPECT_EQ(tui::find_hotkey(config, ch(U'?'), kNone), nullptr);
}

TEST(LimitPrice, SidePriceThenLastPlusOffset) {
  struct Case {
    std::string name;
    std::optional<PriceQuote> quote;
    bool use_ask;
    std::optional<double> offset;
    std::optional<double> want;
  };
  // An empty side falls back to the last price and not to the opposite side: with bid 10.00, no
  // ask and no last, a price from the ask does not exist, even with an offset. The offset is added
  // to whichever price was found, as in 9.80 + 0.05 = 9.85.
  const std::vector<Case> cases = {
      {"ask", PriceQuote{"AAPL", 10.0, 10.1, 10.05, std::nullopt}, true, std::nullopt, 10.1},
      {"bid", PriceQuote{"AAPL", 10.0, 10.1, 10.05, std::nullopt}, false, std::nullopt, 10.0},
      {"bid plus offset raises a sell", PriceQuote{"AAPL", 10.0, 10.1, 10.05, std::nullopt}, false,
       0.05, 10.05},
      {"negative offset", PriceQuote{"AAPL", 10.0, 10.1, 10.05, std::nullopt}, true, -0.1, 10.0},
      {"no ask: last", PriceQuote{"AAPL", 10.0, std::nullopt, 9.8, std::nullopt}, true,
       std::nullopt, 9.8},
      {"no bid: last plus offset", PriceQuote{"AAPL", std::nullopt, 10.1, 9.8, std::nullopt}, false,
       0.05, 9.85},
      {"neither side nor last", PriceQuote{"AAPL", 10.0, std::nullopt, std::nullopt, std::nullopt},
       true, 0.05, std::nullopt},
      {"no quote", std::nullopt, false, 0.05, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    // Without a quote the map gets no entry for AAPL, which is the last case's condition.
    if (c.quote) app.state.quotes["AAPL"] = *c.quote;
    const auto price = tui::get_limit_price(app, "AAPL", c.use_ask, c.offset);
    // Has to be an ASSERT: it leaves the test before an empty price could be dereferenced below.
    ASSERT_EQ(price.has_value(), c.want.has_value());
    if (c.want) {
      // Allows a few units in the last place, because a binary sum such as 10.1 - 0.1 need not be
      // the exact decimal. The order tests further down demand the exact price.
      EXPECT_DOUBLE_EQ(*price, *c.want);
    }
  }
}

// A connected app with AAPL active and quoted bid 10.00 / ask 10.02.
class HotkeyAction : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object and runs this for each TEST_F, so changes to app_ or
  // broker_ do not reach the next test. They do carry over between the cases of a loop inside one
  // test.
  void SetUp() override {
    broker_ = connect(app_);
    app_.active_symbol = "AAPL";
    set_quote(app_, "AAPL", 10.0, 10.02, 10.01);
  }
  // Skips the key lookup: the key text in the binding plays no part here, only the action,
  // quantity and offset do.
  void run(HotkeyBinding binding) { tui::run_hotkey(app_, binding); }

  App app_ = test_app();
  // The test's own share of the broker, which keeps the recorded calls readable even after
  // app_.handle has been reset.
  std::shared_ptr<RecordingBroker> broker_;
};

TEST_F(HotkeyAction, SendsDayLimitOrdersPricedFromTheQuote) {
  struct Case {
    std::string name;
    HotkeyBinding binding;
    std::vector<Position> positions;
    std::optional<PriceQuote> quote;  // replaces the fixture's
    std::string status;
    OrderRequest sent;
  };
  // A missing quantity means 1, and limit orders pass fractions such as 2.5 on unchanged.
  // close_half works from the position alone and ignores the 7.0 and 1.0 in its binding: 25 / 2 =
  // 12.5 becomes 12, and a short of 5 becomes a buy of 2 at the ask. Prices are rounded after the
  // offset is added: 10.00 + 0.004 goes out as 10.00, and 0.1234 + 0.00003 = 0.12343 as 0.1234.
  const std::vector<Case> cases = {
      {"limit_buy at the ask",
       {"Shift+!", "limit_buy", std::nullopt, std::nullopt},
       {},
       std::nullopt,
       "Buy AAPL ×1 @ 10.02 → ORD-1",
       day_limit("AAPL", OrderSide::Buy, 1, 10.02)},
      {"limit_buy with fractional quantity and offset: the status shows what is sent",
       {"x", "limit_buy", 2.5, -0.01},
       {},
       std::nullopt,
       "Buy AAPL ×2.5 @ 10.01 → ORD-1",
       day_limit("AAPL", OrderSide::Buy, 2.5, 10.01)},
      {"limit_sell at the bid plus offset",
       {"Alt+1", "limit_sell", 1.0, 0.05},
       {},
       PriceQuote{"AAPL", 10.0, 10.02, std::nullopt, std::nullopt},
       "Sell AAPL ×1 @ 10.05 → ORD-1",
       day_limit("AAPL", OrderSide::Sell, 1, 10.05)},
      {"limit_sell from the last price alone",
       {"Alt+1", "limit_sell", 1.0, 0.05},
       {},
       PriceQuote{"AAPL", std::nullopt, std::nullopt, 9.8, std::nullopt},
       "Sell AAPL ×1 @ 9.85 → ORD-1",
       day_limit("AAPL", OrderSide::Sell, 1, 9.85)},
      // Half, rounded down to whole shares: brokers refuse API orders for
      // fractions of a share (25 used to send 12.5 while the status said 12).
      {"close_half of 25 sells 12 at the bid",
       {"Shift+C", "close_half", 7.0, 1.0},
       {position("MSFT", 100), position("AAPL", 25)},
       std::nullopt,
       "Close ½ AAPL ×12 @ 10.00 → ORD-1",
       day_limit("AAPL", OrderSide::Sell, 12, 10.0)},
      {"close_half of 101 sells 50",
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       {position("AAPL", 101)},
       std::nullopt,
       "Close ½ AAPL ×50 @ 10.00 → ORD-1",
       day_limit("AAPL", OrderSide::Sell, 50, 10.0)},
      {"close_half of 3 sells 1",
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       {position("AAPL", 3)},
       std::nullopt,
       "Close ½ AAPL ×1 @ 10.00 → ORD-1",
       day_limit("AAPL", OrderSide::Sell, 1, 10.0)},
      {"close_half of a fractional 2.5 sells 1",
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       {position("AAPL", 2.5)},
       std::nullopt,
       "Close ½ AAPL ×1 @ 10.00 → ORD-1",
       day_limit("AAPL", OrderSide::Sell, 1, 10.0)},
      {"close_half of a short buys at the ask",
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       {position("AAPL", -5)},
       std::nullopt,
       "Close ½ AAPL ×2 @ 10.02 → ORD-1",
       day_limit("AAPL", OrderSide::Buy, 2, 10.02)},
      {"close_half uses the first position of the symbol",
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       {position("AAPL", 10), position("AAPL", 50)},
       std::nullopt,
       "Close ½ AAPL ×5 @ 10.00 → ORD-1",
       day_limit("AAPL", OrderSide::Sell, 5, 10.0)},
      // Quote plus offset carries float noise (10.0 + 0.07 = 10.070000000000000284...
      // and 187.12 + 0.05 = 187.17000000000002): the price goes out on the tick.
      {"an offset price is rounded to the cent",
       {"Alt+1", "limit_sell", 1.0, 0.05},
       {},
       PriceQuote{"AAPL", 187.12, 187.2, std::nullopt, std::nullopt},
       "Sell AAPL ×1 @ 187.17 → ORD-1",
       day_limit("AAPL", OrderSide::Sell, 1, 187.17)},
      {"an offset off the tick is rounded to the nearest cent",
       {"Alt+1", "limit_sell", 1.0, 0.004},
       {},
       std::nullopt,
       "Sell AAPL ×1 @ 10.00 → ORD-1",
       day_limit("AAPL", OrderSide::Sell, 1, 10.0)},
      {"below $1 the tick is 0.0001, and all four decimals are shown",
       {"Shift+!", "limit_buy", 100.0, 0.00003},
       {},
       PriceQuote{"AAPL", 0.1233, 0.1234, std::nullopt, std::nullopt},
       "Buy AAPL ×100 @ 0.1234 → ORD-1",
       day_limit("AAPL", OrderSide::Buy, 100, 0.1234)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the previous case's order, so that the check for exactly one placed order holds in
    // every round.
    broker_->clear_calls();
    app_.state.positions = c.positions;
    // Restores the fixture's quote first, because the case before may have replaced it with one
    // that lacks a side or the last price.
    set_quote(app_, "AAPL", 10.0, 10.02, 10.01);
    if (c.quote) app_.state.quotes["AAPL"] = *c.quote;
    run(c.binding);
    EXPECT_EQ(app_.status, c.status);
    const auto placed = broker_->placed_orders();
    // Stops the test before placed[0] is read if no order was sent.
    ASSERT_EQ(placed.size(), 1u);
    ExpectOrderRequest(placed[0], c.sent);
    // Exactly the decimal shown, not merely close to it.
    EXPECT_EQ(placed[0].limit_price, c.sent.limit_price);
  }
}

TEST_F(HotkeyAction, PricesGoOutOnTheInstrumentsOwnTick) {
  Instrument instrument;
  // With a step of 0.05 the first order's 187.12 + 0.05 = 187.17 goes to 187.15, and the second
  // order's 187.12 to 187.10. The cent rule would have left both as they were.
  instrument.priceIncrement = 0.05;
  broker_->instrument_info_result = instrument;
  set_quote(app_, "AAPL", 187.12, 187.2, std::nullopt);
  run({"Alt+1", "limit_sell", 1.0, 0.05});
  run({"Alt+1", "limit_sell", 1.0, 0.0});
  // The broker answers ORD-1 to both orders, so the id does not tell them apart; the price shows
  // that this is the status of the second.
  EXPECT_EQ(app_.status, "Sell AAPL ×1 @ 187.10 → ORD-1");
  const auto placed = broker_->placed_orders();
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].limit_price, 187.15);
  EXPECT_EQ(placed[1].limit_price, 187.1);
  // The instrument is asked once per symbol and session.
  EXPECT_EQ(broker_->call_names(),
            (std::vector<std::string>{"get_instrument_info", "place_order", "place_order"}));

  // Without an instrument record the price rule decides.
  App app = test_app();
  // A separate app and broker are needed, because the fixture's session already has its record for
  // AAPL and would not ask for it again.
  auto broker = connect(app);
  broker->instrument_info_result = fail(Error::config("No contract found for AAPL"));
  app.active_symbol = "AAPL";
  set_quote(app, "AAPL", 187.12, 187.2, std::nullopt);
  tui::run_hotkey(app, {"Alt+1", "limit_sell", 1.0, 0.05});
  EXPECT_EQ(app.status, "Sell AAPL ×1 @ 187.17 → ORD-1");
}

TEST_F(HotkeyAction, ClosePositionAsksTheBrokerToCloseIt) {
  struct Case {
    std::string name;
    Position position;
    std::string id;
  };
  // Carries a uid and a position code, so this case also proves that the uid comes first. The code
  // is used only when there is no uid, and with neither the id is sent empty; the symbol goes
  // along each time.
  Position by_uid = position("AAPL", 10);
  by_uid.uid = "uid-1";
  by_uid.positionKey = PositionKey{"1", "code-1"};
  Position by_code = position("AAPL", 10);
  by_code.positionKey = PositionKey{"1", "code-1"};
  const std::vector<Case> cases = {{"uid", by_uid, "uid-1"},
                                   {"position code", by_code, "code-1"},
                                   {"neither", position("AAPL", 10), ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    broker_->clear_calls();
    app_.state.positions = {c.position};
    // The quantity of 3 and the offset of 0.5 must have no effect: the call below holds just the
    // id and the symbol.
    run({"Shift+X", "close_position", 3.0, 0.5});
    EXPECT_EQ(app_.status, "Closing AAPL");
    // Compares the complete list of calls, so a lookup of the instrument or an order placed on the
    // side would fail the test too.
    EXPECT_EQ(broker_->calls(), (std::vector<BrokerCall>{{"close_position", {c.id, "AAPL"}}}));
  }
}

TEST_F(HotkeyAction, RefusalsSendNothing) {
  struct Case {
    std::string name;
    // Runs after the app has been made ready to trade, so each case spoils only the condition it
    // is about.
    std::function<void(App&)> setup;
    HotkeyBinding binding;
    std::string status;
  };
  // Would place an order on the untouched app, which makes the spoiled condition the only reason
  // for a refusal.
  const HotkeyBinding buy{"Shift+!", "limit_buy", 1.0, std::nullopt};
  const HotkeyBinding unknown{"F", "flatten", std::nullopt, std::nullopt};
  // The unknown action appears three times to pin the order of the checks: connection first, then
  // active symbol, then the action's name. For close_half, half of a short 1.5 is 0.75, which
  // rounds down to 0 shares and is refused, with the size shown without its sign; a position
  // without a size counts as 0.
  const std::vector<Case> cases = {
      {"not connected", [](App& app) { app.handle.reset(); }, buy, "Not connected"},
      {"unknown action, not connected", [](App& app) { app.handle.reset(); }, unknown,
       "Not connected"},
      {"no active symbol", [](App& app) { app.active_symbol.reset(); }, buy,
       "No active symbol — navigate to a position or order first"},
      {"unknown action, no active symbol", [](App& app) { app.active_symbol.reset(); }, unknown,
       "No active symbol — navigate to a position or order first"},
      {"unknown action", [](App&) {}, unknown, "Unknown hotkey action: flatten"},
      {"buy without quote", [](App& app) { app.state.quotes.clear(); }, buy,
       "No quote for AAPL — press r"},
      {"sell with only an ask",
       [](App& app) { set_quote(app, "AAPL", std::nullopt, 10.02, std::nullopt); },
       {"Alt+1", "limit_sell", 1.0, 0.05},
       "No quote for AAPL — press r"},
      {"buy on a delayed quote", [](App& app) { app.state.quotes["AAPL"].delayed = true; }, buy,
       "Delayed quote for AAPL — hotkeys need live data"},
      {"close_half on a delayed quote",
       [](App& app) {
         // Four shares halve to two, so the size is no reason to refuse and the delayed quote has
         // to be.
         app.state.positions = {position("AAPL", 4)};
         app.state.quotes["AAPL"].delayed = true;
       },
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       "Delayed quote for AAPL — hotkeys need live data"},
      {"close_half without a position",
       [](App&) {},
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       "No open position in AAPL"},
      {"close_half of one share",
       [](App& app) { app.state.positions = {position("AAPL", 1)}; },
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       "Nothing to close: half of 1 share is less than one share"},
      {"close_half of a short 1.5",
       [](App& app) { app.state.positions = {position("AAPL", -1.5)}; },
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       "Nothing to close: half of 1.5 shares is less than one share"},
      {"close_half without a size",
       [](App& app) { app.state.positions = {position("AAPL", std::nullopt)}; },
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       "Nothing to close: half of 0 shares is less than one share"},
      {"close_half without a quote",
       [](App& app) {
         // The position is large enough to halve, which leaves the missing quote as the reason.
         app.state.positions = {position("AAPL", 4)};
         app.state.quotes.clear();
       },
       {"Shift+C", "close_half", std::nullopt, std::nullopt},
       "No quote for AAPL — press r"},
      {"close_position without a position",
       [](App& app) { app.state.positions = {position("MSFT", 4)}; },
       {"Shift+X", "close_position", std::nullopt, std::nullopt},
       "No open position in AAPL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new app for each case, since a setup may drop the connection, the symbol or the quotes
    // that the next case needs.
    App app = test_app();
    auto broker = connect(app);
    app.active_symbol = "AAPL";
    set_quote(app, "AAPL", 10.0, 10.02, 10.01);
    c.setup(app);
    tui::run_hotkey(app, c.binding);
    EXPECT_EQ(app.status, c.status);
    // No call of any kind may be recorded, so a refusal has to come before the instrument is
    // looked up.
    EXPECT_TRUE(broker->calls().empty());
  }
}

TEST_F(HotkeyAction, BrokerErrorsAreShownWithTheActionPrefix) {
  broker_->place_order_result = fail(Error::http("insufficient buying power"));
  broker_->close_position_result = fail(Error::http("no such position"));
  // Both close actions need this position; without it they would be refused before reaching the
  // broker, and its errors would not show.
  app_.state.positions = {position("AAPL", 4)};
  const std::vector<std::pair<HotkeyBinding, std::string>> cases = {
      {{"Shift+!", "limit_buy", 1.0, std::nullopt},
       "Buy error: HTTP error: insufficient buying power"},
      {{"Alt+1", "limit_sell", 1.0, 0.05}, "Sell error: HTTP error: insufficient buying power"},
      {{"Shift+C", "close_half", std::nullopt, std::nullopt},
       "Close ½ error: HTTP error: insufficient buying power"},
      {{"Shift+X", "close_position", std::nullopt, std::nullopt},
       "Close error: HTTP error: no such position"},
  };
  for (const auto& [binding, status] : cases) {
    SCOPED_TRACE(binding.action.text());
    run(binding);
    EXPECT_EQ(app_.status, status);
  }
}

TEST_F(HotkeyAction, DeadStreamRefusesQuotePricedActionsOnly) {
  app_.stream_ended = true;
  app_.state.positions = {position("AAPL", 4)};
  // All three take their price from the quote, and the position of 4 set above leaves close_half
  // something to sell. The ended stream is therefore the only thing that stops them.
  for (const std::string action : {"limit_buy", "limit_sell", "close_half"}) {
    SCOPED_TRACE(action);
    // Emptied so that the message checked below comes from this action and is not left over from
    // the one before.
    app_.status.clear();
    run({"K", action, 1.0, std::nullopt});
    EXPECT_EQ(app_.status, "Stream ended — quotes are stale; reconnect first");
  }
  // Has to stand before close_position runs, which does record a call.
  EXPECT_TRUE(broker_->calls().empty());

  // Sends no price, only the request to close, so stale quotes do not matter and the action still
  // goes through.
  run({"Shift+X", "close_position", std::nullopt, std::nullopt});
  EXPECT_EQ(app_.status, "Closing AAPL");
  EXPECT_EQ(broker_->call_names(), std::vector<std::string>{"close_position"});

  // The order form still opens, priced from the last quote for the trader to review.
  tui::normal_key(app_, ch(U'b'), kNone);
  EXPECT_EQ(app_.mode, tui::InputMode::OrderForm);
  EXPECT_EQ(app_.order_entry.price, "10.02");
}

TEST_F(HotkeyAction, WritesOneDebugLogLinePerBrokerCall) {
  const test_support::TempDir dir("qd-hotkeys");
  const std::filesystem::path log = dir / "debug.log";
  tui::init_debug_log(log.string());
  // Half of 3 is 1.5, rounded down to 1, and closing a short buys at the ask: hence "x1 @ 10.02"
  // for close_half in the expected log.
  app_.state.positions = {position("AAPL", -3)};
  run({"Shift+@", "limit_buy", 2.0, std::nullopt});
  run({"Alt+1", "limit_sell", 1.5, 0.05});
  run({"Shift+C", "close_half", std::nullopt, std::nullopt});
  run({"Shift+X", "close_position", std::nullopt, std::nullopt});
  // Takes away the price, so that the last action is refused before it gets to the broker.
  app_.state.quotes.clear();
  run({"Shift+!", "limit_buy", 1.0, std::nullopt});  // refused: no line
  tui::close_debug_log();

  // The lines follow the order of the actions. The one for close_position has no size or price,
  // because none is sent.
  EXPECT_EQ(testing::read_debug_log(log),
            "hotkey limit_buy AAPL x2 @ 10.02\n"
            "hotkey limit_sell AAPL x1.5 @ 10.05\n"
            "hotkey close_half AAPL x1 @ 10.02\n"
            "hotkey close_position AAPL\n");
}

// Through normal_key: only while connected, and never on the keys the main
// screen claims first.
class HotkeyKeys : public HotkeyAction {};

TEST_F(HotkeyKeys, ExclamationMarkWithOrWithoutShiftBuysOne) {
  // Sets no bindings of its own and relies on the app already having one that buys 1 on '!';
  // changing that default configuration breaks this test.
  for (const Modifiers modifiers : {kNone, kShift}) {
    broker_->clear_calls();
    EXPECT_FALSE(tui::normal_key(app_, ch(U'!'), modifiers));
    const auto placed = broker_->placed_orders();
    ASSERT_EQ(placed.size(), 1u);
    ExpectOrderRequest(placed[0], day_limit("AAPL", OrderSide::Buy, 1, 10.02));
  }
}

TEST_F(HotkeyKeys, PlainDigitBindingIgnoresAlt) {
  // The plain "1" stands first in the list, so it would win if Alt were overlooked. A sell of 3
  // shows that it was passed over and the second binding fired.
  app_.config.hotkeys = {{"1", "limit_buy", 1.0, std::nullopt},
                         {"Alt+1", "limit_sell", 3.0, std::nullopt}};
  tui::normal_key(app_, ch(U'1'), kAlt);
  const auto placed = broker_->placed_orders();
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].side, OrderSide::Sell);
  EXPECT_DOUBLE_EQ(placed[0].quantity, 3.0);
}

TEST_F(HotkeyKeys, MainScreenKeysComeFirst) {
  // With the orders focused, 'x' is the main screen's key for cancelling the selected order. As
  // none is selected, its message in the status proves that this path ran and not the binding.
  app_.orders_focused = true;
  app_.config.hotkeys = {{"x", "limit_buy", 1.0, std::nullopt},
                         {"Tab", "limit_buy", 1.0, std::nullopt}};
  tui::normal_key(app_, ch(U'x'), kNone);
  EXPECT_EQ(app_.status, "No order selected — use ↑↓ to select");
  // Tab moves the focus from the orders back to the positions, so the flag turning false shows
  // that the screen used the key itself.
  tui::normal_key(app_, Key::Tab, kNone);
  EXPECT_FALSE(app_.orders_focused);
  EXPECT_TRUE(broker_->placed_orders().empty());
}

TEST_F(HotkeyKeys, NothingHappensWhileDisconnected) {
  app_.handle.reset();
  // A marker that has to survive: run_hotkey would have replaced it with "Not connected", so the
  // unchanged text shows that normal_key did not call it.
  app_.status = "Disconnected";
  tui::normal_key(app_, ch(U'!'), kShift);
  EXPECT_EQ(app_.status, "Disconnected");
  EXPECT_TRUE(broker_->calls().empty());
}

}  // namespace
}  // namespace quilldesk::testing

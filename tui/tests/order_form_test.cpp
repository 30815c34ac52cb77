// The order entry form: typing into its fields, options and focus, the price
// that follows the quote, validation, the order it sends, and its drawing.
#include "order_form.hpp"

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "screen_check.hpp"
#include "term/buffer.hpp"
#include "term/buffer_debug.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using term::Color;
using term::Key;
using term::KeyCode;
using term::KeyEvent;
using term::Modifiers;
using tui::App;
using tui::InputMode;
using tui::OrderEntry;

// Spells out the modifiers so that Shift+Tab, Ctrl+U and Alt chords are built in the same way as
// plain keys.
KeyEvent key(KeyCode code, Modifiers modifiers = Modifiers::None) {
  return {.code = code, .modifiers = modifiers};
}
KeyEvent typed(char32_t c) { return key(KeyCode::character(c)); }

// A connected App with the form open on the symbol field, nothing typed.
class OrderForm : public ::testing::Test {
 protected:
  // Sets the mode directly instead of opening the form through open_order_entry, so no symbol or
  // price is pre-filled.
  void SetUp() override {
    broker_ = connect(app_);
    app_.mode = InputMode::OrderForm;
  }

  // Hands the key straight to the form's handler, past the dispatch by mode. A test that begins
  // with the form closed has to open it before pressing keys.
  void press(KeyEvent event) { tui::order_form_key(app_, event); }
  void press(Key named, Modifiers modifiers = Modifiers::None) { press(key(named, modifiers)); }
  void type(std::u32string_view text) {
    for (char32_t c : text) press(typed(c));
  }
  // A reference into the App, so assigning a new OrderEntry resets the whole form, flags included.
  OrderEntry& form() { return app_.order_entry; }

  App app_ = test_app();
  std::shared_ptr<RecordingBroker> broker_;
};

TEST_F(OrderForm, OpensOnTheSelectedPositionAndSendsWhatIsTyped) {
  app_.mode = InputMode::Normal;
  app_.state.positions = {position("AAPL", 10)};
  app_.positions_table.selected = 0;
  // Bid, ask and last, in that order.
  set_quote(app_, "AAPL", 190.20, 190.25, 190.22);
  tui::open_order_entry(app_, OrderSide::Buy);
  EXPECT_EQ(form().symbol, "AAPL");
  // The fields are numbered in Tab order: 0 symbol, 1 quantity, 2 price, 3 side, 4 order type, 5
  // time in force.
  EXPECT_EQ(form().field, 1) << "focus on Qty";
  EXPECT_EQ(form().price, "190.25") << "the ask, for a buy";

  // The letter is dropped, not refused with a message, so the text reads 10.
  type(U"1a0");
  EXPECT_EQ(form().qty, "10");
  press(Key::Enter);
  EXPECT_EQ(form().message, "Sent: ORD-1");
  ASSERT_EQ(broker_->placed_orders().size(), 1u);
  ExpectOrderRequest(broker_->placed_orders()[0], day_limit("AAPL", OrderSide::Buy, 10, 190.25));
  EXPECT_EQ(app_.mode, InputMode::OrderForm) << "stays open for the next order";
  EXPECT_EQ(form().qty, "10");

  // Sending leaves the texts in place, so a second Enter sends a second, identical order.
  press(Key::Enter);
  EXPECT_EQ(broker_->placed_orders().size(), 2u) << "the same order can be sent again";
}

TEST(OrderFormClosed, SellWhileDisconnectedOnlySetsTheStatus) {
  App app = test_app();
  app.order_entry.symbol = "kept";
  tui::open_order_entry(app, OrderSide::Sell);
  EXPECT_EQ(app.status, "Not connected — press c to connect");
  EXPECT_EQ(app.mode, InputMode::Normal);
  // The text put there before the call survives, which shows that the connection is checked before
  // the form is touched.
  EXPECT_EQ(app.order_entry.symbol, "kept");
}

TEST_F(OrderForm, TypingEditsOnlyWhatTheFocusedFieldAccepts) {
  struct Case {
    std::string name;
    int field;
    std::string before;
    std::vector<KeyEvent> keys;
    std::string after;
  };
  // The keys run in sequence on a field that starts with `before`. Non-ASCII letters are in the
  // table because case and Backspace work on whole characters, not bytes: erasing the É of "AÉ"
  // leaves "A", not half a character.
  const KeyEvent backspace = key(Key::Backspace);
  const std::vector<Case> cases = {
      {"symbol letters upper-cased",
       0,
       "",
       {typed(U'm'), typed(U's'), typed(U'f'), typed(U't')},
       "MSFT"},
      {"symbol takes any printable text",
       0,
       "",
       {typed(U' '), typed(U'b'), typed(U'.'), typed(U'1'), typed(U'é')},
       " B.1é"},
      {"control characters are not text",
       0,
       "A",
       {typed(U'\x01'), typed(U'\x7f'), typed(U'\x85')},
       "A"},
      {"backspace removes a whole character", 0, "AÉ", {backspace}, "A"},
      {"backspace on empty text", 0, "", {backspace}, ""},
      {"qty keeps digits and points",
       1,
       "",
       {typed(U'1'), typed(U'a'), typed(U'0'), typed(U' '), typed(U'.'), typed(U'-'), typed(U'5')},
       "10.5"},
      {"price keeps digits and points",
       2,
       "1",
       {typed(U'2'), typed(U','), typed(U'.'), typed(U'e'), typed(U'5')},
       "12.5"},
      {"backspace on the price", 2, "12.5", {backspace, backspace}, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form() = OrderEntry{.field = c.field};
    // Indexed by field number, which works because the three text fields are numbers 0 to 2. The
    // pointers stay valid while keys are pressed, since the keys edit the form in place.
    std::string* texts[] = {&form().symbol, &form().qty, &form().price};
    *texts[c.field] = c.before;
    for (const auto& k : c.keys) press(k);
    EXPECT_EQ(*texts[c.field], c.after);
    // A key must not spill into the other texts. The price can be checked as empty here because no
    // quote has been set that could fill it.
    for (int other = 0; other < 3; ++other) {
      if (other != c.field) {
        EXPECT_EQ(*texts[other], "") << "field " << other;
      }
    }
    EXPECT_EQ(form().side, 0);
    EXPECT_EQ(form().order_type, 0);
    EXPECT_EQ(form().tif, 0);
  }
}

TEST_F(OrderForm, OptionsFlipOnlyOnTheirOwnField) {
  struct Case {
    std::string name;
    int field;
    KeyEvent key;
    int side, order_type, tif;
  };
  const std::vector<Case> cases = {
      {"space flips the side", 3, typed(U' '), 1, 0, 0},
      {"left flips the order type", 4, key(Key::Left), 0, 1, 0},
      {"right flips the time in force", 5, key(Key::Right), 0, 0, 1},
      {"letters do not flip", 3, typed(U'x'), 0, 0, 0},
      {"backspace does not flip", 4, key(Key::Backspace), 0, 0, 0},
      {"left on a text field does nothing", 1, key(Key::Left), 0, 0, 0},
      {"right on the symbol does nothing", 0, key(Key::Right), 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form() = OrderEntry{.field = c.field};
    press(c.key);
    EXPECT_EQ(form().side, c.side);
    EXPECT_EQ(form().order_type, c.order_type);
    EXPECT_EQ(form().tif, c.tif);
    EXPECT_EQ(form().field, c.field);
    // The options have two values, so the same key pressed again restores the start. Comparing the
    // whole form also catches a change to a text or a flag; keys that do nothing pass this too.
    press(c.key);
    EXPECT_EQ(form(), OrderEntry{.field = c.field}) << "a second press flips back";
  }
}

TEST_F(OrderForm, TabAndShiftTabCycleThroughTheSixFields) {
  std::vector<int> forward;
  // Six presses make one full round: the focus wraps from 5 to 0 going forward and from 0 to 5
  // going back.
  for (int i = 0; i < 6; ++i) {
    press(Key::Tab);
    forward.push_back(form().field);
  }
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5, 0}));
  std::vector<int> backward;
  for (int i = 0; i < 6; ++i) {
    press(Key::Tab, Modifiers::Shift);
    backward.push_back(form().field);
  }
  EXPECT_EQ(backward, (std::vector<int>{5, 4, 3, 2, 1, 0}));
  EXPECT_TRUE(broker_->calls().empty()) << "no subscription without a symbol";
}

TEST_F(OrderForm, TabSubscribesTheSymbolAsTypedAndTheOrderGoesTrimmed) {
  // The leading blank belongs to the test: the subscription gets the text as it stands in the
  // field, upper-cased, while the order is trimmed when it is sent.
  type(U" aapl");
  press(Key::Tab);
  EXPECT_EQ(broker_->calls(), (std::vector<BrokerCall>{{"subscribe_quotes", {" AAPL"}}}));
  EXPECT_EQ(form().field, 1);
  // This press leaves the quantity, not the symbol, so the count of calls must not move.
  press(Key::Tab);
  EXPECT_EQ(broker_->calls().size(), 1u) << "only leaving the symbol field subscribes";

  form().qty = "5";
  form().price = "10";
  press(Key::Enter);
  ASSERT_EQ(broker_->placed_orders().size(), 1u);
  EXPECT_EQ(broker_->placed_orders()[0].symbol, "AAPL");
}

TEST_F(OrderForm, ClosingTheFormAsksForTheActiveSymbolsQuotesAgain) {
  app_.active_symbol = "TSLA";
  type(U"msft");
  press(Key::Tab);
  // Esc asks again with TSLA alone, which takes MSFT, the symbol the form needed, out of the
  // subscription.
  press(Key::Esc);
  // The form's symbol first, the active symbol's quotes kept beside it.
  EXPECT_EQ(broker_->calls(), (std::vector<BrokerCall>{{"subscribe_quotes", {"MSFT", "TSLA"}},
                                                       {"subscribe_quotes", {"TSLA"}}}));
}

TEST_F(OrderForm, FailedSubscriptionIsIgnored) {
  broker_->subscribe_quotes_result = fail(Error::http("no quotes"));
  // The focus has to move on even though the subscription fails, and the error shows neither in
  // the form nor on the status line.
  type(U"x");
  press(Key::Tab);
  EXPECT_EQ(form().field, 1);
  EXPECT_EQ(form().message, "");
  EXPECT_EQ(app_.status, "");
}

// The price follows the quote after every key but Enter and Esc, and only
// while the price text is empty.
TEST_F(OrderForm, PriceFollowsTheQuoteUntilOneIsTyped) {
  struct Case {
    std::string name;
    std::function<void(App&)> setup;
    KeyEvent key;
    std::string price;
    InputMode mode;
  };
  const std::vector<Case> cases = {
      {"an ignored key fills the ask for a buy", [](App&) {}, key(Key::Up), "10.05",
       InputMode::OrderForm},
      {"toggling to sell fills the bid", [](App& app) { app.order_entry.field = 3; }, typed(U' '),
       "10.00", InputMode::OrderForm},
      {"a typed price stays on a side toggle",
       [](App& app) {
         // On the side field a space toggles. The price text is not empty, so neither the bid nor
         // the ask may replace it.
         app.order_entry.field = 3;
         app.order_entry.price = "9.5";
       },
       typed(U' '), "9.5", InputMode::OrderForm},
      {"the last price when the side's price is unknown",
       [](App& app) { set_quote(app, "AAPL", 10.0, std::nullopt, 10.02); }, key(Key::Down), "10.02",
       InputMode::OrderForm},
      {"no usable price leaves it empty",
       [](App& app) { set_quote(app, "AAPL", 10.0, std::nullopt, std::nullopt); }, key(Key::Down),
       "", InputMode::OrderForm},
      {"an infinite ask is no price",
       [](App& app) {
         // A side price that is present but not finite gives no price at all. The fall back to the
         // last price, 10.02 here, is for a side price that is missing.
         set_quote(app, "AAPL", 10.0, std::numeric_limits<double>::infinity(), 10.02);
       },
       key(Key::Down), "", InputMode::OrderForm},
      {"the quote is looked up under the symbol as typed",
       [](App& app) { app.order_entry.symbol = "AAPL "; }, key(Key::Down), "",
       InputMode::OrderForm},
      {"erasing the last digit leaves it empty",
       [](App& app) {
         // Erasing the only digit empties the text by the trader's own key, so the quote must not
         // fill it again straight away.
         app.order_entry.field = 2;
         app.order_entry.price = "9";
       },
       key(Key::Backspace), "", InputMode::OrderForm},
      {"esc does not fill", [](App&) {}, key(Key::Esc), "", InputMode::Normal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.mode = InputMode::OrderForm;
    // Cases replace the AAPL quote, so it is set afresh for the next one.
    app_.state.quotes.clear();
    set_quote(app_, "AAPL", 10.0, 10.05, 10.02);
    form() = OrderEntry{.symbol = "AAPL", .field = 1};
    // Runs after the form and quote are reset, so what a case changes is what the key meets. Up
    // and Down do nothing on the quantity field, which makes them plain triggers for the price
    // fill.
    c.setup(app_);
    press(c.key);
    EXPECT_EQ(form().price, c.price);
    EXPECT_EQ(app_.mode, c.mode);
  }
}

// The trader's habit from other programs: open on a row, type the quantity,
// Tab, type the price. The typed price replaces the pre-filled one.
TEST_F(OrderForm, TypedPriceReplacesThePrefilledOne) {
  app_.mode = InputMode::Normal;
  app_.state.positions = {position("AAPL", 100)};
  app_.positions_table.selected = 0;
  set_quote(app_, "AAPL", 189.50, 189.52, std::nullopt);
  tui::open_order_entry(app_, OrderSide::Buy);
  ASSERT_EQ(form().price, "189.52");
  type(U"1");
  press(Key::Tab);
  // The pre-filled price is selected, so the first digit replaces 189.52 and the others are
  // appended: 1, 15, 150.
  type(U"150");
  EXPECT_EQ(form().price, "150");
  press(Key::Enter);
  ASSERT_EQ(broker_->placed_orders().size(), 1u);
  ExpectOrderRequest(broker_->placed_orders()[0], day_limit("AAPL", OrderSide::Buy, 1, 150));
}

// From a buy form opened on AAPL (ask 189.52, pre-filled and selected), the
// focus on the price.
TEST_F(OrderForm, PrefilledPriceEditing) {
  struct Case {
    std::string name;
    std::vector<KeyEvent> keys;
    std::string price;
  };
  const KeyEvent backspace = key(Key::Backspace), ctrl_u = key(KeyCode::character(U'u'), Modifiers::Control);
  // The selection matters for the first key alone. A digit replaces the text, whereas Backspace,
  // an arrow or a price step drops the selection and keeps the text, so what is typed next is
  // appended: 189.52 stepped up to 189.53 and then a 1 gives 189.531.
  const std::vector<Case> cases = {
      {"typing replaces", {typed(U'1'), typed(U'5'), typed(U'0')}, "150"},
      {"a letter replaces nothing", {typed(U'x')}, "189.52"},
      {"backspace edits", {backspace, typed(U'1')}, "189.51"},
      {"an arrow drops the selection", {key(Key::Right), typed(U'5')}, "189.525"},
      {"ctrl+u clears", {ctrl_u}, ""},
      {"a cleared price stays empty", {ctrl_u, key(Key::Tab), typed(U' ')}, ""},
      {"an erased price stays empty",
       {backspace, backspace, backspace, backspace, backspace, backspace, key(Key::Left)},
       ""},
      {"up steps one tick", {key(Key::Up)}, "189.53"},
      {"down steps one tick", {key(Key::Down), key(Key::Down)}, "189.50"},
      {"a stepped price is the trader's", {key(Key::Up), typed(U'1')}, "189.531"},
      {"other chords type nothing", {key(KeyCode::character(U'1'), Modifiers::Alt)}, "189.52"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.mode = InputMode::Normal;
    set_quote(app_, "AAPL", 189.50, 189.52, std::nullopt);
    app_.active_symbol = "AAPL";
    tui::open_order_entry(app_, OrderSide::Buy);
    // The form opens on the quantity, and one Tab reaches the price with its selection intact.
    press(Key::Tab);
    ASSERT_EQ(form().field, 2);
    for (const KeyEvent& k : c.keys) press(k);
    EXPECT_EQ(form().price, c.price);
  }
}

TEST_F(OrderForm, PrefilledSymbolIsReplacedByTyping) {
  app_.mode = InputMode::Normal;
  app_.active_symbol = "AAPL";
  tui::open_order_entry(app_, OrderSide::Sell);
  // Back from the quantity to the symbol, which is selected because it was pre-filled.
  press(Key::Tab, Modifiers::Shift);
  type(U"m");
  EXPECT_EQ(form().symbol, "M");
  // The first letter has dropped the selection, so these are appended to the M.
  type(U"sft");
  EXPECT_EQ(form().symbol, "MSFT");

  form().symbol = "AAPL";
  // Set by hand to get a selected symbol without opening the form again. Backspace then removes
  // one character, where a typed letter would replace the whole text.
  form().symbol_selected = true;
  press(Key::Backspace);
  EXPECT_EQ(form().symbol, "AAP") << "Backspace edits a selected symbol";
  press(key(KeyCode::character(U'u'), Modifiers::Control));
  EXPECT_EQ(form().symbol, "");
  // A chord must not reach the field as its letter.
  press(key(KeyCode::character(U'a'), Modifiers::Control));
  EXPECT_EQ(form().symbol, "") << "Ctrl+A is not an A";
}

TEST_F(OrderForm, UpAndDownStepOneTick) {
  struct Case {
    std::string name;
    std::string price;
    Key key;
    std::optional<double> increment;  // the instrument's tick, when known
    std::string want;
  };
  // From a dollar up the default tick is 0.01, below it 0.0001, and the text shows two or four
  // decimals to match. 1.00 steps down by a cent to 0.9900, while 0.9999 steps up by 0.0001 to
  // 1.00. With a tick of 0.05, 10.02 goes to the next multiple, 10.05, not to 10.07.
  const std::vector<Case> cases = {
      {"a cent from a dollar up", "10", Key::Up, std::nullopt, "10.01"},
      {"below a dollar the tick is finer", "0.50", Key::Down, std::nullopt, "0.4999"},
      {"down across a dollar", "1.00", Key::Down, std::nullopt, "0.9900"},
      {"up to a dollar", "0.9999", Key::Up, std::nullopt, "1.00"},
      {"the instrument's tick", "10.00", Key::Up, 0.05, "10.05"},
      {"off the grid goes to the next tick", "10.02", Key::Up, 0.05, "10.05"},
      {"never down to zero", "0.0001", Key::Down, std::nullopt, "0.0001"},
      {"nothing to step from", "", Key::Up, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the increment of the case before; a case without one must fall back to the default
    // tick.
    app_.state.instruments.clear();
    if (c.increment) {
      Instrument instrument;
      instrument.symbol = "XYZ";
      instrument.priceIncrement = c.increment;
      app_.state.instruments.push_back(instrument);
    }
    // The price is marked as the trader's own, so the step starts from the text given here.
    form() = OrderEntry{.symbol = "XYZ", .price = c.price, .field = 2, .price_typed = true};
    press(c.key);
    EXPECT_EQ(form().price, c.want);
    EXPECT_EQ(form().field, 2) << "the arrows never move the focus here";
  }
}

// The price of a symbol typed in the form fills when its quote arrives,
// between keys; the focus stays where the trader put it.
TEST_F(OrderForm, QuoteArrivingLaterFillsThePriceAndMovesNothing) {
  const auto t0 = std::chrono::system_clock::time_point(std::chrono::hours(500000));
  // Holds the App's clock still, so the result does not depend on when the test runs.
  app_.clock = [t0] { return t0; };
  type(U"nvda");
  press(Key::Tab);
  ASSERT_EQ(form().field, 1);
  ASSERT_EQ(form().price, "");
  set_quote(app_, "NVDA", 120.00, 120.05, std::nullopt);
  // No key is pressed between the quote and this call: the update before a draw fills the price by
  // itself.
  tui::update_before_draw(app_);
  EXPECT_EQ(form().price, "120.05");
  EXPECT_EQ(form().field, 1);

  // A price the trader typed first is kept.
  form() = OrderEntry{.symbol = "MSFT", .price = "400", .field = 1, .price_typed = true};
  set_quote(app_, "MSFT", 410.00, 410.10, std::nullopt);
  tui::update_before_draw(app_);
  EXPECT_EQ(form().price, "400");
  // And so is an empty one the trader cleared.
  form() = OrderEntry{.symbol = "MSFT", .field = 2, .price_typed = true};
  tui::update_before_draw(app_);
  EXPECT_EQ(form().price, "");
}

TEST_F(OrderForm, DelayedOrOldQuotesDoNotPrefill) {
  using std::chrono::seconds;
  struct Case {
    std::string name;
    bool delayed;
    std::optional<seconds> age;
    std::string price;
  };
  // The cases of 4 s and 6 s stand on either side of the 5 s limit. A quote whose age is unknown
  // still fills the price, whereas a delayed one does not, however recent it is.
  const std::vector<Case> cases = {
      {"live and fresh", false, seconds(4), "189.52"},
      {"live, age unknown", false, std::nullopt, "189.52"},
      {"delayed", true, seconds(1), ""},
      {"older than 5 s", false, seconds(6), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.mode = InputMode::Normal;
    set_quote(app_, "AAPL", 189.50, 189.52, std::nullopt);
    app_.state.quotes["AAPL"].delayed = c.delayed;
    // Clears whatever time the helper may have set, so the case without an age really has none.
    app_.state.quotes["AAPL"].changed_at.reset();
    if (c.age) app_.state.quotes["AAPL"].changed_at = app_.now - *c.age;
    app_.active_symbol = "AAPL";
    tui::open_order_entry(app_, OrderSide::Buy);
    EXPECT_EQ(form().price, c.price);
    // A key also triggers the price fill, so the same rule on old and delayed quotes has to hold
    // on that path.
    press(Key::Tab);
    EXPECT_EQ(form().price, c.price) << "nor after a key";
  }
}

TEST_F(OrderForm, EnterNeverFillsThePrice) {
  set_quote(app_, "AAPL", 190.20, 190.25, std::nullopt);
  // A fresh quote is at hand and the price was not typed, so any other ordinary key would fill it.
  // Enter must work with what the form already shows, or an order could go out at a price the
  // trader has not seen.
  form() = OrderEntry{.symbol = "AAPL", .qty = "5"};
  press(Key::Enter);
  EXPECT_EQ(form().message, "Enter valid price");
  EXPECT_EQ(form().price, "");
}

// A price filled from one symbol's quote never goes out with another
// symbol: editing the symbol drops it and fills from the new quote. Quotes:
// A 5.00, AAPL 190.25 and MSFT 410.10 (asks); ZZZ has none.
TEST_F(OrderForm, AutomaticPriceBelongsToItsSymbol) {
  struct Case {
    std::string name;
    std::function<void()> steps;       // from a buy form open on AAPL, qty 5
    std::string price;                 // the price text afterwards
    std::optional<OrderRequest> sent;  // what Enter then sends, if anything
  };
  // Four Backspaces erase "AAPL" letter by letter. On the way the symbol reads "A", which has a
  // quote of its own, so the cases also show that a price of 5.00 does not stick.
  const auto retype_symbol = [this](std::u32string_view symbol) {
    form().field = 0;
    for (int i = 0; i < 4; ++i) press(Key::Backspace);
    type(symbol);
  };
  const std::vector<Case> cases = {
      {"another symbol takes its own quote", [&] { retype_symbol(U"MSFT"); }, "410.10",
       day_limit("MSFT", OrderSide::Buy, 5, 410.10)},
      {"a prefix's quote gives way to the full symbol's",
       [this] {
         // Starts without a price. The first letter already names a symbol with a quote, 5.00, and
         // that must give way to 190.25 once the symbol is complete.
         form() = OrderEntry{.qty = "5"};
         type(U"AAPL");
       },
       "190.25", day_limit("AAPL", OrderSide::Buy, 5, 190.25)},
      {"a symbol without a quote leaves the price empty", [&] { retype_symbol(U"ZZZ"); }, "",
       std::nullopt},
      {"a typed price is kept",
       [&] {
         form().field = 2;
         // Three Backspaces turn 190.25 into 190, and .5 makes it 190.5.
         for (int i = 0; i < 3; ++i) press(Key::Backspace);
         type(U".5");
         retype_symbol(U"MSFT");
       },
       "190.5", day_limit("MSFT", OrderSide::Buy, 5, 190.5)},
      {"an edited automatic price is the trader's",
       [&] {
         form().field = 2;
         // One erased digit is enough to make the price the trader's own: 190.2 then goes out with
         // MSFT in spite of its ask of 410.10.
         press(Key::Backspace);
         retype_symbol(U"MSFT");
       },
       "190.2", day_limit("MSFT", OrderSide::Buy, 5, 190.2)},
      {"a side toggle on the same symbol keeps the price",
       [&] {
         // A sell would take the bid of 190.20 if the price were empty. The filled price belongs
         // to the same symbol, so the toggle leaves 190.25 alone.
         form().field = 3;
         press(typed(U' '));
       },
       "190.25", day_limit("AAPL", OrderSide::Sell, 5, 190.25)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the orders of the case before, so the count of one below is this case's own.
    broker_->clear_calls();
    app_.mode = InputMode::Normal;
    app_.state.quotes.clear();
    set_quote(app_, "A", std::nullopt, 5.00, std::nullopt);
    set_quote(app_, "AAPL", 190.20, 190.25, std::nullopt);
    set_quote(app_, "MSFT", 410.00, 410.10, std::nullopt);
    app_.active_symbol = "AAPL";
    tui::open_order_entry(app_, OrderSide::Buy);
    ASSERT_EQ(form().price, "190.25");
    // Assigned directly, which keeps the focus and the price's automatic state as they were after
    // opening.
    form().qty = "5";
    c.steps();
    EXPECT_EQ(form().price, c.price);
    press(Key::Enter);
    if (c.sent) {
      ASSERT_EQ(broker_->placed_orders().size(), 1u);
      ExpectOrderRequest(broker_->placed_orders()[0], *c.sent);
    } else {
      EXPECT_EQ(form().message, "Enter valid price");
      EXPECT_TRUE(broker_->placed_orders().empty());
    }
  }
}

TEST_F(OrderForm, EscClosesAndKeepsTheTexts) {
  form() = OrderEntry{.symbol = "AAPL", .qty = "5", .price = "1", .message = "Sent: 7", .field = 2};
  // A copy taken before the key. Comparing the whole form covers the focus and the message along
  // with the texts.
  const OrderEntry before = form();
  press(Key::Esc);
  EXPECT_EQ(app_.mode, InputMode::Normal);
  EXPECT_EQ(form(), before);
  // No active symbol was set in this test, so closing has no quotes to ask for again.
  EXPECT_TRUE(broker_->calls().empty());
}

TEST(OrderFormSend, ValidationStopsAtTheFirstProblemAndSendsNothing) {
  struct Case {
    std::string name;
    OrderEntry form;
    std::string message;
    bool disconnected = false;
  };
  // The connection is checked first, then symbol, quantity and price; the row with a blank symbol
  // and a zero quantity shows that the first problem wins. A quantity of 400 nines is beyond the
  // range of a double, and "NaN" would parse as a number in some readers, so both must be refused
  // explicitly.
  const std::vector<Case> cases = {
      {"not connected", {.symbol = "AAPL", .qty = "5", .price = "10"}, "Not connected", true},
      {"blank symbol before a bad quantity", {.symbol = " \t ", .qty = "0"}, "Enter symbol"},
      {"empty quantity", {.symbol = "AAPL", .price = "10"}, "Enter valid quantity"},
      {"zero quantity", {.symbol = "AAPL", .qty = "0", .price = "10"}, "Enter valid quantity"},
      {"a lone point", {.symbol = "AAPL", .qty = ".", .price = "10"}, "Enter valid quantity"},
      {"two points", {.symbol = "AAPL", .qty = "1.2.3", .price = "10"}, "Enter valid quantity"},
      {"too large for a number",
       {.symbol = "AAPL", .qty = std::string(400, '9'), .price = "10"},
       "Enter valid quantity"},
      {"empty price on a limit order", {.symbol = "AAPL", .qty = "5"}, "Enter valid price"},
      {"zero price", {.symbol = "AAPL", .qty = "5", .price = "0.00"}, "Enter valid price"},
      {"price from a quote that is not a number",
       {.symbol = "AAPL", .qty = "5", .price = "NaN"},
       "Enter valid price"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    // Null in the disconnected case, which has no broker to ask; the check for calls below is
    // skipped there.
    auto broker = c.disconnected ? nullptr : connect(app);
    app.mode = InputMode::OrderForm;
    app.order_entry = c.form;
    tui::order_form_key(app, key(Key::Enter));
    EXPECT_EQ(app.order_entry.message, c.message);
    EXPECT_EQ(app.mode, InputMode::OrderForm);
    EXPECT_EQ(app.status, "") << "form messages never reach the status line";
    if (broker) {
      EXPECT_TRUE(broker->calls().empty());
    }
  }
}

TEST_F(OrderForm, SendsExactlyTheOrderOfTheForm) {
  struct Case {
    std::string name;
    OrderEntry form;
    OrderRequest request;
  };
  // Number texts may have blanks around them and may lack digits on one side of the point: " 2.5 "
  // is 2.5, "10." is 10 and ".5" is 0.5. A market order carries no limit price, even when the
  // price field holds text that could not be parsed.
  const std::vector<Case> cases = {
      {"limit buy, day, symbol trimmed and upper-cased",
       {.symbol = "  msft\t", .qty = " 2.5 ", .price = "10."},
       day_limit("MSFT", OrderSide::Buy, 2.5, 10.0)},
      {"market sell, GTC, empty price",
       {.symbol = "AAPL", .qty = ".5", .side = 1, .order_type = 1, .tif = 1},
       OrderRequest{.symbol = "AAPL",
                    .side = OrderSide::Sell,
                    .quantity = 0.5,
                    .order_type = OrderType::Market,
                    .time_in_force = TimeInForce::Gtc}},
      {"market ignores a price text",
       {.symbol = "AAPL", .qty = "3", .price = "oops", .order_type = 1},
       OrderRequest{.symbol = "AAPL",
                    .side = OrderSide::Buy,
                    .quantity = 3,
                    .order_type = OrderType::Market,
                    .time_in_force = TimeInForce::Day}},
      {"limit sell, GTC",
       {.symbol = "é", .qty = "7", .price = "0.01", .side = 1, .tif = 1},
       OrderRequest{.symbol = "É",
                    .side = OrderSide::Sell,
                    .quantity = 7,
                    .order_type = OrderType::Limit,
                    .limit_price = 0.01,
                    .time_in_force = TimeInForce::Gtc}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    broker_->clear_calls();
    form() = c.form;
    press(Key::Enter);
    EXPECT_EQ(form().message, "Sent: ORD-1");
    ASSERT_EQ(broker_->placed_orders().size(), 1u);
    ExpectOrderRequest(broker_->placed_orders()[0], c.request);
    // One call and no other: sending does not subscribe to the symbol or look anything up.
    EXPECT_EQ(broker_->call_names(), std::vector<std::string>{"place_order"});
    // Trimming and upper-casing apply to the request alone; the form is not rewritten.
    EXPECT_EQ(form().symbol, c.form.symbol) << "the texts stay as typed";
  }
}

TEST_F(OrderForm, BrokerReplyOrErrorBecomesTheMessage) {
  struct Case {
    std::string name;
    Result<std::string> result;
    std::string message;
  };
  // A plain reply is shown as it is. From a JSON reply the orderChainId is picked out, so the
  // message reads "order 500003" and not the raw text. An error gets its own prefix in place of
  // "Sent:".
  const std::vector<Case> cases = {
      {"reply text", std::string("Order accepted"), "Sent: Order accepted"},
      {"JSON reply", std::string(R"({"orderChainId":500003,"orderCode":"QD700003"})"),
       "Sent: order 500003"},
      {"broker error", fail(Error::http("HTTP 400 from /orders: rejected")),
       "Error: HTTP error: HTTP 400 from /orders: rejected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    broker_->place_order_result = c.result;
    // Starts with an old message, so the check also shows that it is replaced.
    form() = OrderEntry{.symbol = "AAPL", .qty = "1", .price = "2", .message = "Sent: before"};
    press(Key::Enter);
    EXPECT_EQ(form().message, c.message);
    EXPECT_EQ(app_.status, "");
    EXPECT_EQ(app_.mode, InputMode::OrderForm);
  }
}

TEST_F(OrderForm, StillSendsAfterTheStreamEnded) {
  // A new order does not depend on the stream. The keys that change a working order are refused in
  // the same state.
  app_.stream_ended = true;
  form() = OrderEntry{.symbol = "AAPL", .qty = "1", .price = "2"};
  press(Key::Enter);
  EXPECT_EQ(form().message, "Sent: ORD-1");
}

// The drawing, straight into a buffer the size of the popup's inner area at
// full width (86 columns less the border).
class OrderFormView : public ::testing::Test {
 protected:
  // The popup's 86 columns less one border column on either side.
  static constexpr std::uint16_t kInnerWidth = 84;
  // Row 1 is a blank spacer between the quote and the fields.
  static constexpr std::uint16_t kQuoteRow = 0, kFieldsRow = 2, kOptionsRow = 3, kMessageRow = 4;

  // Six rows are the popup's 8 less its top and bottom border. Drawing without the box lets the
  // tests count rows and columns from 0.
  term::Buffer draw() {
    term::Buffer buffer(term::Rect{0, 0, kInnerWidth, 6});
    tui::render_order_entry(app_, buffer.area(), buffer);
    return buffer;
  }
  // Rows come without trailing blanks, so the expected texts end at the last visible character. A
  // row outside the buffer throws instead of reading past the end.
  std::string row(const term::Buffer& buffer, std::uint16_t y) {
    return screen_lines(buffer).at(y);
  }

  App app_ = test_app();
};

TEST_F(OrderFormView, EmptyFormShowsHintsAndFocusOnTheSymbol) {
  const term::Buffer screen = draw();
  EXPECT_TRUE(ScreenShows(
      screen, {
                  "  type a symbol, then Tab to Qty",
                  "",
                  "  Symbol  ▌   Qty            Price",
                  "  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND",
                  "  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back",
                  "",
              }));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "  type a symbol, then Tab to Qty", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, kFieldsRow, "  Symbol  ", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, kFieldsRow, "▌", {Color::Black, Color::White, true}));
  EXPECT_TRUE(TextStyled(screen, kFieldsRow, "   Qty ", {Color::Gray}));
  // The label texts and the cursor take 10 + 1 + 7 = 18 cells, so the quantity starts at column 18
  // and column 19 lies in its padding. The text is empty, which leaves the colour as the one thing
  // to check.
  EXPECT_EQ(screen.at(19, kFieldsRow).fg, Color::White) << "the padded, unfocused quantity";
  EXPECT_TRUE(TextStyled(screen, kOptionsRow, " BUY ", {Color::Black, Color::Green, true}));
  EXPECT_TRUE(TextStyled(screen, kOptionsRow, " SELL ", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, kOptionsRow, " LIMIT ", {Color::Black, Color::Yellow, true}));
  EXPECT_TRUE(TextStyled(screen, kOptionsRow, " MARKET ", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, kOptionsRow, " DAY ", {Color::Black, Color::Blue, true}));
  EXPECT_TRUE(TextStyled(screen, kOptionsRow, " GTC ", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, kOptionsRow, " SEND ", {Color::Black, Color::Cyan, true}));
  EXPECT_TRUE(TextStyled(screen, kOptionsRow, "|", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, kMessageRow, "  Tab:next field", {Color::Gray}));
}

TEST_F(OrderFormView, QuoteLineShowsTheSymbolsQuoteOrItsAbsence) {
  struct Case {
    std::string name;
    std::optional<PriceQuote> quote;
    std::string line;
  };
  // A missing price drops its label as well, so the line closes up instead of showing a gap.
  const std::vector<Case> cases = {
      {"full quote", PriceQuote{"AAPL", 190.2, 190.25, 190.22, std::nullopt},
       "  AAPL  Bid 190.20  Ask 190.25  Last 190.22"},
      {"only an ask", PriceQuote{"AAPL", std::nullopt, 190.25, std::nullopt, std::nullopt},
       "  AAPL  Ask 190.25"},
      {"no quote", std::nullopt, "  AAPL    no quote yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.state.quotes.clear();
    if (c.quote) app_.state.quotes["AAPL"] = *c.quote;
    app_.order_entry.symbol = "AAPL";
    const term::Buffer screen = draw();
    EXPECT_EQ(row(screen, kQuoteRow), c.line) << term::describe(screen);
    EXPECT_TRUE(TextStyled(screen, kQuoteRow, "AAPL", {Color::Cyan, Color::Reset, true}));
    if (!c.quote) {
      EXPECT_TRUE(TextStyled(screen, kQuoteRow, "  no quote yet", {Color::Gray}));
    }
  }
  app_.state.quotes["AAPL"] = PriceQuote{"AAPL", 190.2, 190.25, 190.22, std::nullopt};
  const term::Buffer screen = draw();
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "Bid ", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "190.20", {Color::Green, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "Ask ", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "190.25", {Color::Red, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "Last ", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "190.22", {Color::White}));
}

TEST_F(OrderFormView, TextFieldsPadUnlessFocused) {
  struct Case {
    std::string name;
    int field;
    std::string symbol;
    std::string line;
    std::string focused;  // the Black-on-White text, if any
  };
  // An unfocused text is padded, the quantity to 8 cells, so the labels after it stay in line. The
  // focused one is drawn at its own length plus the cursor, which pulls the following labels to
  // the left. Padding widens short texts but does not cut long ones.
  const std::vector<Case> cases = {
      {"quantity focused", 1, "AAPL", "  Symbol  AAPL           Qty 10▌   Price 190.25", "10▌"},
      {"price focused", 2, "AAPL", "  Symbol  AAPL           Qty 10         Price 190.25▌",
       "190.25▌"},
      {"focused symbol loses its trailing blanks", 0, "AB  ",
       "  Symbol  AB▌   Qty 10         Price 190.25", "AB▌"},
      {"an option focused", 3, "AAPL", "  Symbol  AAPL           Qty 10         Price 190.25", ""},
      {"a long symbol is not cut", 3, "ABCDEFGHIJKLMN",
       "  Symbol  ABCDEFGHIJKLMN   Qty 10         Price 190.25", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.order_entry =
        OrderEntry{.symbol = c.symbol, .qty = "10", .price = "190.25", .field = c.field};
    const term::Buffer screen = draw();
    EXPECT_EQ(row(screen, kFieldsRow), c.line) << term::describe(screen);
    if (!c.focused.empty()) {
      EXPECT_TRUE(TextStyled(screen, kFieldsRow, c.focused, {Color::Black, Color::White, true}));
    } else {
      // With the focus on an option, no text field shows a cursor.
      EXPECT_EQ(column_of(screen, kFieldsRow, "▌"), -1);
    }
    if (c.field != 1) {
      // The padding is drawn in the same colour as the text, so the match takes in the six blanks
      // after "10".
      EXPECT_TRUE(TextStyled(screen, kFieldsRow, "10      ", {Color::White}));
    }
  }
}

TEST_F(OrderFormView, SelectedPriceIsMarkedAndAnOldQuoteSaysSo) {
  set_quote(app_, "AAPL", 189.50, 189.52, std::nullopt);
  // Past the 5 s after which a quote no longer pre-fills a price, so the quote line has to show
  // its age.
  app_.state.quotes["AAPL"].changed_at = app_.now - std::chrono::seconds(12);
  app_.order_entry = OrderEntry{
      .symbol = "AAPL", .qty = "1", .price = "189.52", .field = 2, .price_selected = true};
  const term::Buffer screen = draw();
  EXPECT_EQ(row(screen, kFieldsRow), "  Symbol  AAPL           Qty 1          Price 189.52▌");
  // The selection colours the text alone; the cursor after it keeps its usual colours, so the two
  // are checked separately.
  EXPECT_TRUE(TextStyled(screen, kFieldsRow, "189.52", {Color::Black, Color::Cyan, true}));
  EXPECT_TRUE(TextStyled(screen, kFieldsRow, "▌", {Color::Black, Color::White, true}));
  EXPECT_EQ(row(screen, kQuoteRow), "  AAPL  Bid 189.50  Ask 189.52   (12 s old)");
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, " (12 s old)", {Color::Yellow}));
}

TEST_F(OrderFormView, ChosenOptionsAreColouredAndTheFocusedGroupBrightens) {
  struct Case {
    std::string name;
    OrderEntry form;
    std::vector<std::pair<std::string, CellStyle>> options;
  };
  const CellStyle gray{Color::Gray}, white{Color::White};
  // A chosen option keeps its own colour whether its group has the focus or not. The focus shows
  // on the option that is not chosen, which turns from gray to white; in the first case that is
  // LIMIT, since the type is on MARKET.
  const std::vector<Case> cases = {
      {"sell, market, GTC; type focused",
       {.side = 1, .order_type = 1, .tif = 1, .field = 4},
       {{" BUY ", gray},
        {" SELL ", {Color::Black, Color::Red, true}},
        {" LIMIT ", white},
        {" MARKET ", {Color::Black, Color::Yellow, true}},
        {" DAY ", gray},
        {" GTC ", {Color::Black, Color::Blue, true}}}},
      {"side focused", {.field = 3}, {{" SELL ", white}, {" MARKET ", gray}, {" GTC ", gray}}},
      {"time in force focused",
       {.field = 5},
       {{" SELL ", gray}, {" MARKET ", gray}, {" GTC ", white}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.order_entry = c.form;
    const term::Buffer screen = draw();
    // The text of the row is the same in all cases, so the choice and the focus can be told by
    // colour alone.
    EXPECT_EQ(row(screen, kOptionsRow),
              "  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND");
    for (const auto& [text, style] : c.options) {
      SCOPED_TRACE(text);
      EXPECT_TRUE(TextStyled(screen, kOptionsRow, text, style));
    }
  }
}

TEST_F(OrderFormView, MessageReplacesTheKeyHelp) {
  // The message and the key help share one row, so the help is gone while a message stands.
  app_.order_entry.message = "Error: HTTP error: rejected";
  const term::Buffer screen = draw();
  EXPECT_EQ(row(screen, kMessageRow), "  Error: HTTP error: rejected");
  EXPECT_TRUE(TextStyled(screen, kMessageRow, "  Error: HTTP error: rejected",
                         {Color::White, Color::Reset, true}));
}

TEST(OrderFormPopup, RowsSitInsideTheOrderEntryBox) {
  App app = test_app();
  app.mode = InputMode::OrderForm;
  app.order_entry.message = "Enter symbol";
  // 90 columns: the box is 86 wide from column 2, 8 high from row 6 of 20.
  const term::Buffer screen = draw_screen(app, 90, 20);
  EXPECT_EQ(column_of(screen, 6, "┌ Order Entry "), 2);
  // The inner area starts one cell inside the border, at column 3 and row 7. Adding the row
  // offsets 0, 2, 3 and 4 gives 7, 9, 10 and 11 for the quote, fields, options and message, and
  // the bottom border falls on row 6 + 8 - 1 = 13.
  EXPECT_EQ(column_of(screen, 7, "  type a symbol, then Tab to Qty"), 3);
  EXPECT_EQ(column_of(screen, 9, "  Symbol  ▌"), 3);
  EXPECT_EQ(column_of(screen, 10, " SEND "), 70);
  EXPECT_EQ(column_of(screen, 11, "  Enter symbol"), 3);
  EXPECT_EQ(column_of(screen, 13, "└────"), 2);
}

}  // namespace
}  // namespace quilldesk::testing

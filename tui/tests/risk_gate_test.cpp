// The risk check where orders leave the terminal: every sending path asks it
// with what App holds when the key is pressed, reducing orders get out under
// every limit, and quotes are stamped when they change, by the App's clock.
#include "risk_gate.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tui.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using namespace std::chrono_literals;
using term::KeyCode;
using term::KeyEvent;
using term::Modifiers;
using tui::App;

KeyEvent press(char32_t c, Modifiers modifiers = Modifiers::None) {
  return KeyEvent{.code = KeyCode::character(c), .modifiers = modifiers};
}

// Goes through dispatch_key, one event after the other, so a key sees the state the previous one
// left: after b opens the order form, 2 is typed into it and Enter submits it.
void keys(App& app, std::initializer_list<KeyEvent> events) {
  for (const KeyEvent& event : events) tui::dispatch_key(app, event);
}

// The calls that send something; opening the form subscribes quotes, which
// does not count.
std::vector<std::string> sending_calls(const RecordingBroker& broker) {
  std::vector<std::string> names = broker.call_names();
  std::erase_if(names, [](const std::string& name) {
    // Both calls count as sending, so the test holds for a closing key whichever of the two it
    // makes.
    return name != "place_order" && name != "close_position";
  });
  return names;
}

// The same text has to reach the trader from either place, the status line for hotkeys and the
// form's own message for the order form.
constexpr const char* kLocked =
    "Blocked: daily loss limit reached — only orders that reduce a position are allowed";

// Each row starts a fresh App holding 4 AAPL with a quote of 10.00 / 10.02, runs one path of keys
// and looks at the message and at what the broker was asked to do. With a long of 4, selling 2,
// half or all of it reduces and must be sent, while a buy of any size adds and is checked.
TEST(RiskGate, EveryOrderPathAsksTheCheckAndReducingOrdersGetOut) {
  struct Path {
    std::string name;
    std::function<void(App&)> run;
    bool in_form;  // the outcome shows in the order form's message
  };
  const Path buy_hotkey{"hotkey buy 2",
                        [](App& app) { keys(app, {press(U'@', Modifiers::Shift)}); }, false};
  const Path sell_hotkey{"hotkey sell 2",
                         [](App& app) { keys(app, {press(U'2', Modifiers::Alt)}); }, false};
  const Path close_half{"hotkey close half",
                        [](App& app) { keys(app, {press(U'C', Modifiers::Shift)}); }, false};
  const Path close_hotkey{"hotkey close",
                          [](App& app) { keys(app, {press(U'X', Modifiers::Shift)}); }, false};
  const Path x_key{"x on the position", [](App& app) { keys(app, {press(U'x')}); }, false};
  const Path form_buy{"form buy 2",
                      [](App& app) {
                        keys(app, {press(U'b'), press(U'2'), KeyEvent{.code = term::Key::Enter}});
                      },
                      true};
  const Path form_sell{"form sell 2",
                       [](App& app) {
                         keys(app, {press(U's'), press(U'2'), KeyEvent{.code = term::Key::Enter}});
                       },
                       true};
  const Path form_market_buy{"form market buy 1",
                             [](App& app) {
                               keys(app, {press(U'b'), press(U'1')});
                               // Set directly in the form's state, after the quantity is typed and
                               // before Enter submits. The order then has no limit price of its
                               // own, so the value check needs the ask.
                               app.order_entry.order_type = 1;  // MARKET
                               keys(app, {KeyEvent{.code = term::Key::Enter}});
                             },
                             true};

  // The path is held by value, so one path can serve several rows under different limits.
  struct Case {
    std::string name;
    RiskConfig limits;
    std::optional<double> open_pl;
    Path path;
    std::optional<std::string> refusal;  // absent: sent
  };
  const RiskConfig one_share{.max_order_quantity = 1.0};
  const RiskConfig loss_100{.daily_loss_limit = 100.0};
  const RiskConfig value_15{.max_order_value = 15.0};
  const std::string too_many = "Blocked: quantity 2 exceeds max_order_quantity 1";
  // Under the value limit of 15, one share at the ask is worth 10.02 and goes out, while the
  // hotkey's two are worth 20.04 and are refused. The loss rows stand on both sides of the limit
  // of 100: -100 locks, -99 does not.
  const std::vector<Case> cases = {
      {"no limits", {}, std::nullopt, buy_hotkey, std::nullopt},
      {"quantity limit", one_share, std::nullopt, buy_hotkey, too_many},
      {"quantity limit", one_share, std::nullopt, form_buy, too_many},
      {"quantity limit", one_share, std::nullopt, sell_hotkey, std::nullopt},
      {"quantity limit", one_share, std::nullopt, form_sell, std::nullopt},
      {"quantity limit", one_share, std::nullopt, close_half, std::nullopt},
      {"quantity limit", one_share, std::nullopt, close_hotkey, std::nullopt},
      {"quantity limit", one_share, std::nullopt, x_key, std::nullopt},
      {"loss lock", loss_100, -100.0, buy_hotkey, kLocked},
      {"loss lock", loss_100, -100.0, form_buy, kLocked},
      {"loss lock", loss_100, -100.0, form_market_buy, kLocked},
      {"loss lock", loss_100, -100.0, sell_hotkey, std::nullopt},
      {"loss lock", loss_100, -100.0, form_sell, std::nullopt},
      {"loss lock", loss_100, -100.0, close_half, std::nullopt},
      {"loss lock", loss_100, -100.0, close_hotkey, std::nullopt},
      {"loss lock", loss_100, -100.0, x_key, std::nullopt},
      {"loss short of the lock", loss_100, -99.0, buy_hotkey, std::nullopt},
      {"value limit, market buy at the ask", value_15, std::nullopt, form_market_buy, std::nullopt},
      {"value limit, hotkey buy at the ask", value_15, std::nullopt, buy_hotkey,
       "Blocked: order value 20.04 exceeds max_order_value 15.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ", " + c.path.name);
    App app = test_app();
    auto broker = connect(app);
    app.config.risk = c.limits;
    app.state.positions = {position("AAPL", 4)};
    // The x key acts on the selected row of the positions table, so the only position has to be
    // selected first.
    app.positions_table.selected = 0;
    app.active_symbol = "AAPL";
    set_quote(app, "AAPL", 10.0, 10.02, 10.01);
    // The metrics are optional and have to exist before openPl can be set. Without a value for
    // open_pl the metrics are there but openPl stays empty.
    app.state.metrics = AccountMetrics{};
    app.state.metrics->openPl = c.open_pl;

    c.path.run(app);
    // A path reports in one place only, so reading the wrong one would miss a refusal.
    const std::string& shown = c.path.in_form ? app.order_entry.message : app.status;
    if (c.refusal) {
      EXPECT_EQ(shown, *c.refusal);
      EXPECT_TRUE(sending_calls(*broker).empty());
    } else {
      EXPECT_FALSE(shown.starts_with("Blocked")) << shown;
      // Exactly one call: this catches a path that sends nothing for a reason other than a
      // "Blocked" message, and one that sends twice.
      EXPECT_EQ(sending_calls(*broker).size(), 1u) << shown;
    }
  }
}

TEST(RiskGate, PositionIsTheSymbolsRowsAddedUp) {
  App app = test_app();
  auto broker = connect(app);
  app.config.risk.max_position_quantity = 20.0;
  app.config.hotkeys = {{"!", "limit_buy", 6.0, std::nullopt},
                        {"%", "limit_buy", 5.0, std::nullopt}};
  app.state.positions = {position("AAPL", 10), position("MSFT", 100), position("AAPL", 5)};
  app.active_symbol = "AAPL";
  set_quote(app, "AAPL", 10.0, 10.02, 10.01);

  keys(app, {press(U'!')});
  EXPECT_EQ(app.status, "Blocked: position would be 21 (max_position_quantity 20)");
  EXPECT_TRUE(broker->placed_orders().empty());
  keys(app, {press(U'%')});
  EXPECT_EQ(app.status, "Buy AAPL ×5 @ 10.02 → ORD-1");
}

// A quote is as old as its last change, by the App's clock: a repeat of the
// same values does not make it younger, a new price does.
TEST(RiskGate, StaleQuoteRefusesHotkeysByTheFakeClock) {
  App app = test_app();
  auto broker = connect(app);
  app.config.risk.max_quote_age_ms = 2000;
  app.active_symbol = "AAPL";
  auto [feed, events] = make_channel<BrokerEvent>();
  app.event_rx.emplace(std::move(events));
  auto clock = std::chrono::system_clock::time_point{} + 1000h;
  // The App asks this lambda for the time, and it reads the local by reference: adding to clock
  // ages the quote without waiting.
  app.clock = [&clock] { return clock; };
  // Sending only queues the event; update_before_draw takes it in and stamps the quote by the
  // App's clock. A key pressed before that would still see the previous quote.
  const auto quote = [&](double ask) {
    ASSERT_TRUE(feed.send(event::PriceUpdate{{.symbol = "AAPL", .bid = 10.0, .ask = ask}}));
    tui::update_before_draw(app);
  };

  quote(10.02);
  // 1500 ms is within the limit of 2000, so the first buy goes out.
  clock += 1500ms;
  keys(app, {press(U'!')});
  EXPECT_EQ(app.status, "Buy AAPL ×1 @ 10.02 → ORD-1");

  // Now 2500 ms after the first stamp. Had the repeated values stamped the quote again, its age
  // would be 0 and the buy would go out.
  clock += 1000ms;
  quote(10.02);  // the same values again
  keys(app, {press(U'!')});
  EXPECT_EQ(app.status, "Quote for AAPL is 2.5 s old — press r");

  app.state.positions = {position("AAPL", 3)};
  keys(app, {press(U'1', Modifiers::Alt)});  // selling part of the long: reducing, old quote or not
  EXPECT_EQ(app.status, "Sell AAPL ×1 @ 10.05 → ORD-1");

  // The ask moves from 10.02 to 10.03, which stamps the quote at the current time, so the same key
  // works again.
  quote(10.03);
  keys(app, {press(U'!')});
  EXPECT_EQ(app.status, "Buy AAPL ×1 @ 10.03 → ORD-1");
  // The order id is ORD-1 each time and cannot tell the orders apart, so the count shows that two
  // buys and the sell went out and the refused buy did not.
  EXPECT_EQ(broker->placed_orders().size(), 3u);
}

Order working_order(std::string id, std::string side, double quantity, std::string status) {
  Order o;
  o.orderChainId = std::move(id);
  o.instrument = "AAPL";
  o.side = std::move(side);
  o.quantity = quantity;
  o.filledQuantity = 0.0;
  o.status = std::move(status);
  return o;
}

// The broker's order list now holds `order`, as an Orders event would leave it.
void broker_shows(App& app, Order order) {
  app.state.orders = OrderList{std::move(order)};
  app.sync_session_orders();
}

// An order sent counts from the moment it goes, before the broker answers,
// and while it works; once final it counts no more. The two sells of 100
// against +100 under the lock, and the two buys of 100 from flat under a
// maximum of 100.
TEST(RiskGate, OrdersInFlightCountUntilFinal) {
  struct Case {
    std::string name;
    RiskConfig limits;
    double held;
    std::string side;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"loss lock, long 100, two sells of 100", {.daily_loss_limit = 100.0}, 100.0, "SELL",
       kLocked},
      {"flat, max_position_quantity 100, two buys of 100", {.max_position_quantity = 100.0}, 0.0,
       "BUY", "Blocked: position would be 200 (max_position_quantity 100)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    auto broker = connect(app);
    app.config.risk = c.limits;
    app.config.hotkeys = {{"!", c.side == "BUY" ? "limit_buy" : "limit_sell", 100.0,
                           std::nullopt}};
    if (c.held != 0.0) app.state.positions = {position("AAPL", c.held)};
    app.active_symbol = "AAPL";
    set_quote(app, "AAPL", 10.0, 10.02, 10.01);
    app.state.metrics = AccountMetrics{.openPl = -100.0};

    keys(app, {press(U'!')});
    ASSERT_EQ(broker->placed_orders().size(), 1u) << app.status;
    keys(app, {press(U'!')});  // the broker has not answered the first
    EXPECT_EQ(app.status, c.refusal);

    broker_shows(app, working_order("7", c.side, 100.0, "WORKING"));
    keys(app, {press(U'!')});  // acknowledged and working: counted once
    EXPECT_EQ(app.status, c.refusal);

    broker_shows(app, working_order("7", c.side, 100.0, "CANCELED"));
    keys(app, {press(U'!')});
    EXPECT_EQ(broker->placed_orders().size(), 2u) << app.status;
  }
}

// The loss lock on IBKR reads TWS's day figures: the account's openPl
// reaches back to earlier days and misses the day's closed losses.
TEST(RiskGate, LossLockOnIbkrReadsTheBrokersDayFigures) {
  struct Case {
    std::string name;
    std::string broker;
    AccountMetrics metrics;
    bool locked;
  };
  const std::vector<Case> cases = {
      {"ibkr: a day's net loss, earlier days' gains open", "ibkr",
       {.openPl = 500.0, .dayClosedPl = -200.0, .dayNetPl = -150.0}, true},
      {"ibkr: an old loss held, the day up", "ibkr",
       {.openPl = -500.0, .dayClosedPl = 0.0, .dayNetPl = 20.0}, false},
      {"ibkr: no net figure, closed plus the day's open", "ibkr",
       {.openPl = 300.0, .dayClosedPl = -120.0, .dayOpenPl = 10.0}, true},
      {"ibkr: no net figure, closed loss short of the limit", "ibkr",
       {.openPl = -300.0, .dayClosedPl = -99.0}, false},
      {"dxtrade: open P&L as before", "dxtrade", {.openPl = -100.0, .dayNetPl = 50.0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    auto broker = connect(app, c.broker);
    app.config.risk = {.daily_loss_limit = 100.0};
    app.active_symbol = "AAPL";
    set_quote(app, "AAPL", 10.0, 10.02, 10.01);
    app.state.metrics = c.metrics;
    EXPECT_EQ(tui::daily_loss_lock_holds(app), c.locked);
    keys(app, {press(U'!')});
    EXPECT_EQ(app.status == kLocked, c.locked) << app.status;
  }
}

}  // namespace
}  // namespace quilldesk::testing

namespace quilldesk::testing {
namespace {

// The form's 10.00 typed over AAPL's 190: refused before the broker hears
// of it; the price corrected, it goes.
TEST(RiskGate, FormPriceFarFromTheQuoteIsRefused) {
  Config config{.broker = {.base_url = "https://demo.invalid"}};
  config.risk.max_price_deviation_pct = 10.0;
  App app = test_app(config);
  auto broker = connect(app);
  set_quote(app, "AAPL", 189.98, 190.02, std::nullopt);
  app.active_symbol = "AAPL";
  keys(app, {press(U'b'), press(U'1'), KeyEvent{.code = term::Key::Tab}, press(U'1'),
             press(U'0'), KeyEvent{.code = term::Key::Enter}});
  EXPECT_EQ(app.order_entry.message, "Blocked: price 10.00 is 94.7% from the quote");
  EXPECT_EQ(sending_calls(*broker), std::vector<std::string>{});

  keys(app, {press(U'u', Modifiers::Control), press(U'1'), press(U'9'), press(U'0'),
             KeyEvent{.code = term::Key::Enter}});
  EXPECT_EQ(sending_calls(*broker), std::vector<std::string>{"place_order"});
}

}  // namespace
}  // namespace quilldesk::testing

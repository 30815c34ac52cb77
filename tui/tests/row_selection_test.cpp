// A table selection stays on the order or position the trader chose while
// rows are added, removed or reordered around it, so the active symbol, and
// with it the hotkeys, never move to a symbol the trader did not pick.
#include "row_selection.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app.hpp"
#include "keys.hpp"
#include "test_app.hpp"
#include "trading/order_view.hpp"

namespace quilldesk::testing {
namespace {

using namespace std::string_literals;
using term::Key;
using term::KeyCode;
using term::Modifiers;
using tui::App;

// The time is ISO text in UTC, which sorts as text in time order; the orders table shows the
// latest on top, so the time decides the row an order lands on.
Order working_order(std::string id, std::string instrument, std::string time) {
  Order o;
  o.orderId = std::move(id);
  o.instrument = std::move(instrument);
  o.status = "WORKING";
  o.side = "BUY";
  o.transactionTime = std::move(time);
  return o;
}

// Follows one selected order through rows arriving above it, then presses a buy hotkey to see
// which symbol the order really goes to, since a wrong active symbol would send a real order for
// the wrong instrument.
TEST(SelectionFollowsItsRow, NewOrderOnTopKeepsTheHotkeyOnTheSelectedOrder) {
  App app = test_app();
  auto broker = connect(app);
  auto channel = make_channel<BrokerEvent>();
  EventSender& feed = channel.first;
  app.event_rx.emplace(std::move(channel.second));
  // All four symbols get a quote, so a hotkey that acts on the wrong one would still send an order
  // and show up by its symbol.
  for (const char* symbol : {"AAPL", "GOOG", "MSFT", "NVDA"})
    set_quote(app, symbol, 99.0, 100.0, std::nullopt);
  // Only queues the order: the table and the selection change in the next update_before_draw, so
  // several arrivals can be handled in one pass.
  auto arrive = [&](Order order) { ASSERT_TRUE(feed.send(event::Orders{"", {std::move(order)}})); };

  arrive(working_order("1", "MSFT", "2025-03-04T14:01:00Z"));
  arrive(working_order("2", "GOOG", "2025-03-04T14:02:00Z"));
  tui::update_before_draw(app);
  tui::normal_key(app, Key::Tab, Modifiers::None);                  // orders: GOOG, MSFT
  tui::normal_key(app, KeyCode::character(U'j'), Modifiers::None);  // the second order
  tui::update_before_draw(app);
  ASSERT_EQ(app.active_symbol, "MSFT"s);

  arrive(working_order("3", "AAPL", "2025-03-04T14:03:00Z"));  // on top: AAPL, GOOG, MSFT
  tui::update_before_draw(app);
  // MSFT was at index 1 and is pushed to 2 by AAPL. An index left at 1 would now mean GOOG, and
  // the hotkey would buy that.
  EXPECT_EQ(app.orders_table.selected, 2u);
  EXPECT_EQ(app.active_symbol, "MSFT"s);
  tui::normal_key(app, KeyCode::character(U'!'), Modifiers::Shift);
  ASSERT_EQ(broker->placed_orders().size(), 1u);
  EXPECT_EQ(broker->placed_orders()[0].symbol, "MSFT");

  // A row chosen by a key and a new order in the same pass: the key's row wins.
  tui::normal_key(app, KeyCode::character(U'k'), Modifiers::None);  // GOOG
  // The k key moved from MSFT at 2 to GOOG at 1, and no update ran in between. NVDA on top then
  // pushes GOOG to 2; following the row remembered from the last update would give MSFT at 3
  // instead.
  arrive(working_order("4", "NVDA", "2025-03-04T14:04:00Z"));
  tui::update_before_draw(app);
  EXPECT_EQ(app.orders_table.selected, 2u);
  EXPECT_EQ(app.active_symbol, "GOOG"s);
}

// Adds a position code, the one thing that tells two rows of the same symbol apart.
Position coded(std::string symbol, std::string code) {
  Position p = position(std::move(symbol), 1);
  p.positionKey = PositionKey{.positionCode = std::move(code)};
  return p;
}

// Positions by symbol, or by code where two rows share a symbol.
TEST(SelectionFollowsItsRow, PositionsOpeningClosingAndMoving) {
  struct Case {
    std::string name;
    std::vector<Position> before;
    std::size_t selected;
    std::vector<Position> after;
    std::optional<std::size_t> want;
    std::optional<std::string> active;
  };
  const auto p = [](const char* symbol) { return position(symbol, 1); };
  const std::vector<Case> cases = {
      {"a position opens above",
       {p("AAPL"), p("MSFT")},
       1,
       {p("TSLA"), p("AAPL"), p("MSFT")},
       2,
       "MSFT"},
      {"a position above closes",
       {p("AAPL"), p("MSFT"), p("TSLA")},
       1,
       {p("MSFT"), p("TSLA")},
       0,
       "MSFT"},
      {"the list is reordered", {p("AAPL"), p("MSFT")}, 0, {p("MSFT"), p("AAPL")}, 1, "AAPL"},
      {"the same symbol twice: the code decides",
       {coded("AAPL", "P1"), coded("AAPL", "P2")},
       1,
       {coded("AAPL", "P0"), coded("AAPL", "P1"), coded("AAPL", "P2")},
       2,
       "AAPL"},
      {"the selected position closes: the index stays",
       {p("AAPL"), p("MSFT"), p("TSLA")},
       1,
       {p("AAPL"), p("TSLA")},
       1,
       "TSLA"},
      {"the selected last row closes: the new last row",
       {p("AAPL"), p("MSFT")},
       1,
       {p("AAPL")},
       0,
       "AAPL"},
      {"every position closes", {p("AAPL"), p("MSFT")}, 1, {}, std::nullopt, "MSFT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    auto broker = connect(app);
    app.state.positions = c.before;
    app.positions_table.selected = c.selected;
    tui::update_before_draw(app);
    broker->clear_calls();

    app.state.positions = c.after;
    tui::update_before_draw(app);
    EXPECT_EQ(app.positions_table.selected, c.want);
    EXPECT_EQ(app.active_symbol, c.active);
    const bool symbol_changed = c.after.empty() ? false : c.active != c.before[c.selected].symbol;
    // Every position's quotes are asked for: a symbol new to the list asks too.
    const bool symbol_added = std::any_of(c.after.begin(), c.after.end(), [&](const Position& a) {
      return std::none_of(c.before.begin(), c.before.end(),
                          [&](const Position& b) { return a.symbol == b.symbol; });
    });
    EXPECT_EQ(broker->calls().size(), symbol_changed || symbol_added ? 1u : 0u)
        << "quotes are subscribed only on a change";
  }
}

// row_of finds each session order where sorted_order_view shows it, ties
// in time and orders without a time included.
TEST(SessionOrderRow, AgreesWithTheSortedView) {
  SessionOrders orders;
  for (auto [id, time] :
       std::vector<std::pair<std::string, std::string>>{{"b", "2025-03-04T14:00:00Z"},
                                                        {"a", "2025-03-04T14:00:00Z"},
                                                        {"c", "2025-03-04T15:00:00Z"},
                                                        {"d", ""},
                                                        {"e", "2025-03-04T13:00:00Z"}}) {
    Order order = working_order(id, "X", time);
    if (time.empty()) order.transactionTime.reset();
    orders.insert_or_assign(id, std::move(order));
  }
  const auto view = sorted_order_view(orders.by_key());
  for (std::size_t row = 0; row < view.size(); ++row) {
    const std::string key = order_key(*view[row]);
    SCOPED_TRACE(key);
    EXPECT_EQ(orders.row_of(key), row);
    EXPECT_EQ(&orders.at(row), view[row]);
  }
  EXPECT_EQ(orders.row_of("missing"), std::nullopt);
}

}  // namespace
}  // namespace quilldesk::testing

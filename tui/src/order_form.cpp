#include "order_form.hpp"

#include <string>
#include <vector>

#include "base/text_format.hpp"
#include "order_view.hpp"

namespace quilldesk::tui {

namespace {

// The symbol of the focused table's selected row, or "" when nothing usable
// is selected.
std::string selected_row_symbol(const App& app) {
  if (app.orders_focused) {
    if (!app.orders_table.selected) return {};
    const auto orders = sorted_orders(app.session_orders);
    const auto row = *app.orders_table.selected;
    return row < orders.size() ? orders[row].instrument.value_or("") : std::string();
  }
  if (!app.positions_table.selected) return {};
  const auto row = *app.positions_table.selected;
  return row < app.state.positions.size() ? app.state.positions[row].symbol.value_or("") : std::string();
}

}  // namespace

void open_order_entry(App& app, OrderSide side) {
  if (!is_connected(app)) {
    app.status = "Not connected — press c to connect";
    return;
  }
  std::string symbol = selected_row_symbol(app);
  if (symbol.empty()) symbol = app.active_symbol.value_or("");

  app.order_entry = OrderEntry{};
  app.order_entry.side = static_cast<int>(side);
  if (!symbol.empty()) {
    app.order_entry.symbol = symbol;
    app.order_entry.field = 1;
    fill_order_price(app);
    const std::vector<std::string> symbols{std::move(symbol)};
    (void)app.handle->subscribe_quotes(symbols);
  }
  app.mode = InputMode::OrderForm;
}

void fill_order_price(App& app) {
  OrderEntry& form = app.order_entry;
  const auto found = app.state.quotes.find(form.symbol);
  if (found == app.state.quotes.end()) return;
  const PriceQuote& quote = found->second;
  const std::optional<double> side_price =
      form.side == static_cast<int>(OrderSide::Buy) ? quote.ask : quote.bid;
  const std::optional<double> price = side_price ? side_price : quote.last;
  if (price) form.price = format_fixed(*price, 2);
}

void order_form_key(App& app, const term::KeyEvent& key) {
  if (key.code == term::Key::Esc) app.mode = InputMode::Normal;
}

}  // namespace quilldesk::tui

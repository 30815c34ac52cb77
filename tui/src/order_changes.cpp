/*
 * Changes a working order's price, quantity or terms, from the + and - keys or from the order
 * form. Both paths go through change_refusal and then send_change, which modifies the order in
 * place where the broker can do that. Otherwise it cancels the old order and parks the new one in
 * App::replacing, the single slot for a pending replacement. follow_replacement, called again as
 * time and order updates go by, watches the session orders and places the new order only once the
 * cancel shows with nothing more filled; every other outcome empties the slot and sends nothing.
 */
#include "order_changes.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app.hpp"
#include "debug_log.hpp"
#include "hotkeys.hpp"
#include "risk_gate.hpp"
#include "screen_format.hpp"
#include "shown_account.hpp"
#include "trading/order_view.hpp"
#include "trading/price_tick.hpp"

namespace quilldesk::tui {

namespace {

// The order form's focus on the quantity (order_form.cpp's field order).
constexpr int kQuantityField = 1;

double filled_of(const Order& order) { return order.filledQuantity.value_or(0.0); }

// The sign of the quantity is dropped and a missing value counts as 0. An order for 10 with 4
// filled leaves 6; a filled quantity above the order's gives 0, not a negative number.
double left_to_fill(const Order& order) {
  return std::max(0.0, std::abs(order.quantity.value_or(0.0)) - filled_of(order));
}

// The side of an order whose side is known (change_refusal checks it).
OrderSide side_of(const Order& order) {
  return order_side(order) == TradeSide::Buy ? OrderSide::Buy : OrderSide::Sell;
}

// How long the order works, as a new order can ask for it: DAY when the
// order does not say; absent for a term the terminal cannot send (IOC,
// GTD, ...), so that a change never quietly turns it into another.
std::optional<TimeInForce> time_in_force(const Order& order) {
  // timeInForce wins over tif when both are set.
  const OptionalText text =
      order.timeInForce ? OptionalText(order.timeInForce) : OptionalText(order.tif);
  if (!text || *text == "DAY") return TimeInForce::Day;
  if (*text == "GTC") return TimeInForce::Gtc;
  return std::nullopt;
}

// Why order `key` cannot be changed now; absent when it can.
std::optional<std::string> change_refusal(const App& app, const Order& order,
                                          const std::string& key) {
  if (key.empty()) return "No order ID";
  if (is_final(order)) {
    return fmt::format("Order {} is {} — only a working order can be changed", key,
                       *order.status);
  }
  if (!order_side(order)) return fmt::format("Order {} has an unknown side — not sent", key);
  if (!time_in_force(order)) {
    // One of the two fields is sure to be set here: time_in_force gives DAY when both are missing,
    // so it is absent only for a text it doesn't accept.
    return fmt::format("Order {} works {} — only DAY and GTC orders can be changed", key,
                       order.timeInForce ? *order.timeInForce : *order.tif);
  }
  if (!of_shown_account(app, order)) {
    return fmt::format("Order {} belongs to account {}, not {} — switch account to change it",
                       key, *order.account, shown_account_name(app));
  }
  if (app.stream_ended) return "Stream ended — orders cannot be changed until you reconnect";
  // App has room for one pending replacement, so a second change would overwrite the first and
  // lose its new order.
  if (app.replacing) return fmt::format("Replacing {} — wait until it is done", app.replacing->key);
  // Written as a negation so that a NaN would be refused as well.
  if (!(left_to_fill(order) > 0.0)) return fmt::format("Order {} has nothing left to fill", key);
  return std::nullopt;
}

// The selected working order of the orders table, copied; the status says
// why when there is none that can be changed.
std::optional<Order> selected_changeable_order(App& app) {
  if (!is_connected(app)) {
    app.status = "Not connected";
    return std::nullopt;
  }
  if (!app.orders_focused) {
    app.status = "+ - e change the selected order — Tab to the orders table";
    return std::nullopt;
  }
  const std::size_t row = app.orders_table.selected.value_or(0);
  if (row >= app.session_orders.size()) {
    app.status = "No order selected — use ↑↓ to select";
    return std::nullopt;
  }
  // A copy, so the caller's order stays the same while broker calls are made with it.
  Order order = app.session_orders.at(row);
  if (auto refusal = change_refusal(app, order, order_key(order))) {
    app.status = std::move(*refusal);
    return std::nullopt;
  }
  return order;
}

// The tick the order's symbol is priced on, as far as the session knows it.
double known_tick(const App& app, const std::string& symbol, double price) {
  // Looks only at ticks already asked for and never calls the broker, unlike instrument_tick. For
  // a symbol not asked yet, or one the broker gave no tick for, price_tick has just the price to
  // go by.
  const auto asked = app.instrument_ticks.find(symbol);
  return price_tick(asked != app.instrument_ticks.end() ? asked->second : std::nullopt, price);
}

std::string price_text(const App& app, const OrderRequest& request) {
  if (!request.limit_price) return "market";
  return tick_price_text(*request.limit_price,
                         known_tick(app, request.symbol, *request.limit_price));
}

// Sends the change of `old` (key `key`) to the values of `request`, whose
// quantity is what is left to fill. Absent once it went to the broker (the
// status says how); otherwise the refusal, and nothing was sent.
std::optional<std::string> send_change(App& app, const Order& old, const std::string& key,
                                       OrderRequest request) {
  const RiskOrder risk{.symbol = request.symbol,
                       .buy = request.side == OrderSide::Buy,
                       .quantity = request.quantity,
                       .limit_price = request.limit_price};
  // The key of the order being changed goes along with the check; place_replacement passes none,
  // since by then the old order is cancelled.
  if (auto refusal = risk_refusal(app, risk, key)) return refusal;
  const std::string account = app.state.current_account_id().value_or("");
  const std::string shown = fmt::format("{} {} ×{} @ {}", order_side_name(request.side), request.symbol,
                                        request.quantity, price_text(app, request));
  if (app.handle->modifies_orders()) {
    // A modification names the order's whole quantity, what has filled
    // included, as the broker counts it.
    OrderRequest whole = request;
    // With 4 of 10 filled and 6 requested this sends 10; a request edited down to 3 sends 7.
    whole.quantity = filled_of(old) + request.quantity;
    debug_log("modify {} to {}", key, shown);
    auto changed = app.handle->modify_order(account, key, whole);
    // A failed modify also returns absent: the refusal text is for changes stopped before the
    // broker was asked, and this error is already in the status.
    app.status = changed ? fmt::format("Changing {}: {}", key, shown)
                         : fmt::format("Change error: {}", changed.error());
    return std::nullopt;
  }
  debug_log("replace {} with {}", key, shown);
  auto cancelled = app.handle->cancel_order(account, key);
  // The slot is still empty here, so a failed cancel leaves the old order alone and no new one can
  // follow.
  if (!cancelled) {
    app.status = fmt::format("Not replaced: cancel of {} failed: {}", key, cancelled.error());
    return std::nullopt;
  }
  // Filled only after the cancel was accepted. filled_before is the baseline that shows whether
  // more filled while the cancel was on its way, and asked_at starts the wait that
  // follow_replacement limits.
  app.replacing = OrderReplacement{.key = key,
                                   .request = std::move(request),
                                   .risk = risk,
                                   .filled_before = filled_of(old),
                                   .asked_at = app.now};
  app.status = fmt::format("Replacing {}", key);
  return std::nullopt;
}

bool is_cancelled(std::string_view status) { return status == "CANCELED" || status == "CANCELLED"; }
bool is_filled(std::string_view status) { return status == "FILLED" || status == "COMPLETED"; }

// The old order is cancelled with nothing more filled: the new one goes.
void place_replacement(App& app, OrderReplacement replacement) {
  const std::string& id = replacement.key;
  // Checked a second time because time has passed since send_change. A refusal now leaves the
  // trader with neither order, which is why the status says that the old one is cancelled.
  if (auto refusal = risk_refusal(app, replacement.risk)) {
    app.status = fmt::format("Not replaced: {} is cancelled; {}", id, *refusal);
    return;
  }
  auto placed = app.handle->place_order(replacement.request);
  if (!placed) {
    app.status =
        fmt::format("Not replaced: {} is cancelled; the new order failed: {}", id, placed.error());
    return;
  }
  note_sent(app, replacement.risk);
  app.status = fmt::format("Replaced {} → {}", id, order_reference(*placed));
}

}  // namespace

// ticks is signed: normal_key passes 1 for + and -1 for -. The new order keeps the side and the
// time in force and asks for the unfilled rest, so 10 shares with 4 filled are repriced as 6.
void reprice_selected_order(App& app, int ticks) {
  const std::optional<Order> order = selected_changeable_order(app);
  if (!order) return;
  const std::string key = order_key(*order);
  if (order->type != "LIMIT") {
    app.status = fmt::format("Order {} is a {} order — + and - move a LIMIT order's price", key,
                             order->type.value_or("?"));
    return;
  }
  if (!order->limitPrice || !std::isfinite(*order->limitPrice)) {
    app.status = fmt::format("Order {} has no limit price to move", key);
    return;
  }
  const std::string symbol(order->instrument.value_or(""));
  // May block on the broker the first time a symbol is priced. It also fills
  // App::instrument_ticks, so the price text that send_change builds uses the same tick.
  const std::optional<double> tick = instrument_tick(app, symbol);
  const std::optional<double> stepped = step_by_ticks(*order->limitPrice, tick, ticks);
  // Absent when the step would reach zero or less, as with one tick down from a price of a single
  // tick.
  if (!stepped) {
    app.status = fmt::format("Order {}: price {} one tick down would not be above zero", key,
                             tick_price_text(*order->limitPrice,
                                             price_tick(tick, *order->limitPrice)));
    return;
  }
  OrderRequest request{.symbol = symbol,
                       .side = side_of(*order),
                       .quantity = left_to_fill(*order),
                       .order_type = OrderType::Limit,
                       .limit_price = *stepped,
                       .stop_price = std::nullopt,
                       .time_in_force = *time_in_force(*order),
                       .position_effect = std::nullopt,
                       .instrument_id = std::nullopt};
  if (auto refusal = send_change(app, *order, key, std::move(request)))
    app.status = std::move(*refusal);
}

// Fills the order form from the order and opens it; nothing is sent until change_from_form gets
// the result. The form holds its choices as indexes: side 0 is buy and 1 sell, type 0 limit and 1
// market, time in force 0 DAY and 1 GTC.
void edit_selected_order(App& app) {
  const std::optional<Order> order = selected_changeable_order(app);
  if (!order) return;
  const std::string key = order_key(*order);
  const bool market = order->type == "MARKET";
  if (!market && order->type != "LIMIT") {
    app.status = fmt::format("Order {} is a {} order — only LIMIT and MARKET orders can be edited",
                             key, order->type.value_or("?"));
    return;
  }
  const std::string symbol(order->instrument.value_or(""));
  OrderEntry form;
  form.symbol = symbol;
  form.side = order_side(*order) == TradeSide::Buy ? 0 : 1;
  // The form shows the unfilled rest, the same meaning send_change gives to the request's
  // quantity.
  form.qty = fmt::format("{}", left_to_fill(*order));
  form.order_type = market ? 1 : 0;
  form.tif = time_in_force(*order) == TimeInForce::Gtc ? 1 : 0;
  if (!market && order->limitPrice) {
    form.price = tick_price_text(*order->limitPrice, known_tick(app, symbol, *order->limitPrice));
  }
  // The order's own price: never replaced from the quote.
  form.price_typed = true;
  form.field = kQuantityField;
  // The key, not the order, is kept: the order may change while the form is open, so
  // change_from_form looks it up afresh.
  form.editing = key;
  app.order_entry = std::move(form);
  app.mode = InputMode::OrderForm;
  // Quotes are a help while editing; the result is ignored, so a failed subscription doesn't stop
  // the edit.
  const std::vector<std::string> symbols{symbol};
  (void)app.handle->subscribe_quotes(symbols);
}

void change_from_form(App& app, const std::string& key, OrderRequest request) {
  OrderEntry& form = app.order_entry;
  // Must come before the lookup below, which needs the key to be present.
  if (!app.session_orders.contains(key)) {
    form.message = fmt::format("Order {} is no longer listed — nothing sent", key);
    return;
  }
  const Order old = *app.session_orders.by_key().at(key);
  // Asked again because the order may have filled, ended or lost its stream since the form opened.
  // Refusals go to the form's message and leave the form open, so the typed values are kept.
  if (auto refusal = change_refusal(app, old, key)) {
    form.message = std::move(*refusal);
    return;
  }
  if (request.symbol != old.instrument || request.side != side_of(old)) {
    form.message = fmt::format("An edit keeps the symbol and side: {} {}",
                               order_side_name(side_of(old)),
                               old.instrument.value_or(""));
    return;
  }
  if (auto refusal = send_change(app, old, key, std::move(request))) {
    form.message = std::move(*refusal);
    return;
  }
  // Reached once the broker was asked, even if it answered with an error; the outcome is then in
  // App::status.
  app.mode = InputMode::Normal;
}

// An empty key matches whichever replacement is pending; any other key must be the one being
// replaced. True means a replacement was dropped. The cancel already sent is not taken back.
bool give_up_replacement(App& app, std::string_view key) {
  if (!app.replacing || (!key.empty() && app.replacing->key != key)) return false;
  debug_log("replacement of {} given up", app.replacing->key);
  app.replacing.reset();
  return true;
}

void follow_replacement(App& app) {
  if (!app.replacing) return;
  // Without a session there is nothing to place the order with, so the replacement is dropped and
  // the status left alone.
  if (!is_connected(app)) {
    app.replacing.reset();
    return;
  }
  const std::string id = app.replacing->key;
  if (app.session_orders.contains(id)) {
    const Order& old = *app.session_orders.by_key().at(id);
    // Looked at before the ended stream and the time limit, so a cancel that has shown still
    // counts when either has happened too.
    if (is_final(old)) {
      OrderReplacement replacement = std::move(*app.replacing);
      // The slot is emptied before anything is placed, so a later call can't place the same order
      // twice, whether or not the placing succeeds.
      app.replacing.reset();
      const std::string status(*old.status);
      // The request was sized when the cancel was sent. With 4 of 10 filled then, it asks for 6;
      // if the cancelled order ends at 5 filled, placing those 6 would make 11, so nothing is
      // sent.
      if (is_cancelled(status) && filled_of(old) <= replacement.filled_before) {
        place_replacement(app, std::move(replacement));
      } else if (is_cancelled(status)) {
        app.status = fmt::format(
            "Not replaced: {} part-filled ({} of {}) before the cancel — nothing new sent", id,
            filled_of(old), std::abs(old.quantity.value_or(0.0)));
      } else if (is_filled(status)) {
        app.status = fmt::format("Not replaced: {} filled before the cancel", id);
      } else {
        app.status = fmt::format("Not replaced: {} ended {} before the cancel", id, status);
      }
      return;
    }
  }
  if (app.stream_ended) {
    app.replacing.reset();
    app.status = fmt::format("Not replaced: the stream ended before the cancel of {} showed", id);
    return;
  }
  // Reached while the old order is still working or not listed. Giving up empties the slot, so a
  // cancel that shows later places nothing.
  if (app.now - app.replacing->asked_at > kReplaceWait) {
    app.replacing.reset();
    app.status = fmt::format(
        "Not replaced: the cancel of {} did not show within {} s — nothing new sent", id,
        kReplaceWait.count());
  }
}

}  // namespace quilldesk::tui

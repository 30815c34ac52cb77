/*
 * Finds orders that have just filled or been rejected and queues one line of text for each in
 * App::pending_alerts. The session orders serve as the memory of what was final before, so
 * collect_order_alerts must run ahead of their merge with state.orders: afterwards each new fill
 * would look old and stay silent.
 */
#include "order_alerts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "screen_format.hpp"
#include "trading/order_view.hpp"

namespace quilldesk::tui {

namespace {

// Cancelled orders raise no alert.
bool alerts_on(std::string_view status) {
  return status == "FILLED" || status == "COMPLETED" || status == "REJECTED";
}

// A whole number of shares without decimals, a fraction as it is.
std::string quantity_text(double quantity) {
  const double shares = std::abs(quantity);
  if (!std::isfinite(shares)) return "?";
  // Below 1e15 a double holds every whole number exactly. So -3.0 reads "3", 0.5 stays "0.5", and
  // infinity or NaN reads "?".
  if (shares == std::trunc(shares) && shares < 1e15) return fmt::format("{}", whole_number(shares));
  return fmt::format("{}", shares);
}

}  // namespace

bool from_this_session(const Order& order, std::string_view session_started) {
  if (session_started.empty()) return false;
  const std::string_view time = order_time_key(order);
  // A plain text comparison, so both times must be in the same sortable form. An order stamped
  // exactly at the session start belongs to the session.
  return time.empty() || time >= session_started;
}

std::string order_alert_text(const Order& order) {
  const std::string_view side_text = order_side_label(order);
  // A filled quantity of 0 counts as missing: a rejected order for 5 shares with 0 filled reads
  // "5", not "0".
  const double quantity = order.filledQuantity && *order.filledQuantity != 0.0
                              ? *order.filledQuantity
                              : order.quantity.value_or(0.0);
  const std::string what = fmt::format("{} {} {}", side_text, quantity_text(quantity),
                                       order.instrument.value_or(std::string("?")));
  if (order.status == "REJECTED") {
    const std::string reason = order.rejectReason && !order.rejectReason->empty()
                                   ? std::string(*order.rejectReason)
                                   : std::string("no reason given");
    return fmt::format("Rejected {}: {}", what, reason);
  }
  return fmt::format("Filled {} @ {}", what, fmt(order.averagePrice));
}

void collect_order_alerts(App& app) {
  std::vector<std::string> alerted;  // a list holding one order twice rings once
  for (const Order& order : app.state.orders) {
    if (!order.status || !alerts_on(*order.status)) continue;
    if (!from_this_session(order, app.session_started)) continue;
    std::string key = order_key(order);
    // An order without a key can't be looked up in the session orders, so it is passed over rather
    // than rung on each run.
    if (key.empty() || std::find(alerted.begin(), alerted.end(), key) != alerted.end()) continue;
    if (const auto row = app.session_orders.row_of(key); row && is_final(app.session_orders.at(*row)))
      continue;  // final when last merged: alerted then, or before the session
    app.pending_alerts.push_back(order_alert_text(order));
    alerted.push_back(std::move(key));
  }
}

}  // namespace quilldesk::tui

// Alerts on this session's orders: one when an order fills or is rejected,
// never for an order that was final already when the session was installed
// (or was final when its account's list first came), and never twice for
// one order.
//
// collect_order_alerts runs over state.orders each time, just before they
// are merged into the session orders (App::sync_session_orders): an order
// that is FILLED, COMPLETED or REJECTED, of this session
// (from_this_session), and not final in the session orders (so not final
// when last merged, nor at the connect, whose orders are merged before the
// session starts) queues its text in App::pending_alerts. The event
// loop hands the queue to the terminal (write_order_alerts), by
// [tui] bell (absent: on) and [tui] notify (absent: off).
//
// Event-loop thread only, as App.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "term/alert.hpp"
#include "term/terminal.hpp"
#include "types/records.hpp"

namespace quilldesk::tui {

// The title of every desktop notification.
inline constexpr std::string_view kAlertTitle = "Quillmark Trader";

// Whether an order is this session's rather than the day's history: its time
// (order_time_key) is not before `session_started`, or it has none. Before
// the session starts (`session_started` empty) no order is.
bool from_this_session(const Order& order, std::string_view session_started);

// "Filled BUY 1 AAPL @ 189.52" (the filled quantity, else the order's, and
// the average fill price, "--" when unknown); "Rejected SELL 5 TSLA: {reason}"
// ("no reason given" without one). A missing side or symbol reads "?".
std::string order_alert_text(const Order& order);

void collect_order_alerts(App& app);

// Writes the queued alerts through the terminal's next draw and empties the
// queue: a bell each unless config.tui.bell is false, and a notification
// each when config.tui.notify is true.
template <typename Backend>
void write_order_alerts(App& app, term::Terminal<Backend>& terminal,
                        term::NotifySequence sequence) {
  for (const std::string& text : app.pending_alerts) {
    if (app.config.tui.bell.value_or(true)) terminal.ring_bell();
    if (app.config.tui.notify.value_or(false)) terminal.notify(sequence, kAlertTitle, text);
  }
  app.pending_alerts.clear();
}

}  // namespace quilldesk::tui

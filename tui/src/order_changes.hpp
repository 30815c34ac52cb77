// Changing a working order from the orders table: `+` / `-` move the
// selected LIMIT order's price one tick up / down (price_tick.hpp, the
// instrument's tick as the hotkeys ask it), `e` opens the order form on the
// order's values and the form's Enter sends the change (change_from_form).
//
// Which orders: the selected row of the orders table, working (not final),
// of a known side, of the account on the screen (an order that names
// another account is refused), and for + / - a LIMIT order with a limit
// price. Each refusal sends nothing and says why on the status line:
//   "Not connected"
//   "+ - e change the selected order — Tab to the orders table"
//   "No order selected — use ↑↓ to select"
//   "No order ID"
//   "Order {id} is {status} — only a working order can be changed"
//   "Order {id} has an unknown side — not sent"
//   "Order {id} belongs to account {a}, not {shown} — switch account to change it"
//   "Order {id} is a {type} order — + and - move a LIMIT order's price"
//   "Order {id} has no limit price to move"
//   "Order {id} is a {type} order — only LIMIT and MARKET orders can be edited"
//   "Replacing {id} — wait until it is done"  (one DXtrade replacement at a time)
//   "Order {id}: price {p} one tick down would not be above zero"
// The form's quantity is what is left to fill; a change keeps the order's
// symbol and side ("An edit keeps the symbol and side: {side} {symbol}").
//
// Every change passes the risk gate (risk_gate.hpp) with its new values,
// in place of the order's old ones, and the account-switch guard.
//
// How a change goes out depends on the broker:
//   - one that changes orders in place (BrokerHandle::modifies_orders,
//     IBKR) gets modify_order with the order's id, its whole quantity (what
//     has filled plus the new quantity left), the new price, type and time
//     in force; the status says "Changing {id}: {side} {symbol} ×{qty} @
//     {price}" (or "Change error: {error}");
//   - otherwise (DXtrade) the change is cancel-then-place. The status says
//     "Replacing {id}" and the cancel is sent; the new order goes out only
//     once the stream shows the old order CANCELED with nothing more filled
//     than when the change was asked (follow_replacement, each loop pass).
//     If the cancel fails, the old order fills (wholly or in part) or ends
//     otherwise first, the stream ends or shows nothing within
//     kReplaceWait, nothing new is sent and the status says why:
//       "Not replaced: cancel of {id} failed: {error}"
//       "Not replaced: {id} filled before the cancel"
//       "Not replaced: {id} part-filled ({f} of {q}) before the cancel — nothing new sent"
//       "Not replaced: {id} ended {status} before the cancel"
//       "Not replaced: the stream ended before the cancel of {id} showed"
//       "Not replaced: the cancel of {id} did not show within 10 s — nothing new sent"
//       "Not replaced: {id} is cancelled; {refusal}"      (the new values, checked again)
//       "Not replaced: {id} is cancelled; the new order failed: {error}"
//     and on success "Replaced {id} → {reply}". A cancel the trader asks
//     for meanwhile (x on the order: "Cancelling {id} — its replacement is
//     given up", or K) gives the replacement up (give_up_replacement).
//
// Event-loop thread only (App belongs to it). Broker calls block the loop
// until the broker answers.
#pragma once

#include <chrono>
#include <string>

#include "broker/broker.hpp"
#include "trading/risk_check.hpp"

namespace quilldesk::tui {

struct App;

// How long a replacement waits for its cancel to show on the stream.
inline constexpr std::chrono::seconds kReplaceWait{10};

// A DXtrade change between its cancel and the new order.
struct OrderReplacement {
  std::string key;         // the old order's session key (its orderChainId)
  OrderRequest request;    // the new order, sent once the cancel shows
  RiskOrder risk;          // how the risk gate sees it
  double filled_before = 0.0;  // the old order's fills when the change was asked
  std::chrono::system_clock::time_point asked_at;
};

// `+` (ticks 1) and `-` (ticks -1) on the main screen.
void reprice_selected_order(App& app, int ticks);

// `e` on the main screen: opens the order form on the selected order's
// symbol, side, quantity left, limit price, type and time in force, titled
// for the change.
void edit_selected_order(App& app);

// The order form's Enter while it edits order `key`: refuses as the form
// does (the text goes to the form's message, the form stays open);
// otherwise sends the change, closes the form and reports on the status
// line.
void change_from_form(App& app, const std::string& key, OrderRequest request);

// One loop pass, after the broker's events are applied: moves a DXtrade
// replacement on when its cancel shows, or gives it up as listed above.
void follow_replacement(App& app);

// A cancel the trader asks for (x on the order being replaced, K) means
// the order must stay gone: the replacement waiting for its cancel is
// given up, sending nothing. `key` empty gives up any; true when one was.
bool give_up_replacement(App& app, std::string_view key = {});

}  // namespace quilldesk::tui

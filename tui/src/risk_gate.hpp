// What App holds, handed to the risk check (risk_check.hpp): every path that
// sends an order (the hotkeys, the order form, the x key on a position) asks
// risk_refusal right before BrokerHandle::place_order or close_position and
// sends nothing when it answers. Cancels ask account_refusal alone.
//
// Before any limit, the account: nothing goes out while an account switch
// waits for the broker's confirmation, or while the handle's account (the
// one the order would go to) differs from the one the screen shows.
//
// The check sees the state as it is when the key is pressed: the net
// position of the order's symbol (all positions with that symbol added up),
// its quote and when that last changed (QuoteEntry::changed_at), the day's
// profit and loss, and App::now.
//
// The day is the New York trading day, the same day the order history
// requests cover (order_range.hpp): the realized part counts the session
// orders whose time is at or after that day's midnight and that reduced a
// position (realized_pnl.hpp: first in, first out over every fill of the
// session and the positions held at the connect). The open part is the current account's openPl (0 when
// unknown). So the daily loss lock lifts when the next day begins, or sooner
// when open P&L recovers.
//
// Event-loop thread only (App belongs to it).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "risk_check.hpp"

namespace quilldesk::tui {

// Absent when `order` may be sent; otherwise the text for the status line
// (or the order form's message).
std::optional<std::string> risk_refusal(const App& app, const RiskOrder& order);

// Absent when the account on the screen is the one an order or cancel
// goes to; otherwise the status text.
std::optional<std::string> account_refusal(const App& app);

// The close of a whole position in `symbol`, as the check sees it.
RiskOrder position_close(std::string symbol, const Position& position);

// The day's realized plus open profit and loss at app.now: the realized P&L
// the session orders keep (session_orders.hpp) of the day's orders, plus the
// account's open P&L.
double day_pnl(const App& app);

// Whether the daily loss lock holds at app.now; for the screen's badge.
bool daily_loss_lock_holds(const App& app);

}  // namespace quilldesk::tui

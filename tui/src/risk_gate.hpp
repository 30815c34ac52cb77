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
// the working orders in it, its quote and when that last changed
// (QuoteEntry::changed_at), the day's profit and loss, and App::now.
//
// Working orders are the session orders of the symbol that are not final
// (what is left of each to fill), and the orders this session sent that the
// order list does not show yet (App::unacknowledged, noted by note_sent
// after every successful send): a second hotkey pressed before the broker
// answers the first sees both.
//
// The day is the New York trading day, the same day the order history
// requests cover (order_range.hpp).
//   - IBKR: the broker's own day figure from the PnL subscription, dayNetPl,
//     else dayClosedPl plus dayOpenPl (0 when absent). TWS counts the day's
//     closed trades and the day's move of what is held; the account's
//     unrealized P&L (openPl) reaches back to earlier days, and the session
//     orders miss what was closed before the connect.
//   - DXtrade: the realized part counts the session orders whose time is at
//     or after that day's midnight and that reduced a position
//     (realized_pnl.hpp: first in, first out over every fill of the session
//     and the positions held at the connect); the open part is the current
//     account's openPl (0 when unknown).
// So the daily loss lock lifts when the next day begins, or sooner when the
// day's figure recovers.
//
// Event-loop thread only (App belongs to it).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "trading/risk_check.hpp"

namespace quilldesk::tui {

// Absent when `order` may be sent; otherwise the text for the status line
// (or the order form's message). A change of a working order names it in
// `replaces` (its session key): the check sees the order's new values in
// place of its old ones, not both.
std::optional<std::string> risk_refusal(const App& app, const RiskOrder& order,
                                        std::string_view replaces = {});

// Absent when the account on the screen is the one an order or cancel
// goes to; otherwise the status text.
std::optional<std::string> account_refusal(const App& app);

// The close of a whole position in `symbol`, as the check sees it.
RiskOrder position_close(std::string symbol, const Position& position);

// The day's profit and loss at app.now, by the rule above.
double day_pnl(const App& app);

// Records an order (or a whole close) just sent, as unacknowledged.
void note_sent(App& app, const RiskOrder& order);
// Drops the unacknowledged orders the order list now shows; called after
// each merge into the session orders.
void forget_acknowledged(App& app);

// Whether the daily loss lock holds at app.now; for the screen's badge.
bool daily_loss_lock_holds(const App& app);

}  // namespace quilldesk::tui

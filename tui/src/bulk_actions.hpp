// K and F on the main screen: cancel every working order, or close every
// position, of the account on the screen, after a yes/no question
// (confirm_prompt.hpp).
//
// K counts the session's working orders of the account (not final, and of
// that account, shown_account.hpp) and asks "Cancel all N working orders of
// {account}? y/n"; F counts the account's positions that are not flat and
// asks "Flatten all N positions of {account} at market? y/n". The answer
// acts on what was counted when the question was asked, never on orders or
// positions that came after it: `y` cancels each of those orders that is
// still working (BrokerHandle::cancel_order, one at a time; no global
// cancel, which on IBKR would also reach orders entered in TWS), or closes
// each of those positions that is still open (close_position, at market:
// the broker's close on DXtrade, a MARKET order on IBKR). A close is always
// allowed by the risk gate, as it reduces; the account-switch guard still
// holds, and an account switched between the question and the answer
// sends nothing. K also gives up a DXtrade replacement waiting for its
// cancel (order_changes.hpp): nothing new goes out after a cancel-all, and
// the order being replaced counts as cancelled without a second cancel.
//
// Texts: "Not connected", "No working orders in {account}", "No open
// positions in {account}", the account guard's refusal, "Nothing
// cancelled" / "Nothing flattened" (declined), "Account changed since the
// question — nothing sent", and the outcome:
//   "Cancel all: {ok} of {n} cancelled" (+ "; the replacement of {id} is given up")
//   "Flatten: {ok} of {n} closing"
// followed, when some did not go, by "; failed: " and one "{what}: {why}"
// per order (its id) or position (its symbol), "; " between them. An order
// that ended or a position that went flat before the answer is not sent
// and counts as failed ("already {status}", "already flat").
//
// Event-loop thread only (App belongs to it). Each broker call blocks the
// loop until it answers (IBKR's cancel until TWS reports it cancelled).
#pragma once

namespace quilldesk::tui {

struct App;

void ask_cancel_all(App& app);  // K
void ask_flatten_all(App& app);  // F

}  // namespace quilldesk::tui

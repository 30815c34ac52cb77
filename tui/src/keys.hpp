// Main-screen keys: navigation, focus, connect/disconnect, the account
// picker, the order form, refresh, close/cancel and the configurable
// hotkeys.
//
// Letter commands (a b c d j k q r s x, and ? for the help overlay) match the
// character alone, whatever the modifiers, so Ctrl+C connects like c. Every other key goes to the
// hotkey table while connected. The connect key asks for the DXtrade login
// first when the store has none (login_prompt.hpp). Outcomes go to App::status; broker calls
// block the loop until they return.
//
// Event-loop thread only.
#pragma once

#include "app.hpp"
#include "term/key_event.hpp"

namespace quilldesk::tui {

// Main-screen keys; true when the program shall quit.
bool normal_key(App& app, term::KeyCode code, term::Modifiers modifiers);

// `r`: positions, then orders (journaled, applied, merged into the session
// orders), then today's order history; "Refreshed", or "Refresh error: {}"
// from the first of the two lists that fails.
void refresh(App& app);

// `x`: closes the focused positions row or cancels the focused orders row
// (row 0 without a selection). The close passes the risk check first
// (risk_gate.hpp), which never refuses a close; a cancel does not.
void close_or_cancel(App& app);

}  // namespace quilldesk::tui

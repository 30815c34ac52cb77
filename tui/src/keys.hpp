// Main-screen keys: navigation, focus, connect/disconnect, the account
// picker, the order form, refresh, close/cancel and the configurable
// hotkeys.
//
// Commands (the arrows, Tab, Esc, the letters a b c d e j k q r s x, K and
// F, ? for the help overlay, and + - for the selected order's price) are
// plain keys, with Shift at most; they come before the hotkey table, so a
// binding on one of them never fires from the main screen. A Ctrl or Alt chord
// only fires a hotkey configured for it (Alt+1 in the default table); any
// other chord does nothing, so Ctrl+X never closes a position and Ctrl+C
// never connects (Ctrl+C, Ctrl+Z and Ctrl+L are the loop's own, run_tui.hpp).
// Every other key goes to the hotkey table while connected. The connect key
// asks for the DXtrade login first when the store has none (login_prompt.hpp).
// Outcomes go to App::status; broker calls block the loop until they return.
//
// Event-loop thread only.
#pragma once

#include "app.hpp"
#include "term/key_event.hpp"

namespace quilldesk::tui {

// True when Control or Alt is held: the press is a chord, not a command or
// a typed character.
bool is_chord(term::Modifiers modifiers);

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

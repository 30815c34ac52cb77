// Main-screen keys: navigation, connect/disconnect, refresh, close/cancel
// and the configurable hotkeys. Event-loop thread only.
#pragma once

#include "app.hpp"
#include "term/key_event.hpp"

namespace quilldesk::tui {

// Main-screen keys; true when the program shall quit.
bool normal_key(App& app, term::KeyCode code, term::Modifiers modifiers);

}  // namespace quilldesk::tui

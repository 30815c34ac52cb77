// Key handling of the main screen, the order form and the configuration
// editor. Event-loop thread only.
#pragma once

#include "app.hpp"
#include "term/key_event.hpp"

namespace quilldesk::tui {

// Main-screen keys; true when the program shall quit.
bool normal_key(App& app, term::KeyCode code, term::Modifiers modifiers);
void order_form_key(App& app, const term::KeyEvent& key);
void config_form_key(App& app, const term::KeyEvent& key);

}  // namespace quilldesk::tui

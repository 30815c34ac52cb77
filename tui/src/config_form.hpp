// The configuration editor: keys and saving. Event-loop thread only.
#pragma once

#include "app.hpp"
#include "term/key_event.hpp"

namespace quilldesk::tui {

void config_form_key(App& app, const term::KeyEvent& key);

}  // namespace quilldesk::tui

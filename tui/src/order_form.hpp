// The order entry form: opening, keys and sending. Event-loop thread only.
#pragma once

#include "app.hpp"
#include "term/key_event.hpp"

namespace quilldesk::tui {

void order_form_key(App& app, const term::KeyEvent& key);

}  // namespace quilldesk::tui

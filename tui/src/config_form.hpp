// The configuration editor popup: keys, saving, and drawing its lines.
//
// Esc on the main screen opens it over a fresh copy of the configuration and
// of the stored login (ConfigEditor::from_config). Tab / Shift+Tab move
// through the fields the chosen broker uses; Enter validates, stores the
// DXtrade login in the credential store, updates App::config and saves it to
// the default configuration path; Esc closes without saving. A running
// connection is left as it is.
//
// Event-loop thread only.
#pragma once

#include "app.hpp"
#include "term/buffer.hpp"
#include "term/geometry.hpp"
#include "term/key_event.hpp"

namespace quilldesk::tui {

void config_form_key(App& app, const term::KeyEvent& key);

// The field Tab (forward) or Shift+Tab (backward) moves to from `field`.
int next_config_field(int field, bool ibkr, bool backward);

// Draws the editor's twelve lines inside `inner` (the popup's inner area), then,
// after an empty line, the unknown keys of the file when there are any.
void render_config_editor(const ConfigEditor& editor, term::Rect inner, term::Buffer& buffer);

}  // namespace quilldesk::tui

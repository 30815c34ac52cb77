#include "order_form.hpp"

namespace quilldesk::tui {

void order_form_key(App& app, const term::KeyEvent& key) {
  if (key.code == term::Key::Esc) app.mode = InputMode::Normal;
}

}  // namespace quilldesk::tui

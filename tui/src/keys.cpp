#include "keys.hpp"

namespace quilldesk::tui {

bool normal_key(App& app, term::KeyCode code, term::Modifiers) {
  const auto ch = code.as_char();
  if (ch == U'q') return true;
  if (ch == U'c') start_connect(app);
  if (ch == U'd') do_disconnect(app);
  if (ch == U'a') app.mode = InputMode::AccountPicker;
  if (code == term::Key::Esc) app.mode = InputMode::ConfigForm;
  return false;
}

}  // namespace quilldesk::tui

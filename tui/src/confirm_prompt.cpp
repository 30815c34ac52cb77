#include "confirm_prompt.hpp"

#include <utility>

#include "app.hpp"
#include "keys.hpp"

namespace quilldesk::tui {

void ask_confirmation(App& app, ConfirmPrompt prompt) {
  app.status = prompt.question;
  app.confirm = std::move(prompt);
  app.mode = InputMode::Confirm;
}

void confirm_key(App& app, const term::KeyEvent& key) {
  std::optional<ConfirmPrompt> prompt = std::exchange(app.confirm, std::nullopt);
  app.mode = InputMode::Normal;
  if (!prompt) return;
  const bool yes = key.code == term::KeyCode::character(U'y') && !is_chord(key.modifiers);
  if (!yes) {
    app.status = std::move(prompt->declined);
    return;
  }
  prompt->on_yes(app);
}

}  // namespace quilldesk::tui

/*
 * Stands between the connect key and start_connect when a DXtrade login is missing. connect_key
 * opens a blank prompt and switches the input mode; login_prompt_key then edits the focused field,
 * and submit checks both fields, stores the login and connects. All of it works on the one
 * LoginPrompt in App, which close_prompt resets together with the mode. login_prompt_lines only
 * reads that state to draw it.
 */
#include "login_prompt.hpp"

#include <fmt/format.h>

#include "app.hpp"
#include "config/credentials.hpp"
#include "text_edit.hpp"

namespace quilldesk::tui {

namespace {

constexpr int kUsername = 0;
constexpr int kPassword = 1;

// Without a credential store the answer is true: there is nowhere to put a login, so connect_key
// goes straight to start_connect. That is also why submit may dereference app.credentials.
bool store_has_login(App& app) {
  return !app.credentials || config::load_credentials(*app.credentials).has_value();
}

// Assigning a fresh LoginPrompt drops the typed password along with the field and message, so
// every way out of the prompt goes through here.
void close_prompt(App& app) {
  app.login_prompt = LoginPrompt{};
  app.mode = InputMode::Normal;
}

void submit(App& app) {
  LoginPrompt& prompt = app.login_prompt;
  // Checked first whatever the focus: Enter on the password with an empty user name moves the
  // focus back to the user name.
  if (prompt.username.empty()) {
    prompt.field = kUsername;
    prompt.message = "Enter the user name";
    return;
  }
  if (prompt.field == kUsername) {
    prompt.field = kPassword;
    prompt.message.clear();
    return;
  }
  if (prompt.password.empty()) {
    prompt.message = "Enter the password";
    return;
  }
  // A failed store keeps the prompt open with both fields intact, so Enter tries again. Only a
  // stored login reaches start_connect.
  if (auto stored = config::store_login_checked(*app.credentials, prompt.username, prompt.password);
      !stored) {
    prompt.message = fmt::format("Keyring error: {}", stored.error());
    return;
  }
  close_prompt(app);
  start_connect(app);
}

}  // namespace

void connect_key(App& app) {
  // With a session up or a connect under way the prompt stays shut, and start_connect decides what
  // the key does.
  const bool idle = !app.handle && !app.connecting;
  if (idle && app.config.broker.broker_type == BrokerType::DxTrade && !store_has_login(app)) {
    app.login_prompt = LoginPrompt{};
    app.mode = InputMode::LoginPrompt;
    return;
  }
  start_connect(app);
}

void login_prompt_key(App& app, const term::KeyEvent& key) {
  LoginPrompt& prompt = app.login_prompt;
  std::string& text = prompt.field == kUsername ? prompt.username : prompt.password;
  switch (key.code.key) {
    case term::Key::Esc:
      close_prompt(app);
      app.status = "Connect cancelled: no login entered";
      return;
    case term::Key::Enter:
      submit(app);
      return;
    case term::Key::Tab:
      prompt.field = prompt.field == kUsername ? kPassword : kUsername;
      prompt.message.clear();
      return;
    case term::Key::Backspace:
      // Removes a whole UTF-8 character rather than one byte, so the field never ends in half a
      // character.
      pop_utf8(text);
      return;
    case term::Key::Char: {
      const char32_t ch = key.code.value;
      if (ch < 0x20 || ch == 0x7F) return;  // control characters are not text
      append_utf8(text, ch);
      return;
    }
    default:
      return;
  }
}

std::vector<term::Line> login_prompt_lines(const LoginPrompt& prompt) {
  using term::Color;
  using term::Span;
  using term::Style;
  const Style label{.fg = Color::Gray};
  // The focused field ends in a block cursor; the other is padded to 30 columns.
  auto value = [&](int field, std::string shown) {
    if (prompt.field == field) {
      return Span{shown + "▌", Style{.fg = Color::Black, .bg = Color::White, .bold = true}};
    }
    return Span{fmt::format("{:<30}", shown), Style{.fg = Color::White}};
  };
  std::vector<term::Line> lines;
  lines.emplace_back();
  lines.push_back(term::Line{Span{"  The keyring holds no DXtrade login; it is kept there,", label}});
  lines.push_back(term::Line{Span{"  never in the file (a keyring does not outlive a reboot).", label}});
  lines.emplace_back();
  lines.push_back(term::Line{Span{"  Username  ", label}, value(kUsername, prompt.username)});
  lines.push_back(term::Line{Span{"  Password  ", label},
                             value(kPassword, std::string(prompt.password.size(), '*'))});
  lines.emplace_back();
  if (!prompt.message.empty()) {
    lines.push_back(term::Line{
        Span{fmt::format("  {}", prompt.message), Style{.fg = Color::White, .bold = true}}});
  } else {
    lines.push_back(term::Line{Span{"  Tab:next field   Enter:connect   Esc:cancel", label}});
  }
  return lines;
}

}  // namespace quilldesk::tui

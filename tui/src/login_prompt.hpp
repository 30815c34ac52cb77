// The login prompt: what the connect key opens when the DXtrade login is not
// in the credential store (a kernel keyring does not outlive a reboot, and
// QUILLDESK_KEYRING=process starts empty every time).
//
// The trader types the user name, then the password (shown as one "*" per
// byte); Enter stores both (config::store_login_checked: stored and read
// back) and goes on with the connect; Esc cancels. The password lives only
// in the prompt's own field until it is stored, and the field is emptied
// as the prompt closes either way: it never reaches the screen, the debug
// log or the configuration file.
//
// Event-loop thread only.
#pragma once

#include <string>
#include <vector>

#include "term/key_event.hpp"
#include "term/text.hpp"

namespace quilldesk::tui {

struct App;

struct LoginPrompt {
  std::string username;  // field 0
  std::string password;  // field 1, shown masked
  int field = 0;
  std::string message;  // empty shows the key help
};

// The connect key (c): with DXtrade chosen and no login in the store, opens
// the prompt; otherwise start_connect (app.hpp).
void connect_key(App& app);

// Keys while the prompt is open: text into the focused field, Backspace,
// Tab (and Shift+Tab) between the two, Enter (on the user name: to the
// password; on the password: store and connect), Esc (cancel).
void login_prompt_key(App& app, const term::KeyEvent& key);

// The prompt's lines, inside its popup (render_login_prompt in render.hpp).
std::vector<term::Line> login_prompt_lines(const LoginPrompt& prompt);

}  // namespace quilldesk::tui

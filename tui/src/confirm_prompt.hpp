// The yes/no question asked on the status line before a key that acts on
// many orders or positions at once (K, F: bulk_actions.hpp).
//
// ask_confirmation puts the question on the status line and the App in
// the Confirm mode; the next key answers it: `y` runs the action, any other
// key declines (the status then says so) and nothing is sent. No hotkey or
// command fires while a question is open, so a key meant for the question
// never does anything else.
//
// Event-loop thread only (App belongs to it).
#pragma once

#include <functional>
#include <string>

#include "term/key_event.hpp"

namespace quilldesk::tui {

struct App;

struct ConfirmPrompt {
  std::string question;          // shown on the status line, ends in "? y/n"
  std::function<void(App&)> on_yes;
  std::string declined;          // the status when any other key answers
};

// Opens the question: the status line shows it until a key answers it.
void ask_confirmation(App& app, ConfirmPrompt prompt);

// One key while the mode is Confirm: `y` (plain, no Ctrl or Alt) runs the
// action, anything else declines; either way the mode returns to Normal
// first.
void confirm_key(App& app, const term::KeyEvent& key);

}  // namespace quilldesk::tui

#include "run_tui.hpp"

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "config_form.hpp"
#include "debug_log.hpp"
#include "help_overlay.hpp"
#include "keys.hpp"
#include "order_alerts.hpp"
#include "order_form.hpp"
#include "render.hpp"
#include "replay.hpp"
#include "session_recording.hpp"
#include "term/key_reader.hpp"
#include "term/terminal.hpp"
#include "term/tty_backend.hpp"
#include "terminal_guard.hpp"

namespace quilldesk::tui {

namespace {

// Ends the session and waits (bounded) for the journal to write what was
// queued before its stop, so the last orders of the day are not lost on quit.
void end_session_for_quit(App& app) {
  // The recording ends with the session as the trader last saw it.
  finish_recording(app);
  app.recorder.reset();
  if (auto journal = do_disconnect(app)) journal->wait_finished(std::chrono::seconds(2));
}

// The chords that act alike in every mode: {key, what the loop does}.
struct GlobalChord {
  char32_t letter;
  LoopAction action;
};
constexpr std::array<GlobalChord, 3> kGlobalChords = {{
    {U'c', LoopAction::Quit},
    {U'z', LoopAction::Suspend},
    {U'l', LoopAction::Redraw},
}};

std::optional<LoopAction> global_chord(const term::KeyEvent& key) {
  const auto without_shift = static_cast<term::Modifiers>(
      static_cast<std::uint8_t>(key.modifiers) & ~static_cast<std::uint8_t>(term::Modifiers::Shift));
  if (without_shift != term::Modifiers::Control) return std::nullopt;
  const auto ch = key.code.as_char();
  if (!ch) return std::nullopt;
  // Terminals send Ctrl+C and Ctrl+Shift+C alike; some report the capital.
  const char32_t letter = *ch >= U'A' && *ch <= U'Z' ? *ch - U'A' + U'a' : *ch;
  for (const GlobalChord& chord : kGlobalChords) {
    if (chord.letter == letter) return chord.action;
  }
  return std::nullopt;
}

// Ctrl+Z: the shell's prompt gets a restored terminal; after `fg` the
// program takes it again and repaints every cell.
void suspend(term::Terminal<term::TtyBackend>& terminal) {
  (void)terminal.backend().leave();
  ::raise(SIGTSTP);  // returns once the job is continued
  (void)terminal.backend().enter();
  terminal.clear();
}

}  // namespace

std::chrono::milliseconds key_wait(std::uint64_t refresh_ms) {
  constexpr std::uint64_t kLongestWaitMs = 60 * 60 * 1000;
  // The minimum is taken before the conversion, so a huge unsigned setting cannot turn into a
  // negative wait.
  return std::chrono::milliseconds(std::min(refresh_ms, kLongestWaitMs));
}

LoopAction dispatch_key(App& app, const term::KeyEvent& key) {
  if (key.kind != term::KeyEventKind::Press) return LoopAction::None;
  if (const auto chord = global_chord(key)) return *chord;
  // The wait for this key may have been long; orders are checked against the
  // time of the press.
  app.now = app.clock();
  if (app.screen_too_small) {
    // Only q (on the main screen) and the loop's own chords act.
    if (app.mode == InputMode::Normal && key.code == term::KeyCode::character(U'q'))
      return normal_key(app, key.code, key.modifiers) ? LoopAction::Quit : LoopAction::None;
    return LoopAction::None;
  }
  switch (app.mode) {
    case InputMode::Normal:
      return normal_key(app, key.code, key.modifiers) ? LoopAction::Quit : LoopAction::None;
    case InputMode::OrderForm:
      order_form_key(app, key);
      return LoopAction::None;
    case InputMode::AccountPicker:
      account_picker_key(app, key);
      return LoopAction::None;
    case InputMode::ConfigForm:
      config_form_key(app, key);
      return LoopAction::None;
    case InputMode::Help:
      help_key(app, key);
      return LoopAction::None;
    case InputMode::LoginPrompt:
      login_prompt_key(app, key);
      return LoopAction::None;
    case InputMode::Confirm:
      confirm_key(app, key);
      return LoopAction::None;
  }
  return LoopAction::None;
}

int exit_status_after(int quit_signal) { return quit_signal == 0 ? 0 : 128 + quit_signal; }

std::expected<int, term::IoError> run_tui(App& app) {
  auto backend = term::TtyBackend::open();
  if (!backend) return std::unexpected(backend.error());
  if (auto entered = backend->enter(); !entered) return std::unexpected(entered.error());
  const int input_fd = backend->input_fd();
  // NO_COLOR (https://no-color.org), set to any value: no colour codes.
  term::Terminal terminal(std::move(*backend), std::getenv("NO_COLOR") != nullptr
                                                   ? term::ColorMode::Monochrome
                                                   : term::ColorMode::Color);
  // Where the terminal is known to take only OSC 9, notifications use it.
  const char* term_program = std::getenv("TERM_PROGRAM");
  const term::NotifySequence notify_sequence = term::notify_sequence_for(
      term_program ? term_program : "", std::getenv("WT_SESSION") != nullptr);
  TerminalGuard guard;
  const char* terminal_name = std::getenv("TERM");
  term::KeyReader keys(input_fd,
                       term::KeyDecoder(terminal_name && *terminal_name ? terminal_name : "xterm"));

  auto fail = [&](term::IoError error) -> std::expected<int, term::IoError> {
    end_session_for_quit(app);
    (void)terminal.backend().leave();
    return std::unexpected(std::move(error));
  };

  while (true) {
    if (app.replay) {
      app.replay->advance(app, Replay::WallClock::now());
    } else {
      update_before_draw(app);
    }
    // A replay shows the session again; it does not ring for its fills.
    if (!app.replay) write_order_alerts(app, terminal, notify_sequence);
    if (auto drawn = terminal.draw([&](term::Frame& frame) { render(frame, app); }); !drawn) {
      return fail(drawn.error());
    }
    const term::Size drawn_size = terminal.size();
    app.screen_too_small =
        drawn_size.width < kMinScreenWidth || drawn_size.height < kMinScreenHeight;
    if (TerminalGuard::quit_requested()) break;

    const auto wait = app.replay ? app.replay->wait(app, Replay::WallClock::now())
                                 : key_wait(app.refresh_ms);
    auto read = keys.read(wait, loop_wake_fd(app));
    if (!read) return fail(read.error());
    if (read->input_closed || TerminalGuard::quit_requested()) break;
    if (!read->key) continue;
    if (app.replay && app.replay->key(app, *read->key, Replay::WallClock::now())) continue;
    const InputMode mode_before = app.mode;
    std::optional<Config> config_before;
    if (app.recorder) config_before = app.config;
    const LoopAction action = dispatch_key(app, *read->key);
    if (action == LoopAction::Quit) break;
    if (config_before && read->key->kind == term::KeyEventKind::Press)
      record_key(app, *read->key, mode_before, *config_before);
    if (action == LoopAction::Suspend) suspend(terminal);
    if (action == LoopAction::Redraw) terminal.clear();
  }

  end_session_for_quit(app);
  if (auto left = terminal.backend().leave(); !left) return std::unexpected(left.error());
  return TerminalGuard::quit_signal();
}

}  // namespace quilldesk::tui

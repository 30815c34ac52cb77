// run_tui: the event loop. Takes over the terminal, runs loop passes until
// the trader quits, then ends the session and gives the terminal back.
//
// A pass: update_before_draw (app.hpp), draw one frame, wait up to
// refresh_ms for a key press or a queued broker event (whichever comes
// first), dispatch the key by input mode.
//
// With NO_COLOR in the environment (any value), no colour codes reach the
// terminal (term::ColorMode::Monochrome).
//
// Suspending (Ctrl+Z) gives the terminal back, stops the process with
// SIGTSTP as a shell job, and on `fg` takes the terminal again and redraws
// the whole screen.
//
// Runs on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>

#include "app.hpp"
#include "term/io_error.hpp"

namespace quilldesk::tui {

// On quit, the terminating signal (SIGINT, SIGTERM, SIGHUP) that ended the
// loop, or 0 when the trader quit; the first terminal I/O error otherwise. A
// signal ends the loop as a quit does (the session ends, the journal
// finishes). The terminal is restored on every way out.
[[nodiscard]] std::expected<int, term::IoError> run_tui(App& app);

// The process's exit status after run_tui ended with `quit_signal`: 0 for the
// trader's quit, 128 + the signal's number after a signal (143 for
// SIGTERM), as a shell reports a program that a signal ended.
int exit_status_after(int quit_signal);

// How long one pass waits for a key: refresh_ms, but never more than an
// hour, so that any configured value is an ordinary wait and the screen is
// redrawn at least hourly.
std::chrono::milliseconds key_wait(std::uint64_t refresh_ms);

// What a key press asks of the loop, besides what it changed in App.
enum class LoopAction { None, Quit, Suspend, Redraw };

// Reads the clock into app.now, then routes one key press. Three chords act
// the same in every mode, because a terminal user's fingers expect them:
// Ctrl+C quits (as q does on the main screen), Ctrl+Z suspends, Ctrl+L
// redraws. Every other press goes to the handler of app.mode.
LoopAction dispatch_key(App& app, const term::KeyEvent& key);

}  // namespace quilldesk::tui

// Keeping the trader's terminal intact while the program owns it.
//
// TerminalGuard (RAII) installs, for its lifetime:
//  - handlers for SIGINT, SIGTERM and SIGHUP that only record the signal
//    (quit_requested()); the loop then quits through its normal path, which
//    disconnects and restores the terminal;
//  - a SIGWINCH handler that only interrupts the input wait, so a resize is
//    drawn at once;
//  - handlers for fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT)
//    that restore the terminal with async-signal-safe calls and re-raise;
//  - when standard error is a terminal: standard error pointed at the debug
//    log (or /dev/null without one), and at any log opened later (a path
//    saved in the configuration editor), because diagnostic lines written
//    there would scribble over the screen, and the diffing renderer would
//    never repaint those cells. A standard error redirected by the user is
//    left alone.
// Its destructor undoes all of it (signal dispositions, standard error).
//
// Construct and destroy on the main thread only; one guard at a time.
#pragma once

namespace quilldesk::tui {

class TerminalGuard {
 public:
  TerminalGuard();
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // A terminating signal (SIGINT, SIGTERM, SIGHUP) arrived.
  static bool quit_requested();
  // Its number (the last one when several came), 0 while none did.
  static int quit_signal();

 private:
  int saved_stderr_ = -1;
};

}  // namespace quilldesk::tui

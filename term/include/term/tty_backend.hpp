// TtyBackend: the real terminal, through its file descriptors.
//
// enter() saves the input terminal's settings, switches it to raw mode (no
// echo, no line buffering, no signals from Ctrl+C / Ctrl+Z, no output
// processing), switches to the alternate screen (ESC [?1049h) and hides the
// cursor (ESC [?25l). leave() resets the colours, shows the cursor, returns to
// the main screen (ESC [?1049l) and restores the saved settings; the
// destructor leaves if still entered. size() asks the terminal (ioctl
// TIOCGWINSZ); write() writes all bytes, retrying interrupted and partial
// writes.
//
// restore_terminal() does what leave() does for whichever backend is entered,
// using only write(2) and tcsetattr(3), so a fatal-signal handler can call it
// before re-raising the signal; it runs at most once per enter(). Only one
// backend can be entered at a time in a process.
//
// The descriptors are borrowed, never closed. A TtyBackend is used from one
// thread; restore_terminal() is safe from any thread and from signal handlers.
#pragma once

#include <expected>
#include <string_view>

#include <unistd.h>

#include "term/geometry.hpp"
#include "term/io_error.hpp"

namespace term {

class TtyBackend {
 public:
  // Fails when either descriptor is not a terminal.
  [[nodiscard]] static std::expected<TtyBackend, IoError> open(int input_fd = STDIN_FILENO,
                                                               int output_fd = STDOUT_FILENO);

  TtyBackend(TtyBackend&& other) noexcept;
  TtyBackend& operator=(TtyBackend&&) = delete;
  TtyBackend(const TtyBackend&) = delete;
  TtyBackend& operator=(const TtyBackend&) = delete;
  ~TtyBackend();

  // Fails, changing nothing, when another backend is entered or the terminal
  // refuses the settings; a failure after that leaves the terminal restored.
  [[nodiscard]] std::expected<void, IoError> enter();
  // Does nothing when not entered (also after restore_terminal() ran).
  [[nodiscard]] std::expected<void, IoError> leave();
  bool entered() const;

  [[nodiscard]] std::expected<Size, IoError> size() const;
  [[nodiscard]] std::expected<void, IoError> write(std::string_view bytes);

  int input_fd() const { return input_fd_; }
  int output_fd() const { return output_fd_; }

 private:
  TtyBackend(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {}

  int input_fd_;
  int output_fd_;
  bool owns_session_ = false;  // this backend's enter() is the one in force
};

// Restores the entered terminal, if any. Async-signal-safe.
void restore_terminal() noexcept;

}  // namespace term

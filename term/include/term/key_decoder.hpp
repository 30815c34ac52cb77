// KeyDecoder: terminal input bytes to key events, with libtermkey.
//
// The decoder is fed bytes and told the time; it never reads a descriptor or
// the clock itself, so the same bytes at the same times always give the same
// keys, however often next() is asked. A lone ESC is ambiguous (the Esc key,
// or the start of an escape sequence or of an Alt+key): it is held back until
// `escape_wait` has passed since the last feed, then reported as Esc, even
// when more bytes arrive after that. pending_deadline() says when that will
// be, so a reader can wait exactly that long.
//
// Mapping (keys are reported as code + modifiers, never as raw bytes):
//   Ctrl+letter (a byte 0x01-0x1A other than Tab 0x09 and CR 0x0D) -> that
//     letter, lower-case, with Control; so 0x08 is 'h' with Control and 0x0A
//     is 'j' with Control, as on the keyboard;
//   ESC followed by a key -> that key with Alt;
//   CSI Z (Shift+Tab) -> Tab with Shift;
//   an upper-case letter -> that letter; with Shift only when the terminal
//     reported Shift (a terminal that reports Shift with the unshifted
//     letter gets the letter upper-cased);
//   DEL (0x7f) -> Backspace; CR -> Enter; keypad keys as the main keys;
//   Find / Select (ESC [1~ / ESC [4~) -> Home / End;
//   F1..F12 and beyond -> F(n); arrows, Home, End, PageUp, PageDown, Insert,
//   Delete with the modifiers of their CSI parameter;
//   invalid UTF-8 -> U+FFFD; mouse reports and unknown sequences are dropped,
//     among them every control sequence holding anything but digits and ";"
//     ("ESC [ 1 ( A", "ESC [ ? 1 C", a mouse report "ESC [ < 0;1;1 M") and
//     "~" or "u" without a parameter ("ESC [ ~"), which libtermkey cannot be
//     given.
//
// `terminal` names the terminfo entry whose key strings are also recognised
// (pass $TERM); the common xterm-style sequences are recognised without it.
//
// Not synchronised; move-only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "term/key_event.hpp"

namespace term {

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kDefaultEscapeWait{50};

  explicit KeyDecoder(std::string_view terminal = "xterm",
                      std::chrono::milliseconds escape_wait = kDefaultEscapeWait);
  KeyDecoder(KeyDecoder&&) noexcept;
  KeyDecoder& operator=(KeyDecoder&&) noexcept;
  ~KeyDecoder();

  // Queues bytes that arrived at `now`.
  void feed(std::string_view bytes, Clock::time_point now);

  // The next complete key, if any, as of `now`.
  std::optional<KeyEvent> next(Clock::time_point now);

  // When a held-back ESC (or incomplete sequence) will be given up on and
  // reported as it stands; none when nothing is held back.
  std::optional<Clock::time_point> pending_deadline() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace term

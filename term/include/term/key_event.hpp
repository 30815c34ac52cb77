// Key events: what was pressed, normalised to a key code plus modifiers.
//
// Keys are never identified by the bytes a terminal sent: the decoder
// (key_decoder.hpp) turns those into a KeyCode (a character, a named key or a
// function key) and the modifiers the terminal reported. A terminal reports
// presses only, so every decoded event has kind Press; Repeat and Release
// exist for callers that build events themselves.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace term {

enum class Key : std::uint8_t {
  Char,  // KeyCode::value is the Unicode code point
  Enter,
  Esc,
  Backspace,
  Tab,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Delete,
  Insert,
  F,  // KeyCode::value is the function key's number, from 1
};

struct KeyCode {
  Key key = Key::Char;
  char32_t value = 0;

  constexpr KeyCode() = default;
  // A named key (not Char or F, which need a value).
  constexpr KeyCode(Key named) : key(named) {}  // NOLINT: implicit, reads as the key's name
  static constexpr KeyCode character(char32_t code_point) { return KeyCode(Key::Char, code_point); }
  static constexpr KeyCode function(unsigned number) { return KeyCode(Key::F, number); }

  // The character when this is a Char.
  constexpr std::optional<char32_t> as_char() const {
    return key == Key::Char ? std::optional<char32_t>(value) : std::nullopt;
  }

  friend constexpr bool operator==(KeyCode, KeyCode) = default;

 private:
  constexpr KeyCode(Key k, char32_t v) : key(k), value(v) {}
};

enum class Modifiers : std::uint8_t {
  None = 0,
  Shift = 1,
  Control = 2,
  Alt = 4,
};

constexpr Modifiers operator|(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr Modifiers operator&(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
// True when every modifier of `wanted` is in `set`.
constexpr bool has(Modifiers set, Modifiers wanted) { return (set & wanted) == wanted; }

enum class KeyEventKind : std::uint8_t { Press, Repeat, Release };

struct KeyEvent {
  KeyCode code{};
  Modifiers modifiers = Modifiers::None;
  KeyEventKind kind = KeyEventKind::Press;

  friend constexpr bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A name for logs and test output ("Ctrl+c", "Alt+x", "Shift+Tab", "F5",
// "中"): modifiers in the order Ctrl, Alt, Shift, then the key; a printable
// character as itself, a space as "Space", any other character as U+XXXX; a
// Repeat or Release kind appended in brackets.
std::string to_string(const KeyEvent& event);
void PrintTo(const KeyEvent& event, std::ostream* out);

}  // namespace term

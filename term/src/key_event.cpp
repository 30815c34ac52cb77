/*
 * Renders key events as readable text such as "Ctrl+Alt+Delete". The modifiers come first in a
 * fixed order, then the key's name, then a suffix for repeats and releases; a plain press gets
 * none.
 */
#include "term/key_event.hpp"

#include <cstdio>
#include <ostream>

#include <utf8proc.h>

namespace term {
namespace {

// Characters that would be invisible alone are spelled out: a space becomes "Space", and a control
// or zero-width code point its number, so U+0301 gives "U+0301".
std::string char_name(char32_t code_point) {
  const auto cp = static_cast<utf8proc_int32_t>(code_point);
  // Validity is tested first, so the later look-ups and the encoding below see only valid code
  // points.
  const bool printable = utf8proc_codepoint_valid(cp) && cp > 0x20 &&
                         utf8proc_category(cp) != UTF8PROC_CATEGORY_CC &&
                         utf8proc_charwidth(cp) > 0;
  if (printable) {
    // Four bytes hold the longest UTF-8 form. No terminator is written, hence the explicit length.
    utf8proc_uint8_t bytes[4];
    const auto n = utf8proc_encode_char(cp, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
  }
  if (code_point == U' ') return "Space";
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

std::string key_name(KeyCode code) {
  switch (code.key) {
    case Key::Char:
      return char_name(code.value);
    case Key::Enter:
      return "Enter";
    case Key::Esc:
      return "Esc";
    case Key::Backspace:
      return "Backspace";
    case Key::Tab:
      return "Tab";
    case Key::Up:
      return "Up";
    case Key::Down:
      return "Down";
    case Key::Left:
      return "Left";
    case Key::Right:
      return "Right";
    case Key::Home:
      return "Home";
    case Key::End:
      return "End";
    case Key::PageUp:
      return "PageUp";
    case Key::PageDown:
      return "PageDown";
    case Key::Delete:
      return "Delete";
    case Key::Insert:
      return "Insert";
    // `value` is the key's number here, where for Key::Char it is a code point: 5 gives "F5".
    case Key::F: {
      // Appended rather than "F" + number: GCC 12 at -O3 reports a false
      // -Wrestrict overlap inside the inlined operator+(const char*, string&&).
      std::string name = "F";
      name += std::to_string(code.value);
      return name;
    }
  }
  // Reached only when `key` matches none of the cases above.
  return "?";
}

}  // namespace

std::string to_string(const KeyEvent& event) {
  std::string text;
  if (has(event.modifiers, Modifiers::Control)) text += "Ctrl+";
  if (has(event.modifiers, Modifiers::Alt)) text += "Alt+";
  if (has(event.modifiers, Modifiers::Shift)) text += "Shift+";
  text += key_name(event.code);
  if (event.kind == KeyEventKind::Repeat) text += " [repeat]";
  if (event.kind == KeyEventKind::Release) text += " [release]";
  return text;
}

void PrintTo(const KeyEvent& event, std::ostream* out) { *out << to_string(event); }

}  // namespace term

// Hotkey key strings ("Shift+!", "Alt+1", "Ctrl+Shift+x") parsed into a
// KeySpec: a modifier set plus the key, or "never fires".
//
// Syntax. The string is split at every "+". All parts but the last are
// modifier names: "Shift", "Ctrl" and "Alt" (exact, case-sensitive) add that
// modifier; any other word there is ignored ("Hyper+x" is plain x). The last
// part is the key:
//   - exactly one byte: that character, compared case-sensitively ("C" != "c");
//   - "Enter", "Esc", "Tab", "Backspace", "Up", "Down", "Left", "Right";
//   - "Space": the space character;
//   - anything else (a longer word such as "F5", a multi-byte character, an
//     empty part as in "Ctrl+" or "+") gives a spec that never fires. That is
//     not an error: the file accepts it and the binding is simply inert.
//     Every never-firing spec equals KeySpec{} (no modifiers, no key).
//
// Matching (done by the keyboard code against a decoded key press; each
// binding's spec is parsed once, as the binding is made: BindingKey in
// hotkey_terms.hpp):
//   - a spec that never fires matches nothing;
//   - its key must equal the pressed key (characters compared exactly);
//   - its modifier set must equal the event's set, or the event's set with
//     Shift added. So "Shift+!" also fires when the terminal reports "!"
//     without the Shift flag, while a binding without Shift does not fire when
//     Shift is reported. A binding on "1" does not fire for Alt+1.
//
// Pure values and functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quilldesk {

enum class NamedKey { Enter, Esc, Tab, Backspace, Up, Down, Left, Right };

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;

  bool operator==(const KeyModifiers&) const = default;
};

// A character key holds the code point of the character (always ASCII here,
// since only one-byte parts name characters); "Space" is U+0020.
using KeyCode = std::variant<char32_t, NamedKey>;

struct KeySpec {
  KeyModifiers modifiers;
  std::optional<KeyCode> key;  // absent: the binding never fires

  bool never_fires() const { return !key.has_value(); }
  bool operator==(const KeySpec&) const = default;
};

// "Enter", "Esc", ... as written in key strings.
std::string_view key_name(NamedKey key);

// Diagnostic spelling, e.g. "Ctrl+Shift+'x'", "Alt+Enter", "never".
std::string debug_form(const KeySpec& spec);

namespace config {

// Parses one key string; never fails (unknown keys give a never-firing spec).
KeySpec parse_key_spec(std::string_view text);

}  // namespace config
}  // namespace quilldesk

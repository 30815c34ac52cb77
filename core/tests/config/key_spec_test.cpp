/*
 * Feeds key strings through config::parse_key_spec and compares the resulting KeySpec values with
 * hand-written ones. A table covers single characters, named keys, skipped modifier words and
 * strings that bind nothing. A second test takes the hotkeys from config::default_hotkeys and
 * checks that each already holds the expected parsed key. The expected values in both tests come
 * from the same small helper and modifier constants.
 */
#include "config/key_spec.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.hpp"

namespace quilldesk {
namespace {

KeySpec spec(KeyModifiers modifiers, KeyCode key) { return KeySpec{modifiers, key}; }

constexpr KeyModifiers kNone{};
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kAlt{.alt = true};
// Designated initializers must follow the declaration order of the fields, so shift stands before
// ctrl whatever order the key string uses.
constexpr KeyModifiers kCtrlShift{.shift = true, .ctrl = true};
constexpr KeyModifiers kAll{.shift = true, .ctrl = true, .alt = true};

TEST(KeySpec, ParsesKeyStrings) {
  struct Case {
    const char* text;
    KeySpec expected;
  };
  // Has no key and no modifiers. A string without a usable key must lose its modifiers too:
  // "Ctrl+F5" is expected to equal this, not a Ctrl binding with an empty key.
  const KeySpec never{};
  const std::vector<Case> cases = {
      // one byte: that character, case kept
      {"x", spec(kNone, U'x')},
      {"C", spec(kNone, U'C')},
      {"Shift+C", spec(kShift, U'C')},
      {"Shift+c", spec(kShift, U'c')},
      {"Shift+!", spec(kShift, U'!')},
      {"Alt+1", spec(kAlt, U'1')},
      {"Ctrl+Shift+x", spec(kCtrlShift, U'x')},
      {"Shift+Ctrl+x", spec(kCtrlShift, U'x')},
      {"Alt+Ctrl+Shift+z", spec(kAll, U'z')},
      {"Ctrl+Ctrl+a", spec(kCtrl, U'a')},
      // named keys
      {"Enter", spec(kNone, NamedKey::Enter)},
      {"Alt+Esc", spec(kAlt, NamedKey::Esc)},
      {"Shift+Tab", spec(kShift, NamedKey::Tab)},
      {"Backspace", spec(kNone, NamedKey::Backspace)},
      {"Ctrl+Up", spec(kCtrl, NamedKey::Up)},
      {"Down", spec(kNone, NamedKey::Down)},
      {"Left", spec(kNone, NamedKey::Left)},
      {"Right", spec(kNone, NamedKey::Right)},
      {"Space", spec(kNone, U' ')},
      {"Ctrl+Space", spec(kCtrl, U' ')},
      {" ", spec(kNone, U' ')},
      // unknown or wrongly cased modifier words are ignored
      {"Hyper+x", spec(kNone, U'x')},
      {"shift+x", spec(kNone, U'x')},
      {"CTRL+Alt+x", spec(kAlt, U'x')},
      {"+x", spec(kNone, U'x')},
      {"Alt++x", spec(kAlt, U'x')},
      // bindings that never fire
      {"F5", never},
      {"Ctrl+F5", never},
      {"enter", never},
      {"space", never},
      {"Shift+", never},
      {"+", never},
      {"Ctrl++", never},
      {"", never},
      {"\xc3\xa9", never},  // é: two bytes
      {"Alt+\xc3\xa9", never},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("key string \"") + c.text + "\"");
    const KeySpec parsed = config::parse_key_spec(c.text);
    EXPECT_EQ(parsed, c.expected) << "got " << debug_form(parsed) << ", want "
                                  << debug_form(c.expected);
    // Ties never_fires() to the missing key, which the equality check above does not exercise.
    EXPECT_EQ(parsed.never_fires(), !c.expected.key.has_value());
  }
}

TEST(KeySpec, DefaultHotkeysAllParseToKeys) {
  // Order matters: entry i is compared with default binding i.
  const std::vector<KeySpec> expected = {
      spec(kShift, U'!'), spec(kShift, U'@'), spec(kAlt, U'1'),
      spec(kAlt, U'2'),   spec(kShift, U'C'), spec(kShift, U'X'),
  };
  const auto bindings = config::default_hotkeys();
  // Must stop the test on a mismatch, since the loop indexes expected by the position in bindings.
  ASSERT_EQ(bindings.size(), expected.size());
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    SCOPED_TRACE(bindings[i].key.text());
    EXPECT_EQ(bindings[i].key.spec(), expected[i]);
  }
}

}  // namespace
}  // namespace quilldesk

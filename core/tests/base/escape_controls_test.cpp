// Keeping diagnostic text on one line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/debug_form.hpp"

namespace quilldesk {
namespace {

TEST(EscapeControls, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::string escaped;
  };
  // The NUL case passes its length, 6, because a plain C string would end at the first byte.
  // Literals are split before "b" since a hex escape takes every hex digit that follows: \x85b
  // would be read as one number. The neighbours are U+2027 and U+202A, one step outside
  // U+2028..U+2029, and U+00A0, one past the C1 range.
  const std::vector<Case> cases = {
      {"plain text is unchanged", "AAPL reason=No funds \"x\" \\ é",
       "AAPL reason=No funds \"x\" \\ é"},
      {"line feed, carriage return, tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"other C0 controls and DEL", std::string("\x00\x1b[2J\x7f", 6), "\\x00\\x1b[2J\\x7f"},
      {"C1 controls",
       "a\xc2\x85"
       "b\xc2\x9b",
       "a\\u0085b\\u009b"},
      {"line and paragraph separators",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
      {"neighbours of the separators stay", "\xe2\x80\xa7\xe2\x80\xaa\xc2\xa0",
       "\xe2\x80\xa7\xe2\x80\xaa\xc2\xa0"},
      {"invalid UTF-8 is left alone", "\xff\xc2", "\xff\xc2"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_controls(c.text), c.escaped);
  }
}

}  // namespace
}  // namespace quilldesk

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
  // The explicit length 6 keeps the leading NUL, which would otherwise end the string at once.
  // Some literals are split because a hex escape takes in following hex digits, so "\x85b" would
  // not be the byte and a letter. The neighbours case sits just outside the escaped ranges, for
  // example U+2027 before U+2028 and U+206A after U+2069.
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
      {"neighbours of the separators and bidi controls stay",
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xc2\xa0",
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xc2\xa0"},
      {"right-to-left override in a symbol", "AAPL\u202E.LPAA", "AAPL\\u202e.LPAA"},
      {"every bidi embedding, override and isolate",
       "\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
       "\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067\\u2068\\u2069"},
      {"invalid UTF-8, byte by byte", "a\xff\xc2", "a\\xff\\xc2"},
      {"an overlong sequence and a lone surrogate", "\xc0\xaf\xed\xa0\x80",
       "\\xc0\\xaf\\xed\\xa0\\x80"},
      {"a cut sequence before valid text", "\xe2\x82x\xe2\x82\xac", "\\xe2\\x82x\xe2\x82\xac"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_controls(c.text), c.escaped);
  }
}

}  // namespace
}  // namespace quilldesk

/*
 * Checks a table of raw values against their exact percent-encoded text, so a character wrongly
 * escaped fails just as one wrongly left alone does. Escapes are per byte, with upper-case hex:
 * "&" gives %26, and "é" gives two escapes.
 */
#include "dxtrade/http/query_encoding.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quilldesk::dxtrade {
namespace {

TEST(PercentEncodeQueryValue, Table) {
  struct Case {
    const char* name;
    // A std::string, because the last case begins with a NUL byte and needs its explicit length of
    // 3.
    std::string value;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"ordinary ids and symbols unchanged", "ACC-1_x.y~Z09", "ACC-1_x.y~Z09"},
      {"class share symbol", "BRK.B", "BRK.B"},
      {"empty", "", ""},
      {"ampersand would start a new parameter", "a&orderChainId=9", "a%26orderChainId%3D9"},
      {"hash would end the query", "A#1", "A%231"},
      {"question mark", "a?b", "a%3Fb"},
      {"space", "apple inc", "apple%20inc"},
      {"plus would read as a space", "1+1", "1%2B1"},
      {"slash", "a/b", "a%2Fb"},
      {"percent itself", "100%", "100%25"},
      {"UTF-8 byte by byte, upper-case hex", "\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
      {"control and high bytes", std::string("\x00\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percent_encode_query_value(c.value), c.encoded);
  }
}

}  // namespace
}  // namespace quilldesk::dxtrade

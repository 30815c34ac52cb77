// Cutting broker texts to their bound: where the cut falls and its mark.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text_format.hpp"

namespace quilldesk {
namespace {

// Both the copying and the in-place form are held to the same table, so a change to one that is
// not made to the other fails here.
TEST(BoundText, CutsOnACodePointBoundaryWithAMark) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_bytes;
    std::string bounded;
  };
  // The mark is three bytes long in UTF-8, so a 64-byte bound leaves 64 - 3 = 61 bytes for the
  // text.
  const std::string a61(61, 'a');
  // With 61 bytes left, 60 letters and a two-byte character would need 62, so the character goes
  // and the result is 63 bytes; 59 letters and the same character fill exactly 61, so it stays.
  // The mark appears only where something was cut.
  const std::vector<Case> cases = {
      {"short text unchanged", "AAPL", 64, "AAPL"},
      {"exactly the bound unchanged", std::string(64, 'a'), 64, std::string(64, 'a')},
      {"one byte over: cut with the mark, 64 bytes in all", std::string(65, 'a'), 64,
       a61 + "\u2026"},
      {"a two-byte character across the cut goes whole", std::string(60, 'a') + "\u00e9xyz", 64,
       std::string(60, 'a') + "\u2026"},
      {"a four-byte character across the cut goes whole", std::string(59, 'a') + "\U0001F600xyz",
       64, std::string(59, 'a') + "\u2026"},
      {"a character ending at the cut stays", std::string(59, 'a') + "\u00e9xyzw", 64,
       std::string(59, 'a') + "\u00e9\u2026"},
      {"invalid bytes are cut like any byte", std::string(70, '\xff'), 64,
       std::string(61, '\xff') + "\u2026"},
      {"the 1 KiB bound", std::string(15 << 20, 's'), kProseTextBytes,
       std::string(1021, 's') + "\u2026"},
      {"no bound", std::string(5000, 'x'), kWholeText, std::string(5000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bounded_text(c.text, c.max_bytes), c.bounded);
    std::string in_place = c.text;
    bound_text(in_place, c.max_bytes);
    EXPECT_EQ(in_place, c.bounded);
    EXPECT_LE(in_place.size(), c.max_bytes);
    // The long buffer is given back, not kept behind a short text.
    EXPECT_LT(in_place.capacity(), 2 * in_place.size() + 16);
  }
}

}  // namespace
}  // namespace quilldesk

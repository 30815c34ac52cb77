/*
 * Tests the text framing of stream messages, where a length and a bar precede each JSON text. The
 * length is counted in UTF-16 units, not bytes, so most cases turn on characters where the two
 * differ.
 */
#include "framing.hpp"

#include <gtest/gtest.h>

namespace quilldesk::sim {
namespace {

// Malformed UTF-8 must still give a length: each byte that is not part of a whole sequence counts
// as one unit.
TEST(Framing, LengthCountsUtf16CodeUnits) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t units;
  };
  const Case cases[] = {
      {"ascii", "{\"a\":1}", 7},
      {"two-byte e-acute", "caf\xC3\xA9", 4},
      {"three-byte euro sign", "\xE2\x82\xAC", 1},
      {"four-byte emoji is a surrogate pair", "\xF0\x9F\x98\x80", 2},
      {"stray continuation byte counts one", "a\x80z", 3},
      {"cut-off sequence counts its bytes", "a\xE2\x82", 3},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16_length(c.text), c.units);
  }
}

// The second message is 11 bytes long but its prefix is 9, because the three-byte euro sign is one
// unit.
TEST(Framing, SeveralMessagesShareAFrameWithoutSeparatorAfterTheJson) {
  EXPECT_EQ(frame_message("{\"type\":\"A\"}"), "12|{\"type\":\"A\"}");
  EXPECT_EQ(frame_messages({"{}", "{\"x\":\"\xE2\x82\xAC\"}"}), "2|{}9|{\"x\":\"\xE2\x82\xAC\"}");
}

TEST(Framing, HandshakeAndHeartbeat) {
  EXPECT_EQ(handshake_frame("0f8b7a52-2c1e-4d3b-9a5f-0123456789ab", 30000),
            "0f8b7a52-2c1e-4d3b-9a5f-0123456789ab|30000|X");
  EXPECT_EQ(heartbeat_frame(), "1|X");
}

// Both digits and a bar are needed for a prefix; otherwise the text comes back unchanged.
TEST(Framing, StripsALengthPrefixOnlyWhenThereIsOne) {
  EXPECT_EQ(strip_length_prefix("12|{\"type\":\"A\"}"), "{\"type\":\"A\"}");
  EXPECT_EQ(strip_length_prefix("{\"type\":\"A\"}"), "{\"type\":\"A\"}");
  EXPECT_EQ(strip_length_prefix("12{}"), "12{}");
  EXPECT_EQ(strip_length_prefix("|{}"), "|{}");
}

}  // namespace
}  // namespace quilldesk::sim

// Framing, version texts and number spellings.
#include <gtest/gtest.h>

#include "wire.hpp"

namespace quilldesk::twssim {
namespace {

// Feeding single bytes puts a break at every possible place, including inside the length prefixes
// and between a field and its terminator.
TEST(TwssimFrameCutter, CutsFramesFedInPiecesAndKeepsEmptyFields) {
  // The explicit 12 keeps the embedded zeros: 4 bytes of prefix, 4 of length and 4 of "v178".
  const std::string bytes = std::string("API\0\0\0\0\x04v178", 12) +
                            encode_frame({"71", "2", "2001", ""}) + encode_frame({"17", "1"});
  FrameCutter cutter;
  std::vector<std::string> handshakes;
  std::vector<Fields> frames;
  for (char b : bytes) {
    cutter.feed(std::string_view(&b, 1));
    if (handshakes.empty()) {
      auto hs = cutter.take_handshake();
      ASSERT_TRUE(hs);
      if (*hs) handshakes.push_back(**hs);
      continue;
    }
    auto f = cutter.take_frame();
    // There are two levels of result: the outer one fails on a broken stream, the inner one is
    // empty while more bytes are needed.
    ASSERT_TRUE(f);
    if (*f) frames.push_back(**f);
  }
  EXPECT_EQ(handshakes, std::vector<std::string>{"v178"});
  EXPECT_EQ(frames, (std::vector<Fields>{{"71", "2", "2001", ""}, {"17", "1"}}));
}

// Each case gets a fresh cutter, and the flag picks which of the two take calls has to refuse the
// bytes. The oversized cases contain only a length of 0x01000000 and no body, so the refusal must
// come from the length itself, not from waiting for data.
TEST(TwssimFrameCutter, RefusesBrokenStreams) {
  struct Case {
    std::string name;
    std::string bytes;
    bool handshake;
  };
  const Case cases[] = {
      {"wrong prefix", std::string("GET / HTTP/1.1\r\n"), true},
      {"oversized handshake", std::string("API\0\x01\0\0\0", 8), true},
      {"oversized frame", std::string("\x01\0\0\0", 4), false},
      {"empty frame", std::string("\0\0\0\0", 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameCutter cutter;
    cutter.feed(c.bytes);
    EXPECT_FALSE(c.handshake ? cutter.take_handshake().has_value()
                             : cutter.take_frame().has_value());
  }
}

// The length is 3 + 2 + 5 = 10, or 0x0a, and with its own four bytes the frame has 14. The literal
// is written in pieces because a digit straight after \x0a or \0 would be read as part of the
// escape.
TEST(TwssimEncodeFrame, LengthIsBigEndianAndEveryFieldEndsWithNul) {
  EXPECT_EQ(encode_frame({"15", "1", "DU1,"}), std::string("\0\0\0\x0a"
                                                           "15\0"
                                                           "1\0"
                                                           "DU1,\0",
                                                           14));
}

// A single version sets both ends of the range, and a reversed range is refused rather than
// swapped. Options are what follows the space, with the plus sign kept.
TEST(TwssimVersionText, ParsesRangesSingleVersionsAndOptions) {
  struct Case {
    std::string text;
    bool ok;
    int min, max;
    std::string options;
  };
  const Case cases[] = {
      {"v176..178", true, 176, 178, ""},
      {"v178", true, 178, 178, ""},
      {"v100..178 +PACEAPI", true, 100, 178, "+PACEAPI"},
      {"176..178", false, 0, 0, ""},
      {"v178..176", false, 0, 0, ""},
      {"v17x", false, 0, 0, ""},
      {"", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_version_text(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    // A refused text has no value to look into, so the checks below would be invalid for it.
    if (!c.ok) continue;
    EXPECT_EQ(r->min, c.min);
    EXPECT_EQ(r->max, c.max);
    EXPECT_EQ(r->options, c.options);
  }
}

// The two negative cases that come out as zero must lose their sign: -0.001 rounds to "0.00", not
// "-0.00", and -0.0 is spelled "0".
TEST(TwssimNumbers, SpelledLikeTws) {
  struct Case {
    std::string got, expected;
  };
  const Case cases[] = {
      {java_double(185.0), "185.0"},
      {java_double(185.25), "185.25"},
      {java_double(-0.5), "-0.5"},
      {java_double(1.7976931348623157e308), "1.7976931348623157E308"},
      {money(100000.5), "100000.50"},
      {money(-0.001), "0.00"},
      {decimal(100), "100"},
      {decimal(-50), "-50"},
      {decimal(0.5), "0.5"},
      {decimal(-0.0), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace quilldesk::twssim

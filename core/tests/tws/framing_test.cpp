// Cutting length-prefixed frames out of a byte stream, and the handshake bytes.
#include "tws/frame_cutter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilldesk::tws {
namespace {

// Writes a big-endian length header with no payload behind it, which encode_frame cannot do; each
// cast keeps the low eight bits, so 10 becomes 00 00 00 0a.
std::string be32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// Feeds `bytes` in pieces of `step` and collects every payload cut.
std::vector<std::string> cut_all(const std::string& bytes, std::size_t step) {
  FrameCutter cutter;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < bytes.size(); i += step) {
    cutter.append(std::string_view(bytes).substr(i, step));
    // One append may complete several frames or none, so next() is called until it reports an
    // error or an empty optional, which means more bytes are needed.
    for (;;) {
      auto frame = cutter.next();
      EXPECT_TRUE(frame.has_value());
      if (!frame || !*frame) break;
      out.emplace_back(**frame);
    }
  }
  return out;
}

TEST(FrameCutterTest, CutsWholePayloadsHoweverTheBytesArrive) {
  // The literals are split because "\01" would be read as one octal escape, and the count 6 keeps
  // the embedded NULs.
  const std::string stream = encode_frame(std::string("9\0"
                                                      "1\0"
                                                      "7\0",
                                                      6)) +
                             encode_frame("") + encode_frame(std::string(70000, 'x'));
  const std::vector<std::string> expected = {std::string("9\0"
                                                         "1\0"
                                                         "7\0",
                                                         6),
                                             "", std::string(70000, 'x')};
  // Steps 1 and 3 split the four-byte headers, 4096 spreads the long payload over many appends,
  // and the last step delivers all three frames at once.
  for (const std::size_t step :
       {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(cut_all(stream, step), expected);
  }
}

TEST(FrameCutterTest, WaitsForTheRestOfAFrame) {
  FrameCutter cutter;
  cutter.append(be32(10) + "abc");
  auto frame = cutter.next();
  ASSERT_TRUE(frame.has_value());
  EXPECT_FALSE(frame->has_value());
  // Waiting consumes nothing: the four header bytes and "abc" are all still held.
  EXPECT_EQ(cutter.buffered(), 7u);
}

TEST(FrameCutterTest, LengthOverTheLimitBreaksTheStreamForGood) {
  FrameCutter cutter;
  cutter.append(be32(kMaxPayload));  // the largest allowed length is only waited for
  ASSERT_TRUE(cutter.next().has_value());

  FrameCutter broken;
  // A single payload byte is enough here, so the length is refused from the header without waiting
  // for the rest.
  broken.append(be32(kMaxPayload + 1) + "x");
  auto frame = broken.next();
  ASSERT_FALSE(frame.has_value());
  EXPECT_NE(frame.error().find("exceeds the limit"), std::string::npos);
  // After a refused length there is no known frame boundary, so even a well-formed frame must not
  // revive the cutter.
  broken.append(encode_frame("ok"));
  EXPECT_FALSE(broken.next().has_value());
}

// The fuzz targets read inputs of a few KB: frames this large are only here.
TEST(FrameCutterTest, FramesAtTheSizeLimitArriveWhole) {
  for (const std::size_t size : {kMaxPayload - 1, kMaxPayload}) {
    SCOPED_TRACE(size);
    std::string payload(size, 'x');
    // Distinct end bytes reveal a payload that is shifted or clipped by one.
    payload.front() = 'a';
    payload.back() = 'z';
    const std::string stream = encode_frame(payload) + encode_frame("9");
    FrameCutter cutter;
    std::vector<std::string> cut;
    for (std::size_t i = 0; i < stream.size(); i += 65536) {
      cutter.append(std::string_view(stream).substr(i, 65536));
      for (;;) {
        auto frame = cutter.next();
        ASSERT_TRUE(frame.has_value()) << frame.error();
        if (!*frame) break;
        cut.emplace_back(**frame);
      }
    }
    ASSERT_EQ(cut.size(), 2u);
    // Compared with == so that a failure prints the size and not the whole payload.
    EXPECT_TRUE(cut[0] == payload) << "payload of " << cut[0].size() << " bytes differs";
    EXPECT_EQ(cut[1], "9");
    EXPECT_EQ(cutter.buffered(), 0u);
  }
}

TEST(HandshakeTest, PrefixThenVersionRangeWithoutNul) {
  // Four prefix bytes, a four-byte length of 9 and nine characters of text make 17; the count is
  // explicit because the literal contains NULs.
  const std::string expected("\x41\x50\x49\x00\x00\x00\x00\x09v176..178", 17);
  EXPECT_EQ(encode_handshake(), expected);
}

}  // namespace
}  // namespace quilldesk::tws

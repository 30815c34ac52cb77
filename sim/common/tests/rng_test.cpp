// The seeded generator both simulators draw their markets, tokens and
// identifiers from: a seed names the same streams on every build, so a test
// or a demo run with --seed repeats exactly.
#include "common/rng.hpp"

#include <cctype>

#include <gtest/gtest.h>

namespace quilldesk::sim {
namespace {

TEST(SimRng, StreamsAreFixedByTheSeedAndLabelAlone) {
  SplitMix64 rng(42);
  EXPECT_EQ(rng.next(), 0xbdd732262feb6e95ULL);
  EXPECT_EQ(rng.next(), 0x28efe333b266f103ULL);
  EXPECT_EQ(derive_seed(7, "AAPL"), 0xa057fb3b555860acULL);
  EXPECT_NE(derive_seed(7, "AAPL"), derive_seed(7, "TSLA"));
  EXPECT_NE(derive_seed(7, "AAPL"), derive_seed(8, "AAPL"));

  SplitMix64 tokens(derive_seed(7, "tokens"));
  EXPECT_EQ(uuid_v4(tokens), "110b2617-2d8e-4fcf-9e6c-6786f8782112");
  EXPECT_EQ(hex_token(tokens, 40), "565fce2cff0598da99d9595e3f996db054111e72");
}

TEST(SimRng, UuidsAreVersionFourWithTheRfcVariant) {
  SplitMix64 rng(1);
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = uuid_v4(rng);
    ASSERT_EQ(uuid.size(), 36u) << uuid;
    for (std::size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(uuid[at], '-') << uuid;
    EXPECT_EQ(uuid[14], '4') << uuid;
    EXPECT_NE(std::string_view("89ab").find(uuid[19]), std::string_view::npos) << uuid;
  }
}

TEST(SimRng, HexTokensHaveTheAskedLengthInLowerCaseDigits) {
  SplitMix64 rng(3);
  for (std::size_t length : {0u, 1u, 16u, 17u, 40u}) {
    const std::string token = hex_token(rng, length);
    EXPECT_EQ(token.size(), length);
    for (char c : token) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c)) << token;
  }
}

}  // namespace
}  // namespace quilldesk::sim

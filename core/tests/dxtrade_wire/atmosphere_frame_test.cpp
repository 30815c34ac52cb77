// Cutting frames into segments: length prefixes, tracking ids, envelopes.
#include "dxtrade/wire/atmosphere_frame.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire_test_support.hpp"

namespace quilldesk::dxtrade::ws {
namespace {

constexpr const char* kId = "0d1f0e2a-3b4c-4d5e-8f60-718293a4b5c6";

// Short envelopes whose decoded form names them: Unhandled of type A, B, P.
constexpr std::string_view kA = R"({"type":"A"})";  // 12 characters
constexpr std::string_view kB = R"({"type":"B"})";
// JSON holding "|" inside a string: plain cutting would split it.
constexpr std::string_view kPipe = R"({"type":"P","body":"a|b"})";  // 25 characters

// "<length>|<text>" for ASCII text.
std::string prefixed(std::string_view text) { return fmt::format("{}|{}", text.size(), text); }

// One word per message: the Unhandled type, with its body when it has one.
std::vector<std::string> names(const AtmosphereFrame& frame) {
  std::vector<std::string> out;
  for (const auto& m : frame.messages) {
    const auto* u = std::get_if<message::Unhandled>(&m);
    if (u == nullptr) {
      out.push_back(fmt::format("<variant {}>", m.index()));
    } else {
      out.push_back(u->body.is_null() ? u->type : u->type + ":" + u->body.dump());
    }
  }
  return out;
}

struct Case {
  std::string name;
  std::string frame;
  std::optional<std::string> tracking_id;
  std::vector<std::string> messages;
};

std::vector<Case> cases() {
  const std::string a(kA), b(kB), pipe(kPipe);
  return {
      {"tracking id, heartbeat interval and padding", fmt::format("{}|25000|X", kId), kId, {}},
      {"handshake under a length prefix that is no envelope",
       fmt::format("{}|{}|25000|X|", 44, kId),
       kId,
       {}},
      {"upper-case hexadecimal tracking id",
       "0D1F0E2A-3B4C-4D5E-8F60-718293A4B5C6",
       "0D1F0E2A-3B4C-4D5E-8F60-718293A4B5C6",
       {}},
      {"tracking id then a message", fmt::format("{}|{}", kId, prefixed(a)), kId, {"A"}},
      {"a second tracking id is decoded and dropped",
       fmt::format("{}|0d1f0e2a-3b4c-4d5e-8f60-000000000000", kId),
       kId,
       {}},
      {"36 characters with a non-hex letter",
       "0d1f0e2a-3b4c-4d5e-8f60-718293a4b5cg",
       std::nullopt,
       {}},
      {"35 characters", "0d1f0e2a-3b4c-4d5e-8f60-718293a4b5c", std::nullopt, {}},
      {"36 digits are a number, not an id", std::string(36, '7'), std::nullopt, {}},

      {"one envelope behind its length", prefixed(a), std::nullopt, {"A"}},
      {"one envelope behind a wrong length", "57|" + a, std::nullopt, {"A"}},
      {"envelope without prefix", a, std::nullopt, {"A"}},
      {"two prefixed envelopes cut by |",
       prefixed(a) + "|" + prefixed(b),
       std::nullopt,
       {"A", "B"}},
      // Atmosphere puts no "|" between a message and the next length.
      {"two prefixed envelopes back to back", prefixed(a) + prefixed(b), std::nullopt, {"A", "B"}},
      {"| inside a JSON string, with length",
       prefixed(pipe) + prefixed(a),
       std::nullopt,
       {"P:\"a|b\"", "A"}},
      {"| inside a JSON string, without length: cut and lost", pipe, std::nullopt, {}},
      {"prefixed envelope, then padding", prefixed(a) + "|X", std::nullopt, {"A"}},
      {"array envelope behind its length",
       prefixed(R"(["A",1,{"x":"|"}])"),
       std::nullopt,
       {"A:{\"x\":\"|\"}"}},

      // A prefix that does not fit hands the rest of the frame to plain cutting.
      {"length ends inside text: plain cutting", "12|" + a + "x|" + b, std::nullopt, {"B"}},
      {"plain cutting lasts to the frame's end",
       "3|abc|" + prefixed(pipe) + "|" + a,
       std::nullopt,
       {"A"}},
      {"a good message before a bad prefix is kept",
       prefixed(a) + "99|" + b,
       std::nullopt,
       {"A", "B"}},
      {"length beyond the frame", "99999999999999999999999999|" + a, std::nullopt, {"A"}},
      {"zero length", "0|" + a, std::nullopt, {"A"}},
      {"length with nothing after it", "12|", std::nullopt, {}},

      {"empty frame", "", std::nullopt, {}},
      {"only separators", "|||", std::nullopt, {}},
      {"only a number", "12345", std::nullopt, {}},
      {"bad parts do not stop the frame",
       "garbage|" + a + "|[1]|{\"type\":|" + b,
       std::nullopt,
       {"A", "B"}},
  };
}

TEST(AtmosphereFrame, CutsSegmentsAndDecodesEnvelopes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name + ": " + c.frame);
    const AtmosphereFrame frame = parse_atmosphere_frame(c.frame);
    EXPECT_EQ(frame.tracking_id, c.tracking_id);
    EXPECT_EQ(names(frame), c.messages);
  }
}

// The server counts a message in UTF-16 code units: "é" is one unit in two
// bytes, "😀" two units (a surrogate pair) in four bytes.
TEST(AtmosphereFrame, LengthCountsUtf16CodeUnits) {
  const std::string envelope = R"({"type":"X","body":"é|😀"})";
  ASSERT_EQ(envelope.size(), 29u);
  const std::string decoded = "X:\"é|😀\"";
  EXPECT_EQ(names(parse_atmosphere_frame("26|" + envelope + "26|" + envelope)),
            (std::vector<std::string>{decoded, decoded}));
  // The byte count is not the server's count: the frame falls back to
  // plain cutting, which splits the JSON at its "|".
  EXPECT_EQ(names(parse_atmosphere_frame("29|" + envelope)), std::vector<std::string>{});
  // Long ASCII runs between the wider characters, each counted in full.
  const std::string mixed =
      R"({"type":"W","body":"abcdefghijklmnopqrst é 0123456789 😀 ABCDEFGHIJKLMNOP €x|y"})";
  ASSERT_EQ(mixed.size(), 85u);
  EXPECT_EQ(names(parse_atmosphere_frame("80|" + mixed + "80|" + mixed)).size(), 2u);
  EXPECT_EQ(names(parse_atmosphere_frame("79|" + mixed)), std::vector<std::string>{});
  EXPECT_EQ(names(parse_atmosphere_frame("81|" + mixed)), std::vector<std::string>{});
  // 18 units end inside the surrogate pair: no message of that length.
  const std::string emoji = R"({"type":"Y","b":"😀|"})";  // 17 + 2 + 1 + 2 units
  EXPECT_EQ(names(parse_atmosphere_frame("22|" + emoji)), std::vector<std::string>{"Y"});
  EXPECT_EQ(names(parse_atmosphere_frame("18|" + emoji)), std::vector<std::string>{});
}

TEST(AtmosphereFrame, MessagesKeepSegmentOrderAndAreFullyDecoded) {
  const std::string orders = R"({"type":"ORDERS","accountId":"A1","body":[{"orderId":"o|1"}]})";
  const std::string quotes = R"({"type":"QUOTE","body":[{"symbol":"X","bid":1}]})";
  const AtmosphereFrame frame =
      parse_atmosphere_frame(prefixed(orders) + prefixed(quotes) + "|" + kId);
  EXPECT_EQ(frame.tracking_id, kId);
  ASSERT_EQ(frame.messages.size(), 2u);
  const auto* first = std::get_if<message::Orders>(&frame.messages[0]);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->orders.size(), 1u);
  EXPECT_EQ(first->orders[0].orderId, "o|1");
  EXPECT_EQ(first->orders[0].account, "A1");
  EXPECT_EQ(frame.messages[1], DxTradeMessage(message::Quotes{{PriceQuote{"X", 1.0}}}));
}

}  // namespace
}  // namespace quilldesk::dxtrade::ws

/*
 * Checks that a CodedText, which keeps known words as codes and other texts as themselves, behaves
 * like a std::optional<std::string> holding the same text. The values from cases() are put through
 * construction, assignment, emplace, reset, copy, move and comparison, and expect_same() judges
 * the results against a plain optional. A template then walks the word tables of the order
 * vocabularies, where a word's index has to match its enumerator. The last tests follow spellings
 * through JSON and the debug form.
 */
#include "types/coded_text.hpp"

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "types/order_codes.hpp"
#include "types/records.hpp"
#include "types/records_json.hpp"

namespace quilldesk {
namespace {

using order_code::Side;

// A nullopt code goes with an absent text as well as with a text outside the vocabulary, so
// presence has to be checked apart from the code.
struct Case {
  std::optional<std::string> text;
  std::optional<Side> code;  // what code() gives
};

// Every kind of value the representation treats differently: absent, the
// vocabulary's words (kept as codes) and texts that only look like them or
// are outside it (kept as themselves), short and long.
const std::vector<Case>& cases() {
  // Matching is exact: "buy", "BUY " and BUY followed by a NUL get no code. The explicit length 4
  // is what keeps that NUL in the string.
  static const std::vector<Case> kCases = {
      {std::nullopt, std::nullopt},
      {"BUY", Side::buy},
      {"SELL", Side::sell},
      {"", std::nullopt},
      {"buy", std::nullopt},
      {"BUY ", std::nullopt},
      {std::string("BUY\0", 4), std::nullopt},
      {"SSHORT", std::nullopt},
      {std::string(15, '\xFF'), std::nullopt},
      {"a side text longer than any small-string buffer", std::nullopt},
  };
  return kCases;
}

// std::optional has no stream output, so the value is wrapped in a SideText, which can print an
// absent one too.
std::string name_of(const std::optional<std::string>& value) {
  std::ostringstream out;
  out << SideText(value);
  return out.str();
}

// Reads `text` every way a caller can and compares with the std::optional.
void expect_same(const SideText& text, const std::optional<std::string>& expected) {
  EXPECT_EQ(text.has_value(), expected.has_value());
  EXPECT_EQ(static_cast<bool>(text), expected.has_value());
  EXPECT_EQ(static_cast<std::optional<std::string>>(text), expected);
  EXPECT_EQ(text == std::nullopt, !expected);
  EXPECT_TRUE(text == expected);
  EXPECT_EQ(text.value_or("fallback"), expected.value_or("fallback"));
  if (expected) {
    EXPECT_EQ(*text, *expected);
    EXPECT_EQ(text->size(), expected->size());
    EXPECT_EQ(text.value(), *expected);
    EXPECT_TRUE(text == *expected);
  } else {
    EXPECT_THROW((void)text.value(), std::bad_optional_access);
    // Absent and empty must stay different here, even though * reads an absent value as an empty
    // text.
    EXPECT_FALSE(text == "");
#if !defined(_GLIBCXX_ASSERTIONS)
    // Never some marker's bytes: an absent value read by mistake reads empty.
    EXPECT_EQ(*text, "");
#endif
  }
}

TEST(CodedText, ReadsBackExactlyTheTextItWasGivenWithTheWordsCode) {
  for (const auto& [value, code] : cases()) {
    SCOPED_TRACE(name_of(value));
    expect_same(SideText(value), value);
    EXPECT_EQ(SideText(value).code(), code);
    // Starting from a text outside the vocabulary makes the assignment replace a stored text with
    // a code, another text or nothing.
    SideText assigned = "to be replaced";
    assigned = value;
    expect_same(assigned, value);
    EXPECT_EQ(assigned.code(), code);
    // The plain string, string_view and emplace forms have no way to say absent, so they run only
    // for cases with a text.
    if (value) {
      expect_same(SideText(*value), value);
      expect_same(SideText(std::string_view(*value)), value);
      SideText emplaced;
      EXPECT_EQ(emplaced.emplace(*value), *value);
      expect_same(emplaced, value);
    }
    SideText reset(value);
    reset.reset();
    expect_same(reset, std::nullopt);
  }
  expect_same(SideText(Side::sell), "SELL");
}

TEST(CodedText, CopiesAndMovesKeepTheValueWhateverTheTargetHeld) {
  for (const auto& [value, code] : cases()) {
    // Ten values over ten targets give 100 pairs, among them a long text replaced by a code and a
    // code replaced by a long text, where the old content has to be let go correctly.
    for (const auto& [target, target_code] : cases()) {
      SCOPED_TRACE(name_of(value) + " into " + name_of(target));
      const SideText source(value);

      SideText copied(target);
      copied = source;
      expect_same(copied, value);
      expect_same(source, value);

      SideText moved(target);
      SideText moved_source(value);
      moved = std::move(moved_source);
      expect_same(moved, value);
      // This differs from std::optional, which still has a value after being moved from. Here the
      // source becomes absent.
      EXPECT_EQ(moved_source, std::nullopt);  // NOLINT(bugprone-use-after-move)

      SideText self(value);
      // Self-assignment must not drop the stored text before copying it.
      self = self;
      expect_same(self, value);
    }
    SCOPED_TRACE(name_of(value));
    const SideText source(value);
    expect_same(SideText(source), value);
    SideText moved_from(value);
    expect_same(SideText(std::move(moved_from)), value);
  }
}

TEST(CodedText, OrdersAndComparesLikeStdOptional) {
  for (const auto& a : cases()) {
    for (const auto& b : cases()) {
      SCOPED_TRACE(name_of(a.text) + " against " + name_of(b.text));
      EXPECT_EQ(SideText(a.text) == SideText(b.text), a.text == b.text);
      // Order follows the text and not the way it is kept: "BUY" has a code and "BUY " has none,
      // yet "BUY" sorts first. As in std::optional, absent sorts before any text.
      EXPECT_EQ(SideText(a.text) < SideText(b.text), a.text < b.text);
      EXPECT_EQ(SideText(a.text) == b.text, a.text == b.text);
    }
  }
}

// Each vocabulary's words read back as themselves under their own code.
template <typename Code>
void expect_vocabulary_round_trips() {
  const auto& texts = CodeTexts<Code>::kTexts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const CodedText<Code> text{std::string(texts[i])};
    EXPECT_EQ(*text, texts[i]);
    // The table index is cast straight to the enum, so kTexts and the enumerators must be in the
    // same order. Inserting a word in one of them alone shifts the codes after it.
    EXPECT_EQ(text.code(), static_cast<Code>(i)) << texts[i];
    EXPECT_EQ(*CodedText<Code>(static_cast<Code>(i)), texts[i]);
  }
}

// The template covers a vocabulary only if it is named here, so a new one needs its own line.
TEST(CodedText, EveryOrderVocabularyRoundTrips) {
  expect_vocabulary_round_trips<order_code::Side>();
  expect_vocabulary_round_trips<order_code::Type>();
  expect_vocabulary_round_trips<order_code::Status>();
  expect_vocabulary_round_trips<order_code::TimeInForce>();
  expect_vocabulary_round_trips<order_code::PositionEffect>();
}

TEST(CodedText, AnOrdersWordsComeBackFromJsonAsTheServerSpeltThem) {
  // Known words, and the same words spelt otherwise: both kinds are written
  // back letter for letter.
  const auto order = parse_order(R"({"side":"BUY","type":"TRAILING_STOP","status":"Working",)"
                                 R"("tif":"GTC","timeInForce":"gtc",)"
                                 R"("legs":[{"positionEffect":"Opening"},{"positionEffect":"CLOSING"}]})");
  ASSERT_TRUE(order.has_value()) << order.error().display();
  EXPECT_EQ(order->side.code(), order_code::Side::buy);
  EXPECT_EQ(order->type.code(), std::nullopt);
  // One letter in another case is enough to lose the code, but the text itself is kept for writing
  // back.
  EXPECT_EQ(order->status.code(), std::nullopt);
  EXPECT_EQ(order->tif.code(), order_code::TimeInForce::gtc);
  EXPECT_EQ(order->legs->at(1).positionEffect.code(), order_code::PositionEffect::closing);

  const OrderedJson json = to_json(*order);
  EXPECT_EQ(json["side"], "BUY");
  EXPECT_EQ(json["type"], "TRAILING_STOP");
  EXPECT_EQ(json["status"], "Working");
  EXPECT_EQ(json["tif"], "GTC");
  EXPECT_EQ(json["timeInForce"], "gtc");
  EXPECT_EQ(json["legs"][0]["positionEffect"], "Opening");
  EXPECT_EQ(json["legs"][1]["positionEffect"], "CLOSING");
  // A field the input lacks is written as null, not left out.
  EXPECT_TRUE(json["rejectReason"].is_null());
}

TEST(CodedText, DebugForm) {
  EXPECT_EQ(debug_form(SideText()), "None");
  // Inner quotes are escaped. A text kept as itself and a word kept as a code print in the same
  // form.
  EXPECT_EQ(debug_form(SideText("say \"hi\"")), R"(Some("say \"hi\""))");
  EXPECT_EQ(debug_form(SideText("BUY")), R"(Some("BUY"))");
}

}  // namespace
}  // namespace quilldesk

/*
 * Holds OptionalText to the behaviour of std::optional<std::string>, which serves as the model
 * throughout. One list of sample values feeds most of the tests, singly or in pairs, and a shared
 * check reads each result in every way and compares it with the model. The danger watched for is a
 * present text being taken for an absent one, or the reverse, after copying, moving, assigning or
 * resetting.
 */
#include "types/optional_text.hpp"

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quilldesk {
namespace {

// Every kind of value the representation treats differently: absent, texts
// in the small buffer and allocated ones, and texts made of the absent mark's
// bytes, which must stay present however they are copied or moved.
const std::vector<std::optional<std::string>>& values() {
  // Built once and returned by reference, so the nested loops below can walk the same list twice
  // at a time.
  static const std::vector<std::optional<std::string>> kValues = {
      std::nullopt,
      "",
      "BUY",
      "2026-12-16T09:30:00Z",
      std::string(OptionalText::kAbsentMark),
      std::string(OptionalText::kAbsentMark) + "x",
      std::string(OptionalText::kAbsentMark.substr(1)),
      std::string(40, '\xFF'),
  };
  return kValues;
}

std::string name_of(const std::optional<std::string>& value) {
  std::ostringstream out;
  out << OptionalText(value);
  return out.str();
}

// Reads `text` every way a caller can and compares with the std::optional.
void expect_same(const OptionalText& text, const std::optional<std::string>& expected) {
  EXPECT_EQ(text.has_value(), expected.has_value());
  EXPECT_EQ(static_cast<bool>(text), expected.has_value());
  EXPECT_EQ(static_cast<std::optional<std::string>>(text), expected);
  EXPECT_EQ(text == std::nullopt, !expected);
  EXPECT_TRUE(text == expected);
  EXPECT_EQ(text.value_or("fallback"), expected.value_or("fallback"));
  // Dereferencing is only defined for a present value, so the absent branch checks the throwing
  // access instead. It also checks that absent differs from an empty text, which a representation
  // by content could easily confuse.
  if (expected) {
    EXPECT_EQ(*text, *expected);
    EXPECT_EQ(text->size(), expected->size());
    EXPECT_EQ(text.value(), *expected);
    EXPECT_TRUE(text == *expected);
  } else {
    EXPECT_THROW((void)text.value(), std::bad_optional_access);
    EXPECT_FALSE(text == "");
  }
}

TEST(OptionalText, ReadsLikeTheStdOptionalItWasMadeFrom) {
  for (const auto& value : values()) {
    SCOPED_TRACE(name_of(value));
    expect_same(OptionalText(value), value);
    // Starting from a present text makes the nullopt case prove that assignment clears what was
    // there.
    OptionalText assigned = "to be replaced";
    assigned = value;
    expect_same(assigned, value);
    // Made from a plain string the result must be present whatever its bytes are, even when they
    // equal the absent mark.
    if (value) expect_same(OptionalText(*value), value);
  }
}

TEST(OptionalText, CopiesAndMovesKeepTheValueWhateverTheTargetHeld) {
  // The targets' own buffers matter: a text moved or copied into an
  // allocated buffer must not turn the absent mark into a present text.
  for (const auto& value : values()) {
    for (const auto& target : values()) {
      SCOPED_TRACE(name_of(value) + " into " + name_of(target));
      const OptionalText source(value);

      OptionalText copied(target);
      copied = source;
      expect_same(copied, value);

      OptionalText moved(target);
      // A move may empty its source, so each round needs a fresh one; `source` is const and stays
      // intact for the copy above.
      OptionalText moved_source(value);
      moved = std::move(moved_source);
      expect_same(moved, value);

      OptionalText self(value);
      // Copying in place must not clear the text before it is read.
      self = self;
      expect_same(self, value);
    }
    SCOPED_TRACE(name_of(value));
    const OptionalText source(value);
    expect_same(OptionalText(source), value);
    OptionalText moved_from(value);
    expect_same(OptionalText(std::move(moved_from)), value);
  }
}

TEST(OptionalText, MovedFromLikeStdOptional) {
  OptionalText present = "a text longer than the small buffer";
  OptionalText taken = std::move(present);
  // A moved-from optional still holds a value, whose string has been emptied, so the source must
  // compare equal to "" and not become absent. An absent source stays absent, as checked next.
  EXPECT_EQ(present, "");  // NOLINT(bugprone-use-after-move): what std::optional leaves
  OptionalText absent;
  taken = std::move(absent);
  EXPECT_EQ(absent, std::nullopt);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(taken, std::nullopt);

  OptionalText text = "2026-12-16T09:30:00Z";
  // Dereferencing an rvalue moves the string out but leaves the object present and empty, the same
  // rule as for moving the whole.
  const std::string out = *std::move(text);
  EXPECT_EQ(out, "2026-12-16T09:30:00Z");
  EXPECT_EQ(text, "");  // NOLINT(bugprone-use-after-move)
}

TEST(OptionalText, ResetAndEmplace) {
  for (const auto& value : values()) {
    SCOPED_TRACE(name_of(value));
    OptionalText text(value);
    text.reset();
    expect_same(text, std::nullopt);
    text = std::nullopt;
    expect_same(text, std::nullopt);
    // The value returned by emplace is compared too. An absent sample is emplaced as "", which
    // must give a present empty text right after a reset.
    EXPECT_EQ(text.emplace(value.value_or("")), value.value_or(""));
    expect_same(text, value.value_or(""));
  }
}

TEST(OptionalText, OrdersAndComparesLikeStdOptional) {
  for (const auto& a : values()) {
    for (const auto& b : values()) {
      SCOPED_TRACE(name_of(a) + " against " + name_of(b));
      EXPECT_EQ(OptionalText(a) == OptionalText(b), a == b);
      // With std::optional an absent value sorts before every present one, the empty text
      // included. The loops take each pair in both orders and each value against itself.
      EXPECT_EQ(OptionalText(a) < OptionalText(b), a < b);
      EXPECT_EQ(OptionalText(a) == b, a == b);
    }
  }
}

TEST(OptionalText, DebugForm) {
  EXPECT_EQ(debug_form(OptionalText()), "None");
  // Quotes inside the text are escaped, so a text that reads None prints differently from an
  // absent value.
  EXPECT_EQ(debug_form(OptionalText("say \"hi\"")), R"(Some("say \"hi\""))");
}

}  // namespace
}  // namespace quilldesk

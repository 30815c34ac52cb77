/*
 * Runs tables of JSON texts through two forgiving readers and checks the matching writers by
 * dumping what they leave in a target. A reader's input is parsed first, so integers, unsigned
 * values and floats arrive as the separate number kinds of nlohmann::json. The write test starts
 * each target from the text "stale", so a writer that merely skips an absent value is caught.
 */
#include "json/json_rules.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace quilldesk {
namespace {

using nlohmann::json;

TEST(StringOrNumber, ReadsEveryKindOfValue) {
  struct Case {
    const char* name;
    const char* value;  // JSON text
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"integer beyond 32 bits", "12345678901", "12345678901"},
      {"negative integer", "-42", "-42"},
      {"above the signed 64-bit range", "18446744073709551615", "18446744073709551615"},
      {"string unchanged", R"("A-1")", "A-1"},
      {"string that looks numeric", R"("007")", "007"},
      {"empty string", R"("")", ""},
      {"null", "null", std::nullopt},
      {"true", "true", "true"},
      {"false", "false", "false"},
      {"float in shortest form", "0.1", "0.1"},
      {"whole float keeps .0", "12.0", "12.0"},
      {"exponent", "1e20", "1e+20"},
      {"array as compact text", R"([1, "a"])", R"([1,"a"])"},
      {"object as compact text", R"({ "k" : 1 })", R"({"k":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_string_or_number(json::parse(c.value)), c.expected);
  }
}

TEST(StringOrNumber, InvalidUtf8InCallerTreeDoesNotThrow) {
  // The tree is built by hand because json::parse would refuse this byte. A plain dump() throws on
  // invalid UTF-8, so the array must be dumped with replacement: 0xFF becomes EF BF BD, which is
  // U+FFFD.
  json value = json::array({std::string("\xff")});
  EXPECT_EQ(read_string_or_number(value), "[\"\xEF\xBF\xBD\"]");
}

TEST(NanAsNone, ReadsNumbersAndNothingElse) {
  struct Case {
    const char* name;
    const char* value;
    std::optional<double> expected;
  };
  // A numeric string such as "5" is not converted; only real JSON numbers give a value.
  // 18446744073709551615 has no exact double, so both sides round to the same neighbour.
  const std::vector<Case> cases = {
      {"integer converted", "5", 5.0},
      {"negative float", "-2.5", -2.5},
      {"huge unsigned", "18446744073709551615", 18446744073709551615.0},
      {"the NaN string", R"("NaN")", std::nullopt},
      {"a numeric string", R"("5")", std::nullopt},
      {"null", "null", std::nullopt},
      {"boolean", "true", std::nullopt},
      {"array", "[1]", std::nullopt},
      {"object", R"({"v":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_nan_as_none(json::parse(c.value)), c.expected);
  }
}

TEST(FieldRules, Write) {
  struct NumberCase {
    const char* name;
    std::optional<double> value;
    const char* dumped;
  };
  const std::vector<NumberCase> numbers = {
      {"absent", std::nullopt, "null"},
      {"NaN", std::nan(""), "null"},
      {"infinity", std::numeric_limits<double>::infinity(), "null"},
      {"minus infinity", -std::numeric_limits<double>::infinity(), "null"},
      {"shortest round trip", 0.1, "0.1"},
      {"whole value", 12.0, "12.0"},
      {"negative", -187.25, "-187.25"},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.name);
    json plain = "stale";
    write_nan_as_none(c.value, plain);
    EXPECT_EQ(plain.dump(), c.dumped);
    // ordered_json is a different type from json, so the writer has to work for both.
    nlohmann::ordered_json ordered = "stale";
    write_nan_as_none(c.value, ordered);
    EXPECT_EQ(ordered.dump(), c.dumped);
  }

  json id = "stale";
  write_string_or_number(std::nullopt, id);
  EXPECT_TRUE(id.is_null());
  // Digits are written as text. A value that was read from a JSON number therefore goes out
  // quoted.
  write_string_or_number("12345678901", id);
  EXPECT_EQ(id.dump(), R"("12345678901")");
}

}  // namespace
}  // namespace quilldesk

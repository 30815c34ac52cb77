/*
 * Pins down the lenient conversions between JSON values and C++ optionals, and the text form of
 * epoch milliseconds. The read tests parse a small JSON text, convert it and compare with an
 * optional, where nullopt stands for a value that does not count. The write tests start from a
 * filled target and look at its dump, so a conversion that left the old content in place would
 * show. The time test is separate and checks rounding and the ends of the representable range.
 */
#include "types/json_rules.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "types/epoch_time.hpp"

namespace quilldesk {
namespace {

using nlohmann::json;

TEST(StringOrNumber, ReadsEveryKindOfValue) {
  struct Case {
    const char* name;
    const char* value;  // JSON text
    std::optional<std::string> expected;
  };
  // Only null gives nullopt. A string comes back without quotes and untouched, so "007" keeps its
  // zeros, while any other kind becomes its compact JSON text: the float 12.0 keeps its .0 and
  // 1e20 is spelled 1e+20.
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
  // The tree is built by hand because the parser would reject this byte. A plain dump() throws on
  // invalid UTF-8, so the conversion has to put U+FFFD, the bytes EF BF BD, in its place.
  json value = json::array({std::string("\xff")});
  EXPECT_EQ(read_string_or_number(value), "[\"\xEF\xBF\xBD\"]");
}

TEST(NanAsNone, ReadsNumbersAndNothingElse) {
  struct Case {
    const char* name;
    const char* value;
    std::optional<double> expected;
  };
  // Only JSON numbers count: the string "5" is not converted, and the string "NaN" needs no rule
  // of its own. The largest unsigned value has no exact double, and both sides round to 2 to the
  // power 64.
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
  // JSON has no spelling for NaN or the infinities, so they are written as null just like an
  // absent value, and reading them back cannot tell which it was.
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
    // The ordered variant is a separate C++ type, so the writer has to work for it as well.
    nlohmann::ordered_json ordered = "stale";
    write_nan_as_none(c.value, ordered);
    EXPECT_EQ(ordered.dump(), c.dumped);
  }

  json id = "stale";
  write_string_or_number(std::nullopt, id);
  EXPECT_TRUE(id.is_null());
  // The text is written as a JSON string even when it is all digits, so an identifier that arrived
  // as a number goes out quoted.
  write_string_or_number("12345678901", id);
  EXPECT_EQ(id.dump(), R"("12345678901")");
}

TEST(EpochMsToIso, FormatsUtcSeconds) {
  struct Case {
    const char* name;
    std::int64_t ms;
    const char* expected;
  };
  // Seconds are rounded down, also before 1970. Integer division in C++ would turn -1 ms into
  // second 0, the epoch itself; the right answer is second -1, 23:59:59 the day before, and -1001
  // ms falls to second -2. Outside the years 0000 to 9999 the result is an empty string, and the
  // int64 limits must get there without overflowing on the way.
  const std::vector<Case> cases = {
      {"epoch", 0, "1970-01-01T00:00:00Z"},
      {"milliseconds dropped, not rounded", 1700000000999, "2023-11-14T22:13:20Z"},
      {"whole second", 1700000000000, "2023-11-14T22:13:20Z"},
      {"leap day", 951782400000, "2000-02-29T00:00:00Z"},
      {"one ms before epoch floors to the earlier second", -1, "1969-12-31T23:59:59Z"},
      {"exactly one second before", -1000, "1969-12-31T23:59:59Z"},
      {"just over one second before", -1001, "1969-12-31T23:59:58Z"},
      {"one day before", -86400000, "1969-12-31T00:00:00Z"},
      {"before 1900", -2208988800001, "1899-12-31T23:59:59Z"},
      {"first representable", -62167219200000, "0000-01-01T00:00:00Z"},
      {"last representable", 253402300799999, "9999-12-31T23:59:59Z"},
      {"just before the range", -62167219200001, ""},
      {"just after the range", 253402300800000, ""},
      {"int64 min", std::numeric_limits<std::int64_t>::min(), ""},
      {"int64 max", std::numeric_limits<std::int64_t>::max(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(epoch_ms_to_iso(c.ms), c.expected);
  }
}

}  // namespace
}  // namespace quilldesk

// JsonFault: why a JSON value could not be read as the record or wire object
// it should be, and where. Every JSON reader of the tree (the trading records,
// the stream's wire objects and bodies) reports through this one type, so the
// texts are the same wherever a value is read:
//
//   "invalid type: string \"5\", expected a number in field `quantity`"
//   "invalid value: integer `3000000000`, expected a 32-bit integer in field `precision`"
//   "duplicate field `status`"           a key the body gave twice, where it is read
//   "missing field `orderId`"            a required key
//
// A value is described as: null, boolean `true`, integer `5`, floating point
// `2.0` (the JSON writer's form: shortest round trip, a whole value keeps
// ".0"), string "..." (debug form, at most 60 code points), an array, an
// object. The path names the place, built while unwinding: a key, or an
// "[i]" step for a list item ("legs[1].price", "[3].status"); fault_text
// calls it a field, or an item when the path ends with "]".
//
// Plain values and pure functions; thread-safe.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace quilldesk {

struct JsonFault {
  std::string head;  // "invalid type: string \"5\", expected a number"
  std::string path;  // "legs[1].price"; empty at the value itself
};
using JsonCheck = std::expected<void, JsonFault>;

// "string \"5\"", "floating point `2.0`", "an object", ...
[[nodiscard]] std::string describe_json_value(const nlohmann::json& value);

[[nodiscard]] std::unexpected<JsonFault> invalid_type(const nlohmann::json& value,
                                                      std::string_view expected);
[[nodiscard]] std::unexpected<JsonFault> invalid_value(const nlohmann::json& value,
                                                       std::string_view expected);
[[nodiscard]] std::unexpected<JsonFault> duplicate_field(std::string_view key);
[[nodiscard]] std::unexpected<JsonFault> missing_field(std::string_view key);

// Puts a key or an "[i]" step in front of the fault's path.
void prefix_path(JsonFault& fault, std::string_view step);

// The head, then " in field `path`" / " in item `path`" when there is a path.
[[nodiscard]] std::string fault_text(const JsonFault& fault);
[[nodiscard]] inline Error to_error(const JsonFault& fault) {
  return Error::json(fault_text(fault));
}

// "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
[[nodiscard]] std::string without_exception_tag(std::string_view what);

// The integer rule: a JSON integer within Int ("a 64-bit integer" /
// "a 32-bit integer"); an integer outside it is an invalid value, anything
// else (a number with a fraction or an exponent included) an invalid type.
template <std::signed_integral Int>
inline constexpr std::string_view kIntegerExpected = sizeof(Int) == 4 ? "a 32-bit integer"
                                                                      : "a 64-bit integer";

template <std::signed_integral Int>
[[nodiscard]] std::expected<Int, JsonFault> read_integer(const nlohmann::json& value) {
  // is_number_integer() includes the unsigned kind, which holds values above
  // the signed 64-bit range.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      return invalid_value(value, kIntegerExpected<Int>);
    }
    return static_cast<Int>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (!std::in_range<Int>(n)) return invalid_value(value, kIntegerExpected<Int>);
    return static_cast<Int>(n);
  }
  return invalid_type(value, kIntegerExpected<Int>);
}

}  // namespace quilldesk

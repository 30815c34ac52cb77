/*
 * Converts between loosely typed JSON values and optional text or doubles. Reading goes by the
 * type stored in the value; writing runs through one template per rule, so the plain and the
 * key-ordered tree receive the same result. The functions share no state.
 */
#include "json/json_rules.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quilldesk {

namespace {

template <typename JsonT>
void write_text_or_null(const std::optional<std::string>& value, JsonT& out) {
  if (value) {
    out = *value;
  } else {
    out = nullptr;
  }
}

template <typename JsonT>
void write_finite_or_null(std::optional<double> value, JsonT& out) {
  // A NaN stored as a number would only print as null; testing here makes the tree itself hold
  // null.
  if (value && std::isfinite(*value)) {
    out = *value;
  } else {
    out = nullptr;
  }
}

}  // namespace

std::optional<std::string> read_string_or_number(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null:
    // Dumping a discarded value would yield placeholder text, so it counts as absent.
    case Kind::discarded:
      return std::nullopt;
    case Kind::string:
      return value.get_ref<const std::string&>();
    // Ids are mostly integers: format them without going through the serializer.
    case Kind::number_integer:
      return std::string(fmt::format_int(value.get<std::int64_t>()).str());
    // Kept apart from the signed case: 18446744073709551615 would turn into -1 as an int64.
    case Kind::number_unsigned:
      return std::string(fmt::format_int(value.get<std::uint64_t>()).str());
    default:
      // replace: a caller-built tree may hold invalid UTF-8, which must not throw.
      return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

void write_string_or_number(const std::optional<std::string>& value, nlohmann::json& out) {
  write_text_or_null(value, out);
}
void write_string_or_number(const std::optional<std::string>& value, nlohmann::ordered_json& out) {
  write_text_or_null(value, out);
}

std::optional<double> read_nan_as_none(const nlohmann::json& value) {
  // Checked first because get<double>() throws on a string.
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

void write_nan_as_none(std::optional<double> value, nlohmann::json& out) {
  write_finite_or_null(value, out);
}
void write_nan_as_none(std::optional<double> value, nlohmann::ordered_json& out) {
  write_finite_or_null(value, out);
}

}  // namespace quilldesk

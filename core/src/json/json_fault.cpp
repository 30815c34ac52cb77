/*
 * Makes the texts that JSON read failures are reported with. The four fault makers fill only the
 * head and leave the path empty; prefix_path then adds steps from the innermost outwards, and
 * fault_text joins both parts once the path is complete.
 */
#include "json/json_fault.hpp"

#include <fmt/format.h>

#include "base/debug_form.hpp"
#include "base/text_format.hpp"

namespace quilldesk {

std::string describe_json_value(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  switch (value.type()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Kind::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Kind::number_unsigned:
      // Read as int64, a value above the signed range would show as negative.
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Kind::number_float:
      // fmt would print 2.0 as `2`, just like an integer; dump keeps the ".0".
      return fmt::format("floating point `{}`", value.dump());
    case Kind::string:
      // Cut before quoting, so the limit counts the value's own code points, not quotes or
      // escapes.
      return "string " + debug_form(truncate_code_points(value.get_ref<const std::string&>(), 60));
    case Kind::array:
      return "an array";
    case Kind::object:
      return "an object";
    case Kind::binary:
      return "binary data";
    case Kind::discarded:
      return "a discarded value";
  }
  return "a value";
}

std::unexpected<JsonFault> invalid_type(const nlohmann::json& value, std::string_view expected) {
  return std::unexpected(JsonFault{
      fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected), {}});
}

std::unexpected<JsonFault> invalid_value(const nlohmann::json& value, std::string_view expected) {
  return std::unexpected(JsonFault{
      fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected), {}});
}

std::unexpected<JsonFault> duplicate_field(std::string_view key) {
  return std::unexpected(JsonFault{fmt::format("duplicate field `{}`", key), {}});
}

std::unexpected<JsonFault> missing_field(std::string_view key) {
  return std::unexpected(JsonFault{fmt::format("missing field `{}`", key), {}});
}

void prefix_path(JsonFault& fault, std::string_view step) {
  // A dot goes only before a key: "price" with step "[1]" gives "[1].price", then step "legs"
  // gives "legs[1].price".
  const bool join = !fault.path.empty() && fault.path.front() != '[';
  fault.path = fmt::format("{}{}{}", step, join ? "." : "", fault.path);
}

std::string fault_text(const JsonFault& fault) {
  if (fault.path.empty()) return fault.head;
  const char* place = fault.path.back() == ']' ? "item" : "field";
  return fmt::format("{} in {} `{}`", fault.head, place, fault.path);
}

std::string without_exception_tag(std::string_view what) {
  if (what.starts_with('[')) {
    // A text with no "] " after its opening bracket comes back whole.
    if (const auto end = what.find("] "); end != std::string_view::npos) {
      what.remove_prefix(end + 2);
    }
  }
  return std::string(what);
}

}  // namespace quilldesk

/*
 * Reads typed fields out of one JSON object and reports failures as a message plus a path. The
 * public readers of FieldsOf go through read_field, which looks the key up with find, hands the
 * value to a small type reader and stores the result. A failure starts with an empty path at the
 * value itself, and each level it passes on the way out puts its own key or index in front.
 * fault_text finally joins message and path into one line.
 */
#include "dxtrade/wire/json_fields.hpp"

#include <fmt/format.h>

#include <limits>

#include "base/debug_form.hpp"
#include "base/text_format.hpp"

namespace quilldesk::dxtrade::detail {

namespace {

std::string describe(const Json& value) {
  using Kind = Json::value_t;
  switch (value.type()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Kind::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Kind::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Kind::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Kind::string:
      // Long strings are cut to 60 code points so that one bad field can't flood the failure line.
      return "string " + debug_form(truncate_code_points(value.get_ref<const std::string&>(), 60));
    case Kind::array:
      return "an array";
    case Kind::object:
      return "an object";
    default:
      return "a value";
  }
}

template <typename Out, typename Read>
Check read_field(const FieldsOf& fields, std::string_view key, Out& out, Read&& read) {
  auto found = fields.find(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const Json* value = *found;
  // Absent counts as success, so a caller who needs the field has to check for it separately.
  if (value == nullptr) return {};
  auto read_value = read(*value);
  if (!read_value) {
    prefix_path(read_value.error(), key);
    return std::unexpected(std::move(read_value.error()));
  }
  // Assigned only once the read has succeeded, so a failed read leaves the old value too.
  out = std::move(*read_value);
  return {};
}

std::expected<std::string, Fault> read_text(const Json& value) {
  if (!value.is_string()) return type_fault(value, "a string");
  return value.get_ref<const std::string&>();
}

std::expected<double, Fault> read_number(const Json& value) {
  // Integers pass as well: 5 is read as 5.0, and beyond 2^53 the double may be rounded.
  if (!value.is_number()) return type_fault(value, "a number");
  return value.get<double>();
}

std::expected<bool, Fault> read_boolean(const Json& value) {
  if (!value.is_boolean()) return type_fault(value, "a boolean");
  return value.get<bool>();
}

}  // namespace

std::string fault_text(const Fault& fault) {
  if (fault.path.empty()) return fault.head;
  // The last step decides the word: "codes[3]" ends in a bracket and is an item, "[0].bid" is a
  // field.
  const char* place = fault.path.back() == ']' ? "item" : "field";
  return fmt::format("{} in {} `{}`", fault.head, place, fault.path);
}

std::unexpected<Fault> type_fault(const Json& value, std::string_view expected) {
  return std::unexpected(
      Fault{fmt::format("invalid type: {}, expected {}", describe(value), expected), {}});
}

std::unexpected<Fault> missing_field(std::string_view key) {
  return std::unexpected(Fault{fmt::format("missing field `{}`", key), {}});
}

void prefix_path(Fault& fault, std::string_view step) {
  // A dot goes only between a step and a following key: "[0]" before "bid" gives "[0].bid",
  // "codes" before "[3]" gives "codes[3]", and an empty path becomes the step alone.
  const bool join = !fault.path.empty() && fault.path.front() != '[';
  fault.path = fmt::format("{}{}{}", step, join ? "." : "", fault.path);
}

std::expected<std::int64_t, Fault> read_integer(const Json& value) {
  // Unsigned must be tested first, since is_number_integer is true for unsigned values too.
  // Without the range check 9223372036854775808, one above the maximum, would turn negative in the
  // cast.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(
          Fault{fmt::format("invalid value: {}, expected a 64-bit integer", describe(value)), {}});
    }
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return type_fault(value, "a 64-bit integer");
}

std::unexpected<Fault> duplicate_field(std::string_view key) {
  return std::unexpected(Fault{fmt::format("duplicate field `{}`", key), {}});
}

std::expected<FieldsOf, Fault> FieldsOf::of(const Json& value, const RepeatedKeys& repeats) {
  const auto* object = value.get_ptr<const Json::object_t*>();
  if (object == nullptr) return type_fault(value, "an object");
  // The result points into value and repeats without copying, so value must outlive it as well.
  return FieldsOf(*object, repeats);
}

std::expected<const Json*, Fault> FieldsOf::find(std::string_view key) const {
  const auto it = object_->find(key);
  if (it == object_->end()) return nullptr;
  // Tested before null, so a repeated key fails even when the value kept for it is null.
  if (repeats_->contains(*object_, key)) return duplicate_field(key);
  if (it->second.is_null()) return nullptr;
  return &it->second;
}

// Repeats are not checked here: a key given twice answers true, and the fault appears when it is
// read.
bool FieldsOf::has(std::string_view key) const { return object_->find(key) != object_->end(); }

Check FieldsOf::text(std::string_view key, std::optional<std::string>& out) const {
  return read_field(*this, key, out, read_text);
}
// With a plain output an absent key looks the same as one holding the default; the optional
// overload keeps them apart.
Check FieldsOf::text(std::string_view key, std::string& out) const {
  return read_field(*this, key, out, read_text);
}
Check FieldsOf::integer(std::string_view key, std::optional<std::int64_t>& out) const {
  return read_field(*this, key, out, read_integer);
}
Check FieldsOf::integer(std::string_view key, std::int64_t& out) const {
  return read_field(*this, key, out, read_integer);
}
Check FieldsOf::number(std::string_view key, std::optional<double>& out) const {
  return read_field(*this, key, out, read_number);
}
Check FieldsOf::number(std::string_view key, double& out) const {
  return read_field(*this, key, out, read_number);
}
Check FieldsOf::boolean(std::string_view key, std::optional<bool>& out) const {
  return read_field(*this, key, out, read_boolean);
}
Check FieldsOf::text_list(std::string_view key,
                          std::optional<std::vector<std::string>>& out) const {
  // A null list is absent, but a null inside the list is refused by read_text and fails the whole
  // field, with a path such as "codes[1]".
  return read_field(*this, key, out,
                    [](const Json& value) { return read_array<std::string>(value, read_text); });
}

}  // namespace quilldesk::dxtrade::detail

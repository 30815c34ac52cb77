// Internal to the wire layer: reading the fields of the stream's small wire
// objects (quote, trade and summary items, locate bodies, account objects)
// out of a parsed JSON value, with the stream's reading rules:
//
//   text      a JSON string
//   integer   a JSON integer within signed 64 bits; a number with a fraction
//             or an exponent is an error
//   number    any JSON number, read as a double
//   boolean   true or false
//   null and a missing key both mean "absent"; unknown keys are ignored.
// A key the envelope parser found twice in the object (RepeatedKeys) fails
// its read with "duplicate field `key`"; a repeat under a key nobody reads
// goes unnoticed.
//
// A failure is a Fault: what went wrong plus the path of the place
// ("[2].bid", "availableAccounts[0].id"), turned into the text of the
// decoder's failure line by fault_text(). Readers leave their output alone
// when the key is absent, so a field's default is whatever it held before.
//
// Pure functions over their arguments; thread-safe. No exception escapes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/records.hpp"
#include "types/records_json.hpp"

namespace quilldesk::dxtrade::detail {

struct Fault {
  std::string head;  // "invalid type: string \"1.0\", expected a number"
  std::string path;  // "[0].bid"
};
using Check = std::expected<void, Fault>;

// "invalid type: string \"1.0\", expected a number in field `[0].bid`"
[[nodiscard]] std::string fault_text(const Fault& fault);
[[nodiscard]] std::unexpected<Fault> type_fault(const Json& value, std::string_view expected);
[[nodiscard]] std::unexpected<Fault> missing_field(std::string_view key);
// Puts a key or an "[i]" step in front of the fault's path.
void prefix_path(Fault& fault, std::string_view step);

[[nodiscard]] std::unexpected<Fault> duplicate_field(std::string_view key);

// The fields of one JSON object. `repeats` must outlive the FieldsOf.
class FieldsOf {
 public:
  // Fails unless `value` is an object.
  [[nodiscard]] static std::expected<FieldsOf, Fault> of(const Json& value,
                                                         const RepeatedKeys& repeats);

  // The value under `key`; nullptr when the key is missing or null; a
  // Fault when the key was given twice.
  [[nodiscard]] std::expected<const Json*, Fault> find(std::string_view key) const;
  // True when the key is there, null included.
  [[nodiscard]] bool has(std::string_view key) const;

  [[nodiscard]] Check text(std::string_view key, std::optional<std::string>& out) const;
  [[nodiscard]] Check text(std::string_view key, std::string& out) const;
  [[nodiscard]] Check integer(std::string_view key, std::optional<std::int64_t>& out) const;
  [[nodiscard]] Check integer(std::string_view key, std::int64_t& out) const;
  [[nodiscard]] Check number(std::string_view key, std::optional<double>& out) const;
  [[nodiscard]] Check number(std::string_view key, double& out) const;
  [[nodiscard]] Check boolean(std::string_view key, std::optional<bool>& out) const;
  [[nodiscard]] Check text_list(std::string_view key,
                                std::optional<std::vector<std::string>>& out) const;

 private:
  FieldsOf(const Json::object_t& object, const RepeatedKeys& repeats)
      : object_(&object), repeats_(&repeats) {}
  const Json::object_t* object_;
  const RepeatedKeys* repeats_;
};

// The integer rule on its own (used for list items and by FieldsOf).
[[nodiscard]] std::expected<std::int64_t, Fault> read_integer(const Json& value);

// Every item of an array through `read_item(const Json&) -> expected<T, Fault>`;
// the first bad item fails the whole list.
template <typename T, typename ReadItem>
[[nodiscard]] std::expected<std::vector<T>, Fault> read_array(const Json& value,
                                                              ReadItem&& read_item) {
  const auto* array = value.get_ptr<const Json::array_t*>();
  if (array == nullptr) return type_fault(value, "an array");
  std::vector<T> out;
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    auto item = read_item((*array)[i]);
    if (!item) {
      prefix_path(item.error(), "[" + std::to_string(i) + "]");
      return std::unexpected(std::move(item.error()));
    }
    out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace quilldesk::dxtrade::detail

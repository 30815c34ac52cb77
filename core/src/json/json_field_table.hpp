// Field tables: how a record (types/records.hpp) or a wire object of the
// stream (dxtrade/wire) is read from a JSON value tree and written back.
// Internal to the JSON readers; records_json.hpp states the rules users see.
//
// A table is a specialization of Fields<T> holding `kAll`, one row per
// field: the JSON key, the member, the rule, and whether the key is needed:
//   Need::optional   null and a missing key both leave the member as it was
//   Need::key        a missing key is "missing field `key`"; null leaves it
//   Need::value      a missing key or null is "missing field `key`"
// Unknown keys are ignored. A key the parse noted as repeated (RepeatedKeys)
// fails with "duplicate field `key`" where a row reads it, and nowhere else.
// Rows are read in key order (a merge of the two sorted sequences), or in
// table order when the table sets `kInTableOrder`; the first failing row
// gives the fault, with its key in front of the path.
//
// Rules (read() sees non-null values only; list and map items are read
// whatever they are):
//   Text, IdText   a JSON string, cut to kProseTextBytes / kIdTextBytes
//                  (bound_text, base/text_format.hpp)
//   StrNum         string_or_number (json_rules.hpp), cut to kIdTextBytes;
//                  never fails
//   NanNone        nan_as_none (json_rules.hpp); never fails
//   Number         any JSON number, as a double
//   Integer<Int>   a JSON integer within Int (json_fault.hpp)
//   Bool           true or false
//   Raw            any value, kept as it is (a tree, or RawJson text)
//   MapOf<Item, kExpected[, kKeyBytes]>  an object; each value read by Item
//                  under its key, the key cut to kKeyBytes (kIdTextBytes)
//   RecordOf<T>    an object read by T's table
//   ListOf<Item>   an array; each item read by Item under an "[i]" step
// Writing (records only) gives every row in table order: absent -> null.
//
// The source is `const Json` (read by copying) or `Json` (a tree the reader
// may consume: strings and raw blocks are moved out of it).
//
// Pure functions; thread-safe. The library may throw Json::exception; the
// callers catch it at their boundary.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text_format.hpp"
#include "json/json_fault.hpp"
#include "json/json_rules.hpp"
#include "json/json_tree_builder.hpp"

namespace quilldesk::json_fields {

using OrderedJson = nlohmann::ordered_json;

template <typename J>
concept Source = std::same_as<J, const Json> || std::same_as<J, Json>;

template <Source J>
constexpr bool kConsumes = !std::is_const_v<J>;

template <Source J, typename T>
using Ptr = std::conditional_t<kConsumes<J>, T*, const T*>;

template <Source J>
std::string take_string(J& value) {
  if constexpr (kConsumes<J>) {
    return std::move(value.template get_ref<std::string&>());
  } else {
    return value.template get_ref<const std::string&>();
  }
}

template <typename T>
struct Fields;

template <typename T>
concept HasFields = requires {
  Fields<T>::kAll;
};

template <typename T, Source J>
JsonCheck read_object(J& value, T& out, const RepeatedKeys& repeats);
template <typename T>
OrderedJson write_object(const T& record);

// ---------------------------------------------------------------------------
// Rules. Each reads one value into a T (read_item) or into an optional T
// (read, for rules that may give nothing), and writes a present T.

template <std::size_t kMaxBytes>
struct TextOf {
  static constexpr std::size_t kMax = kMaxBytes;
  template <Source J>
  static JsonCheck read_item(J& value, std::string& out, const RepeatedKeys& /*repeats*/) {
    if (!value.is_string()) return invalid_type(value, "a string");
    out = take_string(value);
    bound_text(out, kMax);
    return {};
  }
  static void write_item(const std::string& field, OrderedJson& out) { out = field; }
};
using Text = TextOf<kProseTextBytes>;
using IdText = TextOf<kIdTextBytes>;

template <typename Rule>
concept TextRule = requires {
  { Rule::kMax } -> std::convertible_to<std::size_t>;
};

struct StrNum {
  template <Source J>
  static JsonCheck read(J& value, std::optional<std::string>& out,
                        const RepeatedKeys& /*repeats*/) {
    out = value.is_string() ? take_string(value) : read_string_or_number(value);
    if (out) bound_text(*out, kIdTextBytes);
    return {};
  }
  static void write_item(const std::string& field, OrderedJson& out) {
    write_string_or_number(field, out);
  }
};

struct NanNone {
  template <Source J>
  static JsonCheck read(J& value, std::optional<double>& out, const RepeatedKeys& /*repeats*/) {
    out = read_nan_as_none(value);
    return {};
  }
  static void write_item(double field, OrderedJson& out) { write_nan_as_none(field, out); }
};

struct Number {
  template <Source J>
  static JsonCheck read_item(J& value, double& out, const RepeatedKeys& /*repeats*/) {
    if (!value.is_number()) return invalid_type(value, "a number");
    out = value.template get<double>();
    return {};
  }
  // Same output as nan_as_none: JSON has no NaN or infinity.
  static void write_item(double field, OrderedJson& out) { write_nan_as_none(field, out); }
};

template <std::signed_integral Int>
struct Integer {
  template <Source J>
  static JsonCheck read_item(J& value, Int& out, const RepeatedKeys& /*repeats*/) {
    auto n = read_integer<Int>(value);
    if (!n) return std::unexpected(std::move(n.error()));
    out = *n;
    return {};
  }
  static void write_item(Int field, OrderedJson& out) { out = field; }
};

struct Bool {
  template <Source J>
  static JsonCheck read_item(J& value, bool& out, const RepeatedKeys& /*repeats*/) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    out = value.template get<bool>();
    return {};
  }
  static void write_item(bool field, OrderedJson& out) { out = field; }
};

struct Raw {
  template <Source J>
  static JsonCheck read_item(J& value, Json& out, const RepeatedKeys& /*repeats*/) {
    if constexpr (kConsumes<J>) {
      out = std::move(value);
    } else {
      out = value;
    }
    return {};
  }
  template <Source J>
  static JsonCheck read_item(J& value, RawJson& out, const RepeatedKeys& /*repeats*/) {
    out = RawJson(value);
    return {};
  }
  static void write_item(const Json& field, OrderedJson& out) { out = OrderedJson(field); }
  // The text is the writer's own: it parses, and keeps its key order.
  static void write_item(const RawJson& field, OrderedJson& out) {
    out = OrderedJson::parse(field.text());
  }
};

template <typename T>
struct RecordOf {
  template <Source J>
  static JsonCheck read_item(J& value, T& out, const RepeatedKeys& repeats) {
    return read_object(value, out, repeats);
  }
  static void write_item(const T& field, OrderedJson& out) { out = write_object(field); }
};

// A member that reads and writes as std::optional<std::string> without being
// one (a record's coded text, types/coded_text.hpp): it is read as that
// optional and then assigned.
template <typename T>
concept StandsForOptionalText = !std::same_as<T, std::optional<std::string>> &&
    std::is_assignable_v<T&, std::optional<std::string>&&> && requires(const T& text) {
      { text.has_value() } -> std::same_as<bool>;
    };

// Reads `value` into `out` (a T or an optional T) by `Rule`.
template <typename Rule, Source J, typename Out>
JsonCheck read_by(J& value, Out& out, const RepeatedKeys& repeats) {
  if constexpr (StandsForOptionalText<Out>) {
    // Read as the std::optional<std::string> it stands for.
    std::optional<std::string> text;
    JsonCheck check = read_by<Rule>(value, text, repeats);
    if (check) out = std::move(text);
    return check;
  } else if constexpr (requires { Rule::read(value, out, repeats); }) {
    return Rule::read(value, out, repeats);
  } else if constexpr (requires { Rule::read_item(value, out, repeats); }) {
    return Rule::read_item(value, out, repeats);
  } else if constexpr (requires { Rule::read_item(value, out.emplace(), repeats); }) {
    return Rule::read_item(value, out.emplace(), repeats);
  } else {
    // A plain member read by a rule that may give nothing.
    std::optional<Out> slot;
    auto check = Rule::read(value, slot, repeats);
    if (check && slot) out = std::move(*slot);
    return check;
  }
}

template <typename Item>
struct ListOf {
  template <Source J, typename T>
  static JsonCheck read_item(J& value, std::vector<T>& out, const RepeatedKeys& repeats) {
    auto* array = value.template get_ptr<Ptr<J, Json::array_t>>();
    if (!array) return invalid_type(value, "an array");
    out.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
      JsonCheck check = read_by<Item>((*array)[i], out.emplace_back(), repeats);
      if (!check) {
        prefix_path(check.error(), fmt::format("[{}]", i));
        return check;
      }
    }
    return {};
  }
  template <typename T>
  static void write_item(const std::vector<T>& field, OrderedJson& out) {
    out = OrderedJson::array();
    for (const auto& item : field) Item::write_item(item, out.emplace_back());
  }
};

// A map's description when the value is not an object ("a map of strings").
template <typename Item, const std::string_view& kExpected, std::size_t kKeyBytes = kIdTextBytes>
struct MapOf {
  template <Source J, typename T>
  static JsonCheck read_item(J& value, std::map<std::string, T>& out, const RepeatedKeys& repeats) {
    auto* object = value.template get_ptr<Ptr<J, Json::object_t>>();
    if (!object) return invalid_type(value, kExpected);
    for (auto& [key, item] : *object) {
      if (repeats.contains(*object, key)) return duplicate_field(key);
      std::string bounded_key = bounded_text(key, kKeyBytes);
      JsonCheck check = read_by<Item>(
          item, out.emplace_hint(out.end(), std::move(bounded_key), T{})->second, repeats);
      if (!check) {
        prefix_path(check.error(), key);
        return check;
      }
    }
    return {};
  }
  template <typename T>
  static void write_item(const std::map<std::string, T>& field, OrderedJson& out) {
    out = OrderedJson::object();
    for (const auto& [key, item] : field) Item::write_item(item, out[key]);
  }
};

// ---------------------------------------------------------------------------
// Rows.

enum class Need { optional, key, value };

template <typename T>
struct FieldDef {
  std::string_view key;
  Need need;
  JsonCheck (*read_copy)(T&, const Json&, const RepeatedKeys&);
  JsonCheck (*read_consume)(T&, Json&, const RepeatedKeys&);
  void (*write)(const T&, OrderedJson&);  // null for plain (non-optional) members
  // Text rows only: what read_consume does with a JSON string, given the
  // string itself (taken) instead of a value holding it.
  void (*take_text)(T&, std::string&);
};

template <typename>
struct MemberOf;
template <typename T, typename M>
struct MemberOf<M T::*> {
  using Record = T;
  using Type = M;
};

// inline: an explicit specialisation is a definition of its own, which every
// unit including this header would otherwise repeat.
template <typename>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
template <StandsForOptionalText T>
inline constexpr bool kIsOptional<T> = true;

template <auto Member, typename Rule>
constexpr auto field(std::string_view key, Need need = Need::optional) {
  using T = typename MemberOf<decltype(Member)>::Record;
  using M = typename MemberOf<decltype(Member)>::Type;
  void (*write)(const T&, OrderedJson&) = nullptr;
  if constexpr (kIsOptional<M>) {
    write = [](const T& record, OrderedJson& out) {
      if (const auto& value = record.*Member) Rule::write_item(*value, out);
    };
  }
  void (*take_text)(T&, std::string&) = nullptr;
  if constexpr (TextRule<Rule>) {
    take_text = [](T& record, std::string& text) {
      bound_text(text, Rule::kMax);
      record.*Member = std::move(text);
    };
  }
  return FieldDef<T>{
      key,
      need,
      [](T& record, const Json& value, const RepeatedKeys& repeats) {
        return read_by<Rule>(value, record.*Member, repeats);
      },
      [](T& record, Json& value, const RepeatedKeys& repeats) {
        return read_by<Rule>(value, record.*Member, repeats);
      },
      write,
      take_text,
  };
}

// The table sorted the way the value tree orders object keys (bytewise), so
// that reading an object is a single merge of two sorted sequences.
template <typename T>
constexpr auto sorted_by_key() {
  auto fields = Fields<T>::kAll;
  std::sort(fields.begin(), fields.end(),
            [](const auto& a, const auto& b) { return a.key < b.key; });
  return fields;
}

template <typename T>
constexpr bool kInTableOrder = requires {
  Fields<T>::kInTableOrder;
};

template <typename T>
constexpr auto kReadOrder = [] {
  if constexpr (kInTableOrder<T>) {
    return Fields<T>::kAll;
  } else {
    return sorted_by_key<T>();
  }
}();

template <typename T>
constexpr bool distinct_keys() {
  auto fields = sorted_by_key<T>();
  return std::adjacent_find(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
           return a.key == b.key;
         }) == fields.end();
}

// One row over the member found for it (null when the object lacks the key).
template <typename T, Source J, typename Member>
JsonCheck read_row(const FieldDef<T>& row, const Json::object_t& object, Member* member, T& out,
                   const RepeatedKeys& repeats) {
  if (member == nullptr) {
    if (row.need != Need::optional) return missing_field(row.key);
    return {};
  }
  if (repeats.contains(object, member->first)) return duplicate_field(member->first);
  if (member->second.is_null()) {
    if (row.need == Need::value) return missing_field(row.key);
    return {};
  }
  JsonCheck check;
  if constexpr (kConsumes<J>) {
    check = row.read_consume(out, member->second, repeats);
  } else {
    check = row.read_copy(out, member->second, repeats);
  }
  if (!check) prefix_path(check.error(), row.key);
  return check;
}

template <typename T, Source J>
JsonCheck read_object(J& value, T& out, const RepeatedKeys& repeats) {
  auto* object = value.template get_ptr<Ptr<J, Json::object_t>>();
  if (!object) return invalid_type(value, "an object");
  const auto& rows = kReadOrder<T>;
  if constexpr (kInTableOrder<T>) {
    for (const auto& row : rows) {
      auto member = object->find(row.key);
      auto check =
          read_row<T, J>(row, *object, member == object->end() ? nullptr : &*member, out, repeats);
      if (!check) return check;
    }
    return {};
  } else {
    auto member = object->begin();
    std::size_t next = 0;
    while (next < rows.size()) {
      const int order =
          member == object->end() ? 1 : std::string_view(member->first).compare(rows[next].key);
      if (order < 0) {  // a key we do not read
        ++member;
        continue;
      }
      // Either the row's key or a row the object does not have.
      auto check =
          read_row<T, J>(rows[next], *object, order == 0 ? &*member : nullptr, out, repeats);
      if (!check) return check;
      if (order == 0) ++member;
      ++next;
    }
    return {};
  }
}

template <typename T>
OrderedJson write_object(const T& record) {
  OrderedJson out = OrderedJson::object();
  auto& object = out.get_ref<OrderedJson::object_t&>();
  object.reserve(Fields<T>::kAll.size());
  // Keys are distinct by construction: append instead of the map's linear find.
  for (const auto& row : Fields<T>::kAll) {
    object.emplace_back(std::string(row.key), nullptr);
    row.write(record, object.back().second);
  }
  return out;
}

// The member of an object under `key`, for readers of bodies that are not
// tables: null when the key is missing or null, a fault when it was repeated.
[[nodiscard]] inline std::expected<const Json*, JsonFault> find_member(
    const Json::object_t& object, std::string_view key, const RepeatedKeys& repeats) {
  const auto it = object.find(key);
  if (it == object.end()) return nullptr;
  if (repeats.contains(object, key)) return duplicate_field(key);
  if (it->second.is_null()) return nullptr;
  return &it->second;
}

}  // namespace quilldesk::json_fields

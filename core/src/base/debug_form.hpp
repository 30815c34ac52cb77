// Debug form: the one way values are spelled in diagnostic lines and in the
// few user-visible texts that embed them (e.g. "paperMoney=Some(false)").
//
//   absent optional -> None        present -> Some(<debug form>)
//   text            -> "quoted" with \" and \\ escaped
//   bool            -> true / false      numbers -> shortest form ({})
//   list            -> ["a", "b"]        map     -> {"k": "v"} (keys sorted)
//
// Enumerations provide their own debug_form overload (by variant name).
// Pure functions; thread-safe.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace quilldesk {

// Declared up front so that nested forms (an optional map, a list of lists)
// find every overload.
template <typename T>
std::string debug_form(const std::optional<T>& value);
template <typename T>
std::string debug_form(const std::vector<T>& values);
template <typename K, typename V>
std::string debug_form(const std::map<K, V>& values);
template <typename K, typename V>
std::string debug_form(const std::unordered_map<K, V>& values);

inline std::string debug_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}
inline std::string debug_form(const std::string& text) { return debug_form(std::string_view(text)); }
inline std::string debug_form(const char* text) { return debug_form(std::string_view(text)); }
inline std::string debug_form(bool value) { return value ? "true" : "false"; }

template <typename T>
  requires(std::integral<T> && !std::same_as<T, bool>) || std::floating_point<T>
std::string debug_form(T value) {
  return fmt::format("{}", value);
}

template <typename T>
std::string debug_form(const std::optional<T>& value) {
  if (!value) return "None";
  return "Some(" + debug_form(*value) + ")";
}

template <typename T>
std::string debug_form(const std::vector<T>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += debug_form(values[i]);
  }
  return out + "]";
}

template <typename K, typename V>
std::string debug_form(const std::map<K, V>& values) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : values) {
    if (!first) out += ", ";
    first = false;
    out += debug_form(k) + ": " + debug_form(v);
  }
  return out + "}";
}

// Hash maps print with their keys sorted so that lines are reproducible.
template <typename K, typename V>
std::string debug_form(const std::unordered_map<K, V>& values) {
  std::map<K, const V*> sorted;
  for (const auto& [k, v] : values) sorted.emplace(k, &v);
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : sorted) {
    if (!first) out += ", ";
    first = false;
    out += debug_form(k) + ": " + debug_form(*v);
  }
  return out + "}";
}

}  // namespace quilldesk

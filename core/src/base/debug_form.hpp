// Debug form: the one way values are spelled in diagnostic lines and in the
// few user-visible texts that embed them (e.g. "paperMoney=Some(false)").
//
//   absent optional -> None        present -> Some(<debug form>)
//   text            -> "quoted" with \" and \\ escaped
//   bool            -> true / false      numbers -> shortest form ({})
//   list            -> ["a", "b"]        map     -> {"k": "v"} (keys sorted)
//
// Enumerations provide their own debug_form overload (by variant name).
//
// escape_controls keeps a text on one line: line feed, carriage return and
// tab become \n, \r and \t, every other C0 control and DEL \xNN (two
// lower-case hex digits), the C1 controls and the Unicode line and paragraph
// separators \uNNNN. Everything else, invalid UTF-8 included, is left as it
// is. diag_line runs every diagnostic line through it, so a line break in
// server data can neither split a line nor forge one.
//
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

inline std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = [&](std::size_t k) {
      return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else if (byte == 0xc2 && next(1) >= 0x80 && next(1) <= 0x9f) {  // U+0080..U+009F
      out += fmt::format("\\u{:04x}", next(1));
      ++i;
    } else if (byte == 0xe2 && next(1) == 0x80 && (next(2) == 0xa8 || next(2) == 0xa9)) {
      out += next(2) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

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
inline std::string debug_form(const std::string& text) {
  return debug_form(std::string_view(text));
}
inline std::string debug_form(const char* text) { return debug_form(std::string_view(text)); }
inline std::string debug_form(bool value) { return value ? "true" : "false"; }

template <typename T>
requires(std::integral<T> && !std::same_as<T, bool>) || std::floating_point<T> std::string
    debug_form(T value) {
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

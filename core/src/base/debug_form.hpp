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
// escape_controls keeps a text on one line and in its order: line feed,
// carriage return and tab become \n, \r and \t, every other C0 control and
// DEL \xNN (two lower-case hex digits), the C1 controls, the Unicode line and
// paragraph separators and the bidi embeddings, overrides and isolates
// (U+202A..U+202E, U+2066..U+2069) \uNNNN, and each byte that is not part of
// well-formed UTF-8 \xNN. Everything else is left as it is. diag_line and
// the debug log run every line through it, so server data can neither split
// a line, forge one, reorder it on the reader's terminal, nor make the file
// something other than UTF-8.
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

#include "base/utf8.hpp"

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
  while (!text.empty()) {
    const auto sequence = leading_utf8(text);
    if (!sequence) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    const char32_t cp = sequence->code_point;
    const bool bidi_control = (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
    } else if ((cp >= 0x80 && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029 || bidi_control) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
    } else {
      out.append(text.substr(0, sequence->length));
    }
    text.remove_prefix(sequence->length);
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

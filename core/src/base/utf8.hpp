// UTF-8 validation, the one rule for every text the project accepts as UTF-8
// (the configuration file and its values, the simulator's request log, the
// strings of JSON text), and the encoding of one code point.
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quilldesk {

struct Utf8Sequence {
  char32_t code_point;
  std::size_t length;  // 1 to 4 bytes
};

// The well-formed sequence that `bytes` starts with (by the rule of
// is_valid_utf8), or nullopt when they start with an invalid or incomplete
// one, or are empty.
std::optional<Utf8Sequence> leading_utf8(std::string_view bytes);

// True when `bytes` is well-formed UTF-8: every sequence complete, in its
// shortest form (no overlongs), no UTF-16 surrogate (U+D800..U+DFFF) and
// nothing above U+10FFFF. The empty text is valid.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 sequence of `code_point` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quilldesk

/*
 * Decodes, validates and encodes UTF-8 one sequence at a time. Validation strips from the front of
 * the view each sequence the decoder accepts, so both apply the same rules; encoding is the
 * inverse and leaves the range of its input to the caller. No state is kept between calls.
 */
#include "base/utf8.hpp"

#include <cstddef>

namespace quilldesk {

std::optional<Utf8Sequence> leading_utf8(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return Utf8Sequence{lead, 1};
  std::size_t length = 0;
  char32_t code_point = 0;
  // The smallest code point that needs this length; a lower result is an overlong form. C0 80
  // decodes to 0, below 0x80, and is refused.
  char32_t shortest_form_minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1F;
    shortest_form_minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0F;
    shortest_form_minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07;
    shortest_form_minimum = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte without a lead, or 0xF8..0xFF
  }
  // Must precede the loop, which reads up to bytes[length - 1] with no bounds check of its own.
  if (length > bytes.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto continuation = static_cast<unsigned char>(bytes[k]);
    if ((continuation & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte appends six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code_point = (code_point << 6) | (continuation & 0x3F);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < shortest_form_minimum || code_point > 0x10FFFF || surrogate) {
    return std::nullopt;
  }
  return Utf8Sequence{code_point, length};
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    if (static_cast<unsigned char>(bytes[0]) < 0x80) {  // the common case, kept cheap
      bytes.remove_prefix(1);
      continue;
    }
    const auto sequence = leading_utf8(bytes);
    if (!sequence) return false;
    // The length is at least 1, so the view shrinks on each pass and the loop ends.
    bytes.remove_prefix(sequence->length);
  }
  return true;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    // U+1F600 becomes F0 9F 98 80.
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace quilldesk

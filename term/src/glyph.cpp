#include "term/glyph.hpp"

#include <utf8proc.h>

namespace term {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Decoded {
  std::int32_t code_point;  // U+FFFD for an invalid sequence
  std::size_t length;       // bytes consumed, at least 1
  int width;                // 0, 1 or 2
  bool replaced;
};

// Bidi embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069):
// a terminal would reorder the rest of the line, or of the screen, around
// them.
bool is_bidi_control(std::int32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The Hangul fillers and the conjoining vowels and finals: terminals give
// them no cell (a conjoining jamo joins the syllable before it) where
// utf8proc counts one or two, so a line holding one would shift.
bool is_hangul_filler(std::int32_t cp) {
  return cp == 0x115F || (cp >= 0x1160 && cp <= 0x11FF) || cp == 0x3164 || cp == 0xFFA0 ||
         (cp >= 0xD7B0 && cp <= 0xD7FF);
}

// What is never written as it is: controls (they move the cursor or change
// the terminal's state), bidi controls, and code points whose width the
// terminal does not agree on: noncharacters and unassigned code points
// (category Cn; terminals count them as no cell, utf8proc as one) and the
// Hangul fillers.
bool is_replaced(std::int32_t cp) {
  const auto category = utf8proc_category(cp);
  return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CN ||
         is_bidi_control(cp) || is_hangul_filler(cp);
}

Decoded decode(std::string_view text) {
  // Printable ASCII, most of what a screen holds, is one cell as it is:
  // utf8proc would say the same after a table look-up.
  if (const auto byte = static_cast<unsigned char>(text.front()); byte >= 0x20 && byte < 0x7F)
    return Decoded{byte, 1, 1, false};
  // So are the box-drawing and block characters (U+2500..U+259F: E2 94..96
  // xx), which every border and sparkline is made of.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xE2) {
    const auto second = static_cast<unsigned char>(text[1]);
    const auto third = static_cast<unsigned char>(text[2]);
    if (second >= 0x94 && second <= 0x96 && (third & 0xC0) == 0x80)
      return Decoded{0x2000 + ((second & 0x3F) << 6) + (third & 0x3F), 3, 1, false};
  }
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                  static_cast<utf8proc_ssize_t>(text.size()), &cp);
  if (n <= 0) return Decoded{0xFFFD, 1, 1, true};
  if (is_replaced(cp)) return Decoded{0xFFFD, static_cast<std::size_t>(n), 1, true};
  return Decoded{cp, static_cast<std::size_t>(n), utf8proc_charwidth(cp), false};
}

}  // namespace

std::optional<Glyph> GlyphReader::next() {
  if (rest_.empty()) return std::nullopt;
  Glyph glyph;
  const Decoded first = decode(rest_);
  glyph.symbol =
      first.replaced ? std::string(kReplacement) : std::string(rest_.substr(0, first.length));
  glyph.width = static_cast<std::uint8_t>(first.width > 2 ? 2 : first.width);
  rest_.remove_prefix(first.length);
  while (!rest_.empty()) {
    const Decoded more = decode(rest_);
    // A replaced sequence starts a glyph of its own. For "e" followed by U+0301, the accent has
    // width 0 and joins the letter, giving one glyph of width 1.
    if (more.replaced || more.width != 0) break;
    glyph.symbol.append(rest_.substr(0, more.length));
    rest_.remove_prefix(more.length);
  }
  return glyph;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  // A leading run of printable ASCII is a cell a byte (as in Buffer::set_string).
  while (!text.empty() && static_cast<unsigned char>(text.front()) >= 0x20 &&
         static_cast<unsigned char>(text.front()) < 0x7F &&
         (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80)) {
    ++width;
    text.remove_prefix(1);
  }
  GlyphReader reader(text);
  while (auto glyph = reader.next()) width += glyph->width;
  return width;
}

std::uint8_t symbol_width(std::string_view symbol) {
  if (symbol.empty()) return 0;
  const int width = decode(symbol).width;
  // A stored symbol fills at least one column, so a zero-width one counts as 1, the width of the
  // replacement it is drawn as.
  if (width <= 0) return 1;
  return static_cast<std::uint8_t>(width > 2 ? 2 : width);
}

// Passes a symbol through only if it is exactly one visible glyph; an empty, invalid or longer one
// becomes U+FFFD.
std::string_view drawable_symbol(std::string_view symbol) {
  if (symbol.empty()) return kReplacement;
  const Decoded first = decode(symbol);
  if (first.replaced || first.width == 0) return kReplacement;
  for (std::string_view rest = symbol.substr(first.length); !rest.empty();) {
    const Decoded more = decode(rest);
    if (more.replaced || more.width != 0) return kReplacement;
    rest.remove_prefix(more.length);
  }
  return symbol;
}

}  // namespace term

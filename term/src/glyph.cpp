/*
 * Splits UTF-8 text into glyphs, each a base code point with the zero-width ones that follow it,
 * and measures them in terminal columns. Reading, measuring and the check before drawing share one
 * decoder, which turns invalid bytes and control characters into a replacement of width 1.
 */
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

Decoded decode(std::string_view text) {
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                  static_cast<utf8proc_ssize_t>(text.size()), &cp);
  // Consuming one byte on an error guarantees progress, and decoding resumes at the next byte.
  if (n <= 0) return Decoded{0xFFFD, 1, 1, true};
  // Control characters such as ESC or a newline would act on the terminal instead of taking up a
  // column.
  if (utf8proc_category(cp) == UTF8PROC_CATEGORY_CC) {
    return Decoded{0xFFFD, static_cast<std::size_t>(n), 1, true};
  }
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

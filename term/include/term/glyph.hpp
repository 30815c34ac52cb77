// Splitting UTF-8 text into glyphs: what one terminal cell (or two) shows.
//
// A glyph is one printable code point followed by the zero-width code points
// (combining marks, variation selectors, joiners) that a terminal draws over
// it, so a combining character never takes a cell of its own and never shifts
// the rest of a line. Display widths come from utf8proc: 1 for most
// characters, 2 for East Asian wide characters and emoji. Each of these
// becomes U+FFFD of width 1: bytes that are not valid UTF-8; control
// characters (which would move a real terminal's cursor); bidi embeddings,
// overrides and isolates (U+202A..U+202E, U+2066..U+2069), which would
// reorder the line around them; and code points whose width terminals do not
// agree on with utf8proc, so that a row never shifts: noncharacters and
// unassigned code points, the Hangul fillers and conjoining vowels and finals.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace term {

struct Glyph {
  std::string symbol{};
  // 1 or 2; 0 only for zero-width code points at the very start of the text,
  // which belong to whatever was drawn before it.
  std::uint8_t width = 1;
};

// Yields the glyphs of a text one at a time, without allocating a list.
class GlyphReader {
 public:
  explicit GlyphReader(std::string_view text) : rest_(text) {}
  std::optional<Glyph> next();

 private:
  std::string_view rest_;
};

// Sum of the widths of the text's glyphs.
std::size_t display_width(std::string_view text);

// Width of a cell symbol: that of its first code point; 0 for the empty
// symbol of a wide character's second cell; 1 for a symbol that is not one
// glyph (see drawable_symbol).
std::uint8_t symbol_width(std::string_view symbol);

// The symbol itself when it is exactly one glyph as GlyphReader yields it,
// otherwise U+FFFD: what may be written to a terminal for one cell without
// moving its cursor unpredictably.
std::string_view drawable_symbol(std::string_view symbol);

}  // namespace term

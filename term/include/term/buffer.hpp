// Cell buffer: the grid of styled cells that widgets draw into.
//
// A Buffer covers a rectangle (its area; coordinates are absolute, as on the
// screen) and holds one Cell per position. Widgets write through set_string,
// set_symbol and set_style, which clip to the area and keep the wide-glyph
// invariant: a glyph of width 2 occupies its cell and the next one, whose
// symbol is empty (a continuation cell), and it is never written where only
// one column is left. Overwriting either half of a wide glyph turns the other
// half into a blank, so nothing on a line ever shifts. Code that edits a
// Cell's symbol directly must keep that invariant itself.
//
// diff() compares two buffers of the same area and lists the cells to write to
// go from one to the other; it never lists a continuation cell, because
// writing the wide glyph on its left draws both.
//
// A Buffer is a plain value: not synchronised; use it from one thread at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "term/geometry.hpp"
#include "term/style.hpp"

namespace term {

struct Cell {
  // One glyph (see glyph.hpp), or empty for the second cell of a wide glyph.
  std::string symbol = " ";
  Color fg = Color::Reset;
  Color bg = Color::Reset;
  bool bold = false;

  friend bool operator==(const Cell&, const Cell&) = default;

  bool is_continuation() const { return symbol.empty(); }
  // Replaces the fields that `style` sets.
  void set_style(const Style& style);
  // The cell's complete style, every field set.
  Style style() const { return Style{fg, bg, bold}; }
};

// One cell that a terminal must write: where, and what.
struct CellUpdate {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  const Cell* cell = nullptr;  // points into the buffer passed to diff()
};

class Buffer {
 public:
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

  Buffer() = default;
  // Blank cells (a space, default colours, not bold) over `area`.
  explicit Buffer(Rect area);

  // A buffer at (0, 0) as wide as the widest line, one row per line, each line
  // written with the default style and padded with blanks. Tests build the
  // expected screen this way and then set styles on exact cells.
  static Buffer with_lines(std::initializer_list<std::string_view> lines);
  static Buffer with_lines(const std::vector<std::string>& lines);

  Rect area() const { return area_; }

  // nullptr outside the area.
  Cell* cell(std::uint16_t x, std::uint16_t y);
  const Cell* cell(std::uint16_t x, std::uint16_t y) const;
  // Throws std::out_of_range outside the area.
  const Cell& at(std::uint16_t x, std::uint16_t y) const;

  // Writes the glyphs of `text` from (x, y) rightwards, patching `style` over
  // each written cell's. Stops at the area's right edge, after `max_width`
  // columns, or before a wide glyph that would not fit. Zero-width code points
  // at the start of `text` join the glyph left of (x, y). Returns the column
  // after the last cell written (x itself when nothing was written).
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text,
                           const Style& style, std::size_t max_width = kNoLimit);

  // Puts the first glyph of `text` at (x, y) (nothing outside the area or when
  // a wide glyph does not fit) and patches `style` over the cell.
  void set_symbol(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style);

  // Patches `style` over every cell of `area` that lies inside the buffer.
  void set_style(Rect area, const Style& style);

  // Every cell blank again.
  void reset();
  // Blank cells over a new area.
  void resize(Rect area);

  // The cells of `next` that differ from this buffer's, in row order. With
  // different areas, every cell of `next` that is not a continuation.
  std::vector<CellUpdate> diff(const Buffer& next) const;

  friend bool operator==(const Buffer&, const Buffer&) = default;

 private:
  std::size_t index_of(std::uint16_t x, std::uint16_t y) const;
  // Blanks the other half of a wide glyph that covers (x, y), so that writing
  // (x, y) does not leave half a glyph behind.
  void release(std::uint16_t x, std::uint16_t y);
  // Writes one glyph of width 1 or 2 whose cells are known to be inside.
  void put(std::uint16_t x, std::uint16_t y, std::string symbol, std::uint8_t width,
           const Style& style);

  Rect area_;
  std::vector<Cell> content_;
};

}  // namespace term

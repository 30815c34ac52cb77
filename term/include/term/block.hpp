// Block: a box of single-line borders with an optional title, drawn around
// other widgets.
//
// The block's style goes over its whole area first; border symbols then take
// border_style patched over that; the title is drawn over the top border from
// the second column and is cut before the top-right corner. The title's cells
// keep the border's style wherever its own spans set nothing, so a title
// takes the border colour unless it asks for another.
// inner() is what is left for the content: one cell less on every side that
// has a border, and the top row too when a title is drawn without a top
// border. The area is first clipped to the buffer, and the borders drawn at
// the clipped edges; in an area one cell high or wide the top and left
// borders win.
//
// A plain value built fresh for each frame; not synchronised.
#pragma once

#include <cstdint>
#include <optional>

#include "term/buffer.hpp"
#include "term/geometry.hpp"
#include "term/style.hpp"
#include "term/text.hpp"

namespace term {

enum class Borders : std::uint8_t {
  None = 0,
  Top = 1,
  Right = 2,
  Bottom = 4,
  Left = 8,
  All = 15,
};

constexpr Borders operator|(Borders a, Borders b) {
  return static_cast<Borders>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(Borders set, Borders side) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(side)) ==
         static_cast<std::uint8_t>(side);
}

struct Block {
  Borders borders = Borders::None;
  std::optional<Line> title{};
  Style border_style{};
  Style style{};

  // A block with all four borders.
  static Block bordered() { return Block{.borders = Borders::All}; }

  Rect inner(Rect area) const;
  void render(Rect area, Buffer& buffer) const;
};

}  // namespace term

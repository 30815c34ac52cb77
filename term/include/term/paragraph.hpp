// Paragraph: lines of styled text, one per row, optionally inside a block.
//
// The paragraph's style goes over its whole area (block included), then the
// block, then the lines from the top of the inner area, each aligned by its
// own alignment or else the paragraph's. Lines are not wrapped: a line wider
// than the area is cut at its right edge, and lines below the area are not
// drawn. Cells the text does not cover keep their symbols, so a paragraph can
// be drawn over another one (for example a right-aligned note on a status
// line).
//
// A plain value built fresh for each frame; not synchronised.
#pragma once

#include <optional>
#include <vector>

#include "term/block.hpp"
#include "term/buffer.hpp"
#include "term/geometry.hpp"
#include "term/style.hpp"
#include "term/text.hpp"

namespace term {

struct Paragraph {
  std::vector<Line> lines{};
  std::optional<Block> block{};
  Style style{};
  Alignment alignment = Alignment::Left;

  void render(Rect area, Buffer& buffer) const;
};

}  // namespace term

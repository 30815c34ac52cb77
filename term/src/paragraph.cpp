/*
 * Draws styled lines into a buffer, one line per row with no wrapping; lines beyond the height
 * left inside the optional block are dropped.
 */
#include "term/paragraph.hpp"

namespace term {

void Paragraph::render(Rect area_in, Buffer& buffer) const {
  const Rect area = area_in.intersection(buffer.area());
  buffer.set_style(area, style);
  Rect inner = area;
  if (block) {
    block->render(area, buffer);
    inner = block->inner(area);
  }
  const std::uint16_t rows = inner.size().height;
  for (std::size_t i = 0; i < lines.size() && i < rows; ++i) {
    lines[i].render(inner.row(static_cast<std::uint16_t>(i)), buffer, alignment);
  }
}

}  // namespace term

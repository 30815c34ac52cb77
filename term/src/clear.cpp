#include "term/clear.hpp"

namespace term {

void Clear::render(Rect area, Buffer& buffer) const {
  const Rect clipped = area.intersection(buffer.area());
  for (std::uint16_t y = clipped.top(); y < clipped.bottom(); ++y) {
    for (std::uint16_t x = clipped.left(); x < clipped.right(); ++x) {
      // set_symbol, not a plain assignment: a wide glyph straddling the
      // area's edge must lose its outside half too.
      buffer.set_symbol(x, y, " ", Style{Color::Reset, Color::Reset, false});
    }
  }
}

}  // namespace term

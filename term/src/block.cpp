/*
 * Draws a frame with optional borders and a title around an area, and computes the space left
 * inside it. Rendering works in layers, where later writes replace earlier ones: the style of the
 * whole area, the border lines, the corners, then the title. A caller asks for the inner area
 * separately and draws the content there itself.
 */
#include "term/block.hpp"

#include <algorithm>
#include <cstddef>

namespace term {
namespace {

constexpr const char* kHorizontal = "─";
constexpr const char* kVertical = "│";
constexpr const char* kTopLeft = "┌";
constexpr const char* kTopRight = "┐";
constexpr const char* kBottomLeft = "└";
constexpr const char* kBottomRight = "┘";

}  // namespace

Rect Block::inner(Rect area) const {
  const Size size = area.size();
  // Left and top are cut first, and right and bottom only from what remains, so the subtraction
  // below cannot go under zero. With both side borders and a width of 1, the left cut is 1, the
  // right cut is 0 and the inner width is 0.
  const int cut_left = has(borders, Borders::Left) && size.width > 0 ? 1 : 0;
  // A title takes up the top row even without a top border.
  const int cut_top = (has(borders, Borders::Top) || title) && size.height > 0 ? 1 : 0;
  const int cut_right = has(borders, Borders::Right) && size.width > cut_left ? 1 : 0;
  const int cut_bottom = has(borders, Borders::Bottom) && size.height > cut_top ? 1 : 0;
  return Rect{static_cast<std::uint16_t>(area.x + cut_left),
              static_cast<std::uint16_t>(area.y + cut_top),
              static_cast<std::uint16_t>(size.width - cut_left - cut_right),
              static_cast<std::uint16_t>(size.height - cut_top - cut_bottom)};
}

void Block::render(Rect area_in, Buffer& buffer) const {
  // The frame follows the clipped area, so a block that reaches past the buffer has its border at
  // the buffer's edge.
  const Rect area = area_in.intersection(buffer.area());
  if (area.is_empty()) return;
  buffer.set_style(area, style);
  const std::uint16_t left = area.left();
  const std::uint16_t top = area.top();
  // The last column and row, inclusive. The early return for an empty area keeps these from
  // wrapping below zero.
  const auto right = static_cast<std::uint16_t>(area.right() - 1);
  const auto bottom = static_cast<std::uint16_t>(area.bottom() - 1);

  // Bottom and right first, so that in an area one cell high or wide the top
  // and left borders (and the title) are what shows.
  const auto horizontal = [&](std::uint16_t y) {
    for (std::uint16_t x = left; x <= right; ++x)
      buffer.set_symbol(x, y, kHorizontal, border_style);
  };
  const auto vertical = [&](std::uint16_t x) {
    for (std::uint16_t y = top; y <= bottom; ++y) buffer.set_symbol(x, y, kVertical, border_style);
  };
  if (has(borders, Borders::Bottom)) horizontal(bottom);
  if (has(borders, Borders::Right)) vertical(right);
  if (has(borders, Borders::Top)) horizontal(top);
  if (has(borders, Borders::Left)) vertical(left);
  // A corner is drawn only where both of its borders exist; otherwise the single line runs on to
  // the edge. Corners follow the lines because both lines have already written to that cell.
  const auto corner = [&](Borders a, Borders b, std::uint16_t x, std::uint16_t y, const char* s) {
    if (has(borders, a) && has(borders, b)) buffer.set_symbol(x, y, s, border_style);
  };
  corner(Borders::Bottom, Borders::Right, right, bottom, kBottomRight);
  corner(Borders::Bottom, Borders::Left, left, bottom, kBottomLeft);
  corner(Borders::Top, Borders::Right, right, top, kTopRight);
  corner(Borders::Top, Borders::Left, left, top, kTopLeft);

  if (title) {
    // The title stays between the vertical borders: in columns 0 to 9 with both of them, it may
    // use columns 1 to 8.
    const std::uint16_t start = has(borders, Borders::Left) ? left + 1 : left;
    const std::uint16_t end = has(borders, Borders::Right) ? right : area.right();
    if (start < end) {
      // Only the title's own width: a title line style must not colour the
      // rest of the border.
      const auto width = std::min<std::size_t>(title->width(), end - start);
      title->render(Rect{start, top, static_cast<std::uint16_t>(width), 1}, buffer);
    }
  }
}

}  // namespace term

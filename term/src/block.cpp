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
  Rect inner{area.x, area.y, area.size().width, area.size().height};
  const auto shrink_left = [&inner] {
    if (inner.width > 0) {
      ++inner.x;
      --inner.width;
    }
  };
  const auto shrink_top = [&inner] {
    if (inner.height > 0) {
      ++inner.y;
      --inner.height;
    }
  };
  if (has(borders, Borders::Left)) shrink_left();
  if (has(borders, Borders::Top) || title) shrink_top();
  if (has(borders, Borders::Right) && inner.width > 0) --inner.width;
  if (has(borders, Borders::Bottom) && inner.height > 0) --inner.height;
  return inner;
}

void Block::render(Rect area_in, Buffer& buffer) const {
  const Rect area = area_in.intersection(buffer.area());
  if (area.is_empty()) return;
  buffer.set_style(area, style);
  const std::uint16_t left = area.left();
  const std::uint16_t top = area.top();
  const auto right = static_cast<std::uint16_t>(area.right() - 1);
  const auto bottom = static_cast<std::uint16_t>(area.bottom() - 1);

  // Bottom and right first, so that in an area one cell high or wide the top
  // and left borders (and the title) are what shows.
  const auto horizontal = [&](std::uint16_t y) {
    for (std::uint16_t x = left; x <= right; ++x) buffer.set_symbol(x, y, kHorizontal, border_style);
  };
  const auto vertical = [&](std::uint16_t x) {
    for (std::uint16_t y = top; y <= bottom; ++y) buffer.set_symbol(x, y, kVertical, border_style);
  };
  if (has(borders, Borders::Bottom)) horizontal(bottom);
  if (has(borders, Borders::Right)) vertical(right);
  if (has(borders, Borders::Top)) horizontal(top);
  if (has(borders, Borders::Left)) vertical(left);
  const auto corner = [&](Borders a, Borders b, std::uint16_t x, std::uint16_t y, const char* s) {
    if (has(borders, a) && has(borders, b)) buffer.set_symbol(x, y, s, border_style);
  };
  corner(Borders::Bottom, Borders::Right, right, bottom, kBottomRight);
  corner(Borders::Bottom, Borders::Left, left, bottom, kBottomLeft);
  corner(Borders::Top, Borders::Right, right, top, kTopRight);
  corner(Borders::Top, Borders::Left, left, top, kTopLeft);

  if (title) {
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

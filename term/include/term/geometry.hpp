// Cell-grid geometry: positions, sizes and rectangles in terminal cells.
//
// Coordinates are 16-bit like a terminal's. All arithmetic saturates: a
// rectangle that would reach past 65535 ends there, a shrink past zero stops at
// zero, and an intersection of disjoint rectangles is empty. Nothing here ever
// wraps, so widgets can compute areas freely and let the buffer clip.
//
// Plain values; safe to copy between threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace term {

struct Position {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  friend constexpr bool operator==(Position, Position) = default;
};

struct Size {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

namespace detail {
constexpr std::uint16_t saturating_add(std::uint16_t a, std::uint32_t b) {
  return static_cast<std::uint16_t>(
      std::min<std::uint32_t>(a + b, std::numeric_limits<std::uint16_t>::max()));
}
constexpr std::uint16_t saturating_sub(std::uint16_t a, std::uint32_t b) {
  return static_cast<std::uint16_t>(a > b ? a - b : 0);
}
}  // namespace detail

struct Rect {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  friend constexpr bool operator==(Rect, Rect) = default;

  static constexpr Rect of_size(Size size) { return Rect{0, 0, size.width, size.height}; }

  constexpr std::uint16_t left() const { return x; }
  constexpr std::uint16_t top() const { return y; }
  // One past the last column / row, saturated at 65535.
  constexpr std::uint16_t right() const { return detail::saturating_add(x, width); }
  constexpr std::uint16_t bottom() const { return detail::saturating_add(y, height); }

  constexpr Size size() const {
    return Size{static_cast<std::uint16_t>(right() - x), static_cast<std::uint16_t>(bottom() - y)};
  }
  constexpr std::uint32_t area() const {
    return static_cast<std::uint32_t>(right() - x) * static_cast<std::uint32_t>(bottom() - y);
  }
  constexpr bool is_empty() const { return right() == x || bottom() == y; }

  constexpr bool contains(Position p) const {
    return p.x >= x && p.x < right() && p.y >= y && p.y < bottom();
  }

  // The overlap of both rectangles; an empty rectangle (placed at the larger
  // corner) when they do not overlap.
  constexpr Rect intersection(Rect other) const {
    const std::uint16_t x1 = std::max(x, other.x);
    const std::uint16_t y1 = std::max(y, other.y);
    const std::uint16_t x2 = std::max(x1, std::min(right(), other.right()));
    const std::uint16_t y2 = std::max(y1, std::min(bottom(), other.bottom()));
    return Rect{x1, y1, static_cast<std::uint16_t>(x2 - x1), static_cast<std::uint16_t>(y2 - y1)};
  }

  // Shrunk by `horizontal` cells on the left and right and `vertical` rows on
  // the top and bottom; a margin larger than the rectangle leaves it empty
  // rather than turning it inside out.
  constexpr Rect inner(std::uint16_t horizontal, std::uint16_t vertical) const {
    const Size s = size();
    return Rect{detail::saturating_add(x, std::min<std::uint32_t>(horizontal, s.width)),
                detail::saturating_add(y, std::min<std::uint32_t>(vertical, s.height)),
                detail::saturating_sub(s.width, 2u * horizontal),
                detail::saturating_sub(s.height, 2u * vertical)};
  }

  // The single row `offset` rows below the top, clipped to this rectangle.
  constexpr Rect row(std::uint16_t offset) const {
    if (offset >= size().height) return Rect{x, bottom(), size().width, 0};
    return Rect{x, static_cast<std::uint16_t>(y + offset), size().width, 1};
  }
};

}  // namespace term

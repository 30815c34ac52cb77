// Splitting a rectangle into rows or columns by constraints.
//
// Each constraint asks for a size along the layout's direction:
//   length(n)      exactly n cells;
//   min(n)         at least n cells, and all the room the others leave;
//   percentage(p)  p % of the whole length. Percentages are rounded so that
//                  neighbouring percentage parts share out the cells exactly
//                  (40 % + 60 % of 7 rows gives 3 + 4, never 2 + 4).
// Room left over goes to the min() parts (shared evenly, earlier parts first
// for the remainder); without any, it stays unused after the last part. When
// the parts ask for more than there is, they are cut from the last one
// backwards, so the first parts (headers) stay whole on a small terminal.
// The parts follow each other without gaps and never leave the rectangle.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "term/geometry.hpp"

namespace term {

struct Constraint {
  enum class Kind { Length, Min, Percentage };
  Kind kind = Kind::Length;
  std::uint16_t value = 0;

  static constexpr Constraint length(std::uint16_t n) { return {Kind::Length, n}; }
  static constexpr Constraint min(std::uint16_t n) { return {Kind::Min, n}; }
  static constexpr Constraint percentage(std::uint16_t p) { return {Kind::Percentage, p}; }

  friend constexpr bool operator==(Constraint, Constraint) = default;
};

enum class Direction { Vertical, Horizontal };

struct Layout {
  Direction direction = Direction::Vertical;
  std::vector<Constraint> constraints{};

  static Layout vertical(std::vector<Constraint> constraints) {
    return Layout{Direction::Vertical, std::move(constraints)};
  }
  static Layout horizontal(std::vector<Constraint> constraints) {
    return Layout{Direction::Horizontal, std::move(constraints)};
  }

  // One rectangle per constraint, in order, spanning `area` across the
  // direction.
  std::vector<Rect> split(Rect area) const;
};

// The sizes alone: one per constraint for a total length of `total`.
std::vector<std::uint16_t> solve_lengths(const std::vector<Constraint>& constraints,
                                         std::uint16_t total);

}  // namespace term

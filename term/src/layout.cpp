/*
 * Divides an area into consecutive parts along one direction according to a list of constraints.
 * Sizes are first computed as numbers, then turned into rectangles that start at the area's edge
 * and span its full extent in the other direction.
 */
#include "term/layout.hpp"

#include <algorithm>
#include <cstddef>

namespace term {

// Returns one size per constraint, in order, with a sum of at most `total`. If there is space over
// and no Min part to take it, the space stays unused at the end.
std::vector<std::uint16_t> solve_lengths(const std::vector<Constraint>& constraints,
                                         std::uint16_t total) {
  std::vector<std::uint32_t> sizes(constraints.size(), 0);
  std::uint32_t percent_so_far = 0;
  std::size_t min_parts = 0;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    const Constraint c = constraints[i];
    switch (c.kind) {
      case Constraint::Kind::Length:
        sizes[i] = c.value;
        break;
      case Constraint::Kind::Min:
        sizes[i] = c.value;
        ++min_parts;
        break;
      case Constraint::Kind::Percentage: {
        // Rounding the running total, not each part, keeps the parts summing
        // to the rounded whole.
        const auto rounded = [&](std::uint32_t percent) {
          return (static_cast<std::uint64_t>(total) * percent + 50) / 100;
        };
        // For a total of 10 and three parts of 33 percent, the running totals round to 3, 7 and
        // 10, so the parts are 3, 4 and 3.
        const std::uint32_t before = percent_so_far;
        percent_so_far += c.value;
        sizes[i] = static_cast<std::uint32_t>(rounded(percent_so_far) - rounded(before));
        break;
      }
    }
  }

  std::uint64_t wanted = 0;
  for (auto s : sizes) wanted += s;
  if (wanted < total && min_parts > 0) {
    // Min parts share the spare space evenly, and the earliest get the remainder. With a total of
    // 10, Length 3 and two Min 1 parts, the spare 5 makes the Min parts 4 and 3.
    const auto spare = static_cast<std::uint32_t>(total - wanted);
    std::uint32_t extra_for_early = spare % min_parts;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
      if (constraints[i].kind != Constraint::Kind::Min) continue;
      sizes[i] += spare / static_cast<std::uint32_t>(min_parts);
      if (extra_for_early > 0) {
        ++sizes[i];
        --extra_for_early;
      }
    }
  } else if (wanted > total) {
    // Cuts from the last part backwards, whatever its kind, so even a Min part can shrink to 0.
    // Lengths 6, 6 and 2 in a total of 10 become 6, 4 and 0.
    std::uint64_t excess = wanted - total;
    for (std::size_t i = sizes.size(); i-- > 0 && excess > 0;) {
      const auto cut = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizes[i], excess));
      sizes[i] -= cut;
      excess -= cut;
    }
  }

  // No size exceeds `total` by now, so narrowing to 16 bits loses nothing.
  return std::vector<std::uint16_t>(sizes.begin(), sizes.end());
}

std::vector<Rect> Layout::split(Rect area) const {
  const bool vertical = direction == Direction::Vertical;
  const Size size = area.size();
  const auto sizes = solve_lengths(constraints, vertical ? size.height : size.width);
  std::vector<Rect> parts;
  parts.reserve(sizes.size());
  std::uint16_t offset = 0;
  // Parts of length 0 are kept, so the result matches the constraints by index.
  for (auto length : sizes) {
    if (vertical) {
      parts.push_back(
          Rect{area.x, static_cast<std::uint16_t>(area.y + offset), size.width, length});
    } else {
      parts.push_back(
          Rect{static_cast<std::uint16_t>(area.x + offset), area.y, length, size.height});
    }
    offset = static_cast<std::uint16_t>(offset + length);
  }
  return parts;
}

}  // namespace term

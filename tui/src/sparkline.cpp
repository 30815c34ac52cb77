/*
 * Draws prices as block characters in two passes: the first finds the lowest and highest, the
 * second picks a block for each price.
 */
#include "sparkline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace quilldesk::tui {

std::string sparkline(std::span<const std::optional<double>> prices) {
  static constexpr std::array<std::string_view, 8> kLevels = {"▁", "▂", "▃", "▄",
                                                              "▅", "▆", "▇", "█"};
  std::optional<double> low;
  std::optional<double> high;
  for (const auto& price : prices) {
    if (!price) continue;
    low = low ? std::min(*low, *price) : *price;
    high = high ? std::max(*high, *price) : *price;
  }
  std::string out;
  for (const auto& price : prices) {
    if (!price) {
      out += ' ';
      continue;
    }
    // Both are set by now, since a present price has gone through the first pass.
    const double range = *high - *low;
    // Written as a negation so that a NaN range also gives the flat line.
    if (!(range > 0.0)) {
      out += kLevels[3];
      continue;
    }
    // The low is the lowest block, the high the highest, evenly between.
    const double top = static_cast<double>(kLevels.size() - 1);
    // Between 10 and 20, a price of 13 gives 0.3 * 7 = 2.1, rounded to level 2, "▃".
    const double level = std::round((*price - *low) / range * top);
    out += kLevels[static_cast<std::size_t>(std::clamp(level, 0.0, top))];
  }
  return out;
}

}  // namespace quilldesk::tui

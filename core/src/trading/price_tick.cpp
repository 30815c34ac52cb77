#include "trading/price_tick.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/text_format.hpp"

namespace quilldesk {

namespace {

bool usable_tick(double tick) { return std::isfinite(tick) && tick > 0.0; }

// Decimals of the tick's decimal form (0.01 → 2, 0.25 → 2, 0.0001 → 4);
// a tick finer than 1e-10 is written with ten.
int tick_decimals(double tick) {
  constexpr int kMostDecimals = 10;
  double scaled = tick;
  for (int decimals = 0; decimals < kMostDecimals; ++decimals) {
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled)) return decimals;
    scaled *= 10.0;
  }
  return kMostDecimals;
}

}  // namespace

double price_tick(std::optional<double> instrument_tick, double price) {
  if (instrument_tick && usable_tick(*instrument_tick)) return *instrument_tick;
  return price >= 1.0 ? 0.01 : 0.0001;
}

double round_to_tick(double price, double tick) {
  if (!std::isfinite(price) || !usable_tick(tick)) return price;
  const double multiple = std::round(price / tick) * tick;
  // The product carries the noise of binary fractions; its decimal text at
  // the tick's decimals reads back as the double nearest the intended price.
  const std::string text = fmt::format("{:.{}f}", multiple, tick_decimals(tick));
  double rounded = multiple;
  std::from_chars(text.data(), text.data() + text.size(), rounded);
  return rounded;
}

std::optional<double> step_by_ticks(double price, std::optional<double> instrument_tick,
                                    int ticks) {
  if (!std::isfinite(price)) return std::nullopt;
  const double tick = price_tick(instrument_tick, price);
  // A price off the grid steps to the grid's next price in the direction
  // moved; one on it (within float noise) by whole ticks.
  const double steps = price / tick;
  const double nearest = std::round(steps);
  const double base = std::fabs(steps - nearest) <= 1e-9 * std::max(1.0, std::fabs(steps))
                          ? nearest
                          : (ticks > 0 ? std::floor(steps) : std::ceil(steps));
  const double stepped = round_to_tick((base + ticks) * tick, tick);
  if (!(stepped >= tick * 0.5)) return std::nullopt;
  return stepped;
}

std::string tick_price_text(double price, double tick) {
  const int decimals = usable_tick(tick) ? tick_decimals(tick) : 2;
  return format_fixed(price, std::max(2, decimals));
}

}  // namespace quilldesk

// The one rule for a price the program may show and order at: a finite
// number above zero and below a billion. Brokers write "no value" as -1, 0,
// NaN, "Infinity" or the largest double (TWS's unset 1.7976931348623157E308);
// no share trades at a billion dollars, so anything from there up is such a
// sentinel or garbage, never a price.
//
// Pure; any thread.
#pragma once

#include <cmath>
#include <optional>

namespace quilldesk {

inline constexpr double kPriceCeiling = 1e9;

constexpr bool is_usable_price(double value) {
  return std::isfinite(value) && value > 0.0 && value < kPriceCeiling;
}

// The value when it is a usable price, else nothing.
constexpr std::optional<double> usable_price(std::optional<double> value) {
  if (value && is_usable_price(*value)) return value;
  return std::nullopt;
}

}  // namespace quilldesk

/*
 * Derives an unsigned average price first, then multiplies it and the last price by the signed
 * quantity, leaving out each figure whose inputs are missing or not finite.
 */
#include "trading/position_worth.hpp"

#include <cmath>

namespace quilldesk {

namespace {

// Finite inputs can still overflow when multiplied or divided, so results are checked too.
std::optional<double> finite_or_none(double value) {
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

PositionCost position_cost_of(BrokerType broker) {
  return broker == BrokerType::Ibkr ? PositionCost::PerShare : PositionCost::Total;
}

std::optional<double> average_price(const Position& position, PositionCost cost) {
  // Rejecting zero here also keeps the division below defined.
  if (!position.quantity || !std::isfinite(*position.quantity) || *position.quantity == 0.0)
    return std::nullopt;
  if (cost == PositionCost::PerShare) {
    if (!position.costBasis) return std::nullopt;
    return finite_or_none(std::abs(*position.costBasis));
  }
  const auto total = position.openCost ? position.openCost : position.costBasis;
  if (!total) return std::nullopt;
  return finite_or_none(std::abs(*total) / std::abs(*position.quantity));
}

PositionWorth position_worth(const Position& position, PositionCost cost,
                             std::optional<double> last) {
  PositionWorth worth;
  worth.average = average_price(position, cost);
  if (last && std::isfinite(*last)) worth.last = last;
  if (!position.quantity || !std::isfinite(*position.quantity)) return worth;
  const double quantity = *position.quantity;
  // The quantity's sign carries through: -10 shares at average 50 and last 45 give cost -500,
  // market value -450 and unrealized 50. A zero quantity has no average, so it gets a market value
  // but no cost.
  if (worth.average) worth.cost = finite_or_none(quantity * *worth.average);
  if (worth.last) worth.market_value = finite_or_none(quantity * *worth.last);
  if (worth.cost && worth.market_value)
    worth.unrealized = finite_or_none(*worth.market_value - *worth.cost);
  return worth;
}

}  // namespace quilldesk

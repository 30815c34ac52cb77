// What a position is worth at the last price: its average price per share,
// its cost, market value and unrealized P&L, in one meaning on every broker.
//
// The brokers fill a position's cost fields differently (DXtrade states the
// whole position's cost, signed like the quantity; IBKR the average cost per
// share, and `cost` as an unsigned total), so the screen works from the
// average price per share and the signed quantity alone:
//   cost           = quantity x average   (negative for a short)
//   market value   = quantity x last      (negative for a short)
//   unrealized P&L = market value - cost  (a short gains as the price falls)
// Each is absent when what it needs is: no quantity, a zero quantity (no
// average), no cost field, or no last price.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>

#include "config/config.hpp"
#include "trading/realized_pnl.hpp"
#include "types/records.hpp"

namespace quilldesk {

// How the configured broker states a position's cost.
PositionCost position_cost_of(BrokerType broker);

// The average price per share: costBasis on a PerShare broker; openCost,
// else costBasis, over the quantity on a Total one (both taken unsigned).
// Absent for a zero or missing quantity, a missing cost, or a result that is
// not a finite number.
std::optional<double> average_price(const Position& position, PositionCost cost);

struct PositionWorth {
  std::optional<double> average;  // per share, unsigned
  std::optional<double> cost;     // quantity x average
  std::optional<double> last;     // the quote's last price
  std::optional<double> market_value;
  std::optional<double> unrealized;
};

PositionWorth position_worth(const Position& position, PositionCost cost,
                             std::optional<double> last);

}  // namespace quilldesk

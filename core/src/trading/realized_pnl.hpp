// Realized profit and loss: the one rule the orders table, the risk gate and
// the journal tool all use.
//
// Per instrument, the fills are replayed oldest first against the running
// position, whatever position effect the orders carried (IBKR orders carry
// none, and most DXtrade orders go out as OPENING): a fill on the side of
// the position, or from flat, opens a lot; a fill against it closes lots
// first in, first out, earning (fill - lot) per share when it sells a long
// lot and (lot - fill) when it buys back a short one; a fill that goes
// through zero closes what is held and opens the rest as a new lot. A fill
// is an order's filledQuantity at its averagePrice, with the side from
// `side` ("BUY" or "SELL", else the sign of `quantity`), in any status, so a
// partly filled working order counts with what it filled so far.
//
// Where the broker states an order's realized P&L itself (realizedPnl: TWS's
// commission reports, net of commission), that figure is the order's entry;
// its fill still opens and closes lots as above, for the orders after it.
//
// Only orders that closed something get an entry (keyed like the session
// orders: orderChainId, else orderId); a fill that only opens shows none. A
// fill matched against a lot of unknown price gets no entry either: a wrong
// figure is worse than none.
//
// Lots held before the orders begin come from the position at the connect
// snapshot (OpeningPosition), at its average open price per share. Orders
// whose time is at or before the snapshot are already in that position, so
// they are taken out of it first and replayed in time order.
//
// Order time is order_time_key (transactionTime, else issueTime); the P&L of
// an order belongs to the New York trading day of that time (trading_day).
//
// Instruments are matched apart from each other (match_instrument), so a
// caller that keeps one instrument's orders in order can match just that one.
//
// Computed afresh from the orders each time it is asked for; nothing is kept
// between calls. Pure functions; thread-safe.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types/records.hpp"

namespace quilldesk {

// The position in one instrument at a snapshot.
struct OpeningPosition {
  double quantity = 0.0;        // signed shares; negative = short
  std::optional<double> price;  // average open price per share; absent = unknown
  // When the snapshot was taken, as an order time ("%Y-%m-%dT%H:%M:%SZ"):
  // fills of orders at or before it are in `quantity` already. Empty: none.
  std::string as_of;

  bool operator==(const OpeningPosition&) const = default;
};
// Instrument symbol -> its position at the snapshot.
using OpeningPositions = std::map<std::string, OpeningPosition, std::less<>>;

// How a broker states a position's cost.
enum class PositionCost {
  Total,     // openCost, else costBasis, is the whole position's (DXtrade)
  PerShare,  // costBasis is already per share (IBKR)
};

// The snapshot's positions by symbol (positions without a symbol are left
// out; several with one symbol are added up, their prices weighted by size).
OpeningPositions opening_positions(const std::vector<Position>& positions, PositionCost cost,
                                   std::string as_of);

// Order key -> realized P&L. Orders are taken oldest first by
// order_time_key (ties keep the given order).
std::map<std::string, double> realized_pnl(const std::vector<Order>& orders,
                                           const OpeningPositions& opening = {});
// The same over pointers (none null), as sorted_order_view gives them.
std::map<std::string, double> realized_pnl(const std::vector<const Order*>& orders,
                                           const OpeningPositions& opening = {});

// What the matching reads of one order, derived once from its record; 24
// bytes, as a session keeps one beside each of its orders.
struct MatchInput {
  struct Fill {
    double quantity;  // signed shares: negative sold
    double price;
  };
  Fill fill{0.0, 0.0};  // quantity 0: filled nothing, or side unknown
  // realizedPnl; NaN when the broker states none (or none that is finite).
  double broker_pnl = std::numeric_limits<double>::quiet_NaN();

  bool filled() const { return fill.quantity != 0.0; }
  std::optional<double> broker_figure() const {
    return std::isnan(broker_pnl) ? std::nullopt : std::optional(broker_pnl);
  }
};
MatchInput match_input(const Order& order);

// How many of `oldest_first` (oldest first by order_time_key) are at or
// before the snapshot of `opening`, so already in its position.
std::size_t held_at_snapshot(std::span<const Order* const> oldest_first,
                             const OpeningPosition& opening);

// An order of one instrument that closed something, and its realized P&L.
struct MatchedOrder {
  std::size_t order;  // its position in the orders given
  double pnl;
};
// The rule above for the orders of one instrument (`instrument`, "" for
// orders without one), given as their match_input oldest first by
// order_time_key with ties in the order they are to be matched in, over its
// position at the snapshot (null: none) of which the first `held` orders are
// part (held_at_snapshot). Every order that closed something or carries the
// broker's figure, in the orders' order.
std::vector<MatchedOrder> match_instrument(std::string_view instrument,
                                           std::span<const MatchInput> oldest_first,
                                           const OpeningPosition* opening, std::size_t held);

// "YYYY-MM-DD": the America/New_York calendar day of an order time
// ("%Y-%m-%dT%H:%M:%SZ"); empty when the text is no such time.
std::string trading_day(std::string_view order_time);

}  // namespace quilldesk

#include "trading/realized_pnl.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <string_view>

#include <date/date.h>
#include <date/tz.h>

#include "trading/order_view.hpp"
#include "trading/position_worth.hpp"

namespace quilldesk {

namespace {

// Below this a lot is used up: fills arrive as floating-point shares.
constexpr double kLotEpsilon = 0.0001;

struct Lot {
  double quantity;              // signed, like the position
  std::optional<double> price;  // absent: unknown (a snapshot without a cost)
};

using Fill = MatchInput::Fill;

// The order's fill as a signed quantity and its price; absent when it filled
// nothing or its side is unknown.
std::optional<Fill> fill_of(const Order& order) {
  if (!order.averagePrice || !order.filledQuantity) return std::nullopt;
  const double filled = std::abs(*order.filledQuantity);
  if (!(filled >= kLotEpsilon) || !std::isfinite(filled) || !std::isfinite(*order.averagePrice))
    return std::nullopt;
  double sign = 0.0;
  if (order.side == "BUY") {
    sign = 1.0;
  } else if (order.side == "SELL") {
    sign = -1.0;
  } else if (!order.side && order.quantity && *order.quantity != 0.0) {
    sign = *order.quantity > 0.0 ? 1.0 : -1.0;
  }
  if (sign == 0.0) return std::nullopt;
  return Fill{sign * filled, *order.averagePrice};
}

double sign_of(double value) { return value > 0.0 ? 1.0 : -1.0; }

// One instrument's running position, lot by lot.
class LotBook {
 public:
  void open(double quantity, std::optional<double> price) {
    if (std::abs(quantity) >= kLotEpsilon) lots_.push_back(Lot{quantity, price});
  }

  // Applies a fill; the P&L of what it closed, nullopt when it closed
  // nothing or met a lot of unknown price.
  std::optional<double> apply(const Fill& fill) {
    double left = fill.quantity;
    bool closed = false;
    bool unknown = false;
    double total = 0.0;
    while (std::abs(left) >= kLotEpsilon && !lots_.empty() &&
           sign_of(lots_.front().quantity) != sign_of(left)) {
      Lot& lot = lots_.front();
      const double matched = std::min(std::abs(left), std::abs(lot.quantity));
      if (lot.price) {
        // Selling a long lot earns fill - lot; buying back a short one lot - fill.
        total += (fill.price - *lot.price) * matched * sign_of(lot.quantity);
      } else {
        unknown = true;
      }
      closed = true;
      lot.quantity -= matched * sign_of(lot.quantity);
      left -= matched * sign_of(left);
      if (std::abs(lot.quantity) < kLotEpsilon) lots_.pop_front();
    }
    open(left, fill.price);
    if (!closed || unknown) return std::nullopt;
    return total;
  }

 private:
  std::deque<Lot> lots_;
};

}  // namespace

OpeningPositions opening_positions(const std::vector<Position>& positions, PositionCost cost,
                                   std::string as_of) {
  struct Sum {
    double quantity = 0.0;
    double cost = 0.0;
    bool cost_known = true;
  };
  std::map<std::string, Sum, std::less<>> sums;
  for (const Position& position : positions) {
    if (!position.symbol || position.symbol->empty()) continue;
    const double quantity = position.quantity.value_or(0.0);
    if (!std::isfinite(quantity) || quantity == 0.0) continue;
    const std::optional<double> per_share = average_price(position, cost);
    Sum& sum = sums[*position.symbol];
    sum.quantity += quantity;
    if (per_share) {
      sum.cost += std::abs(*per_share * quantity);
    } else {
      sum.cost_known = false;
    }
  }
  OpeningPositions opening;
  for (const auto& [symbol, sum] : sums) {
    if (std::abs(sum.quantity) < kLotEpsilon) continue;
    std::optional<double> price;
    if (sum.cost_known) price = sum.cost / std::abs(sum.quantity);
    opening.emplace(symbol, OpeningPosition{sum.quantity, price, as_of});
  }
  return opening;
}

std::map<std::string, double> realized_pnl(const std::vector<Order>& orders,
                                           const OpeningPositions& opening) {
  std::vector<const Order*> pointers;
  pointers.reserve(orders.size());
  for (const Order& order : orders) pointers.push_back(&order);
  return realized_pnl(pointers, opening);
}

std::map<std::string, double> realized_pnl(const std::vector<const Order*>& orders,
                                           const OpeningPositions& opening) {
  const auto older = [](const Order* a, const Order* b) {
    return order_time_key(*a) < order_time_key(*b);
  };
  // A caller that keeps its orders oldest first is spared the copy and sort.
  std::vector<const Order*> sorted_copy;
  if (!std::ranges::is_sorted(orders, older)) {
    sorted_copy = orders;
    std::ranges::stable_sort(sorted_copy, older);
  }
  const std::vector<const Order*>& oldest_first = sorted_copy.empty() ? orders : sorted_copy;

  // Each instrument's orders in that order, with where each one stands in it.
  struct Instrument {
    std::vector<const Order*> orders;
    std::vector<MatchInput> inputs;
    std::vector<std::size_t> positions;
  };
  std::map<std::string, Instrument, std::less<>> instruments;
  for (std::size_t at = 0; at < oldest_first.size(); ++at) {
    Instrument& instrument = instruments[oldest_first[at]->instrument.value_or("")];
    instrument.orders.push_back(oldest_first[at]);
    instrument.inputs.push_back(match_input(*oldest_first[at]));
    instrument.positions.push_back(at);
  }
  // Entries in the orders' order, so that of two orders under one key the
  // later one's stands, whichever instruments they belong to.
  std::vector<MatchedOrder> matched;
  for (const auto& [symbol, instrument] : instruments) {
    const auto snapshot = opening.find(symbol);
    const OpeningPosition* held = snapshot == opening.end() ? nullptr : &snapshot->second;
    for (const MatchedOrder& one :
         match_instrument(symbol, instrument.inputs, held,
                          held ? held_at_snapshot(instrument.orders, *held) : 0)) {
      matched.push_back({instrument.positions[one.order], one.pnl});
    }
  }
  std::ranges::sort(matched, std::less<>{}, &MatchedOrder::order);
  std::map<std::string, double> realized;
  for (const MatchedOrder& one : matched) {
    std::string key = order_key(*oldest_first[one.order]);
    if (!key.empty()) realized.insert_or_assign(std::move(key), one.pnl);
  }
  return realized;
}

MatchInput match_input(const Order& order) {
  MatchInput input;
  if (const auto fill = fill_of(order)) input.fill = *fill;
  if (order.realizedPnl && std::isfinite(*order.realizedPnl)) input.broker_pnl = *order.realizedPnl;
  return input;
}

std::size_t held_at_snapshot(std::span<const Order* const> oldest_first,
                             const OpeningPosition& opening) {
  // Oldest first, the orders at or before it come first.
  const auto held = std::ranges::partition_point(
      oldest_first, [&](const Order* order) { return order_time_key(*order) <= opening.as_of; });
  return static_cast<std::size_t>(held - oldest_first.begin());
}

std::vector<MatchedOrder> match_instrument(std::string_view instrument,
                                           std::span<const MatchInput> oldest_first,
                                           const OpeningPosition* opening, std::size_t held) {
  LotBook book;
  if (opening) {
    // What the instrument held before the first order: the snapshot's
    // position less the fills it already holds.
    double before_orders = opening->quantity;
    for (const MatchInput& input : oldest_first.first(std::min(held, oldest_first.size()))) {
      if (input.filled()) before_orders -= input.fill.quantity;
    }
    book.open(before_orders, opening->price);
  }
  std::vector<MatchedOrder> matched;
  for (std::size_t at = 0; at < oldest_first.size(); ++at) {
    const MatchInput& input = oldest_first[at];
    std::optional<double> pnl;
    if (!instrument.empty() && input.filled()) pnl = book.apply(input.fill);
    // The broker's own figure, where it states one, over the matching; the
    // fill still moves the lots for the orders after it.
    if (const auto broker = input.broker_figure()) pnl = broker;
    if (pnl) matched.push_back({at, *pnl});
  }
  return matched;
}

std::string trading_day(std::string_view order_time) {
  // Exactly "YYYY-MM-DDTHH:MM:SSZ", as the connectors write order times.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (order_time.size() != kShape.size()) return {};
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = order_time[i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return {};
  }
  const auto number = [&](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (order_time[i] - '0');
    return value;
  };
  const date::year_month_day day{date::year{number(0, 4)},
                                 date::month{static_cast<unsigned>(number(5, 2))},
                                 date::day{static_cast<unsigned>(number(8, 2))}};
  if (!day.ok() || number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 60) return {};
  const date::sys_seconds at = date::sys_days{day} + std::chrono::hours{number(11, 2)} +
                               std::chrono::minutes{number(14, 2)} +
                               std::chrono::seconds{number(17, 2)};
  try {
    const auto* zone = date::locate_zone("America/New_York");
    return date::format("%Y-%m-%d", date::floor<date::days>(zone->to_local(at)));
  } catch (const std::exception&) {
    // No time-zone database: the UTC day rather than nothing.
    return date::format("%Y-%m-%d", date::floor<date::days>(at));
  }
}

}  // namespace quilldesk

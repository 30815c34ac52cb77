/*
 * Matches closing orders against opening lots in two passes over the same time-ordered list. The
 * first pass queues a lot per usable opening fill under its instrument; the second lets each close
 * eat from the front of that queue. The queues are shared by all closes, so what one consumes is
 * gone for the next and the order of the walk decides each result.
 */
#include "realized_pnl.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "order_view.hpp"

namespace quilldesk::tui {

namespace {

// Below this a lot is used up: fills arrive as floating-point shares.
constexpr double kLotEpsilon = 0.0001;

struct Lot {
  double price;
  double quantity;
};

bool first_leg_effect_is(const Order& order, std::string_view effect) {
  return order.legs && !order.legs->empty() && order.legs->front().positionEffect == effect;
}

}  // namespace

std::map<std::string, double> realized_pnl(const std::vector<Order>& orders) {
  std::vector<const Order*> pointers;
  pointers.reserve(orders.size());
  for (const Order& order : orders) pointers.push_back(&order);
  return realized_pnl(pointers);
}

std::map<std::string, double> realized_pnl(const std::vector<const Order*>& orders) {
  const auto older = [](const Order* a, const Order* b) {
    return order_time_key(*a) < order_time_key(*b);
  };
  // A caller that keeps its orders oldest first is spared the copy and sort.
  std::vector<const Order*> sorted_copy;
  if (!std::ranges::is_sorted(orders, older)) {
    sorted_copy = orders;
    std::ranges::stable_sort(sorted_copy, older);
  }
  // An empty copy means the input was already in order; an empty input counts as sorted too, so it
  // also lands here.
  const std::vector<const Order*>& oldest_first = sorted_copy.empty() ? orders : sorted_copy;

  std::map<std::string, std::deque<Lot>> lots;
  for (const Order* order : oldest_first) {
    if (!is_final(*order) || !first_leg_effect_is(*order, "OPENING")) continue;
    if (!order->averagePrice || !order->filledQuantity) continue;
    const double quantity = std::abs(*order->filledQuantity);
    const std::string instrument = order->instrument.value_or("");
    // Skipping before the lookup matters: operator[] creates the queue, and a queue's existence
    // decides whether a close gets an entry.
    if (quantity == 0.0 || instrument.empty()) continue;
    lots[instrument].push_back(Lot{*order->averagePrice, quantity});
  }

  std::map<std::string, double> realized;
  for (const Order* order : oldest_first) {
    if (!is_final(*order) || !first_leg_effect_is(*order, "CLOSING") || !order->averagePrice)
      continue;
    double remaining = std::abs(order->filledQuantity.value_or(0.0));
    std::string key = order_key(*order);
    // Written as a negation so that a NaN quantity is skipped as well.
    if (!(remaining > 0.0) || key.empty()) continue;
    const auto queue = lots.find(order->instrument.value_or(""));
    if (queue == lots.end()) continue;

    // A close of no known side has no sign to its profit.
    const auto side = order_side(*order);
    if (!side) continue;
    const double price = *order->averagePrice;
    const bool covers_short = *side == TradeSide::Buy;
    double total = 0.0;
    // With lots of 100 at 10 and 50 at 12, a SELL of 120 at 15 earns 5 * 100 + 3 * 20 = 560 and
    // leaves 30 at 12. If the lots run out, the unmatched rest adds nothing.
    while (remaining > 0.0 && !queue->second.empty()) {
      Lot& lot = queue->second.front();
      const double matched = std::min(remaining, lot.quantity);
      total += (covers_short ? lot.price - price : price - lot.price) * matched;
      lot.quantity -= matched;
      remaining -= matched;
      if (lot.quantity < kLotEpsilon) queue->second.pop_front();
    }
    // When two closes share a key, the later one's total replaces the earlier one's.
    realized.insert_or_assign(std::move(key), total);
  }
  return realized;
}

}  // namespace quilldesk::tui

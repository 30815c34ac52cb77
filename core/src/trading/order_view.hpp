// How the screens see orders: identity, finality and display order.
// Pure functions; thread-safe.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/records.hpp"

namespace quilldesk {

// The order's session key: orderChainId, else orderId, else "".
std::string order_key(const Order& order);
// The same rule over the two ids as stored elsewhere (the journal's columns).
std::string order_key(const std::optional<std::string>& order_chain_id,
                      const std::optional<std::string>& order_id);

// "FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED" or "EXPIRED".
bool is_final_status(std::string_view status);
bool is_final(const Order& order);

// The side an order's `side` text names, exactly "BUY" or "SELL"; nullopt for
// any other text or none. An order of no known side shows "?" and no key acts
// on it: a broker text we do not know is never taken for a sell.
enum class TradeSide { Buy, Sell };
std::optional<TradeSide> order_side(const Order& order);
// The side as the screen shows it: "BUY", "SELL", or "?" when not known.
std::string_view order_side_label(const Order& order);

// transactionTime, else issueTime, else "" (ISO texts sort in time order).
std::string_view order_time_key(const Order& order);

// All the orders of `orders`, a range of (key, shared order) entries in
// ascending key order, stable-sorted newest first by order_time_key; orders
// without a time come last. Pointers to the records, valid while they are
// held. Sorts afresh on each call: the screens read SessionOrders' kept
// view, which always equals this one.
template <typename KeyedOrders>
std::vector<const Order*> sorted_order_view(const KeyedOrders& orders) {
  std::vector<const Order*> view;
  view.reserve(orders.size());
  for (const auto& [key, order] : orders) view.push_back(order.get());
  // Newest first; equal times keep the key order, the sort being stable.
  std::ranges::stable_sort(
      view, [](const Order* a, const Order* b) { return order_time_key(*a) > order_time_key(*b); });
  return view;
}

}  // namespace quilldesk

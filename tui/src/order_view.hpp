// How the screens see orders: identity, finality and display order.
// Pure functions; thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "types/records.hpp"

namespace quilldesk::tui {

// The order's session key: orderChainId, else orderId, else "".
std::string order_key(const Order& order);
// The same rule over the two ids as stored elsewhere (the journal's columns).
std::string order_key(const std::optional<std::string>& order_chain_id,
                      const std::optional<std::string>& order_id);

// "FILLED", "COMPLETED", "CANCELLED", "CANCELED", "REJECTED" or "EXPIRED".
bool is_final_status(std::string_view status);
bool is_final(const Order& order);

// transactionTime, else issueTime, else "" (ISO texts sort in time order).
std::string_view order_time_key(const Order& order);

// All the orders, stable-sorted newest first by order_time_key; orders
// without a time come last. Pointers into `orders`, valid until the map
// changes. Sorts afresh on each call: the screens read SessionOrders' kept
// view, which always equals this one.
std::vector<const Order*> sorted_order_view(
    const std::map<std::string, std::shared_ptr<const Order>, std::less<>>& orders);

}  // namespace quilldesk::tui

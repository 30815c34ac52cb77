// Realized profit and loss of closing orders, matched first in, first out
// against the opening fills of the same instrument.
//
// Computed afresh from the orders each time it is asked for; nothing is kept
// between calls, so an order that changes (a late fill, a revision) is
// simply matched again on the next frame.
//
// Only final orders take part, and only through their first leg's
// positionEffect: "OPENING" fills add lots (price averagePrice, quantity
// |filledQuantity|), "CLOSING" fills consume them oldest first. A closing
// order gets an entry (keyed like the session orders: orderChainId, else
// orderId) when it filled something and lots were ever opened for its
// instrument in these orders, even if they were all used up before it; it
// then shows 0. A closing order with nothing to match against gets no entry,
// and so does one whose side is neither BUY nor SELL (order_side): it
// consumes no lot either, having no sign to its profit.
//
// Pure function; thread-safe.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "types/records.hpp"

namespace quilldesk::tui {

// Order key -> realized P&L. A closing BUY earns (lot price - fill price) per
// share, a closing SELL (fill price - lot price). Orders are taken oldest
// first by transactionTime, else issueTime (ties keep the given order).
std::map<std::string, double> realized_pnl(const std::vector<Order>& orders);
// The same over pointers (none null), as sorted_order_view gives them.
std::map<std::string, double> realized_pnl(const std::vector<const Order*>& orders);

}  // namespace quilldesk::tui

/*
 * Joins open-order and status messages by order id through two maps, so that either kind can be
 * completed with the newest data of the other.
 */
#include "ibkr/connect/order_tracker.hpp"

#include <variant>

#include "ibkr/types/record_mapping.hpp"

namespace quilldesk::ibkr {

std::optional<Order> OrderTracker::apply(const tws::OrderEvent& event) {
  if (const auto* open = std::get_if<tws::OpenOrder>(&event)) {
    // Entries are not erased, so both maps grow with the number of distinct order ids in the
    // session.
    open_orders_.insert_or_assign(open->order_id, *open);
    auto status = statuses_.find(open->order_id);
    return order_from_ibkr(*open, status == statuses_.end()
                                      ? std::nullopt
                                      : std::optional<tws::OrderStatus>(status->second));
  }
  if (const auto* status = std::get_if<tws::OrderStatus>(&event)) {
    statuses_.insert_or_assign(status->order_id, *status);
    auto open = open_orders_.find(status->order_id);
    if (open == open_orders_.end()) return std::nullopt;
    return order_from_ibkr(open->second, *status);
  }
  return std::nullopt;
}

}  // namespace quilldesk::ibkr

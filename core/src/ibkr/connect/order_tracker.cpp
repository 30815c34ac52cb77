#include "ibkr/connect/order_tracker.hpp"

#include <variant>

#include "ibkr/types/record_mapping.hpp"

namespace quilldesk::ibkr {

std::string OrderTracker::identity_of(std::int64_t perm_id, std::int32_t client_id,
                                      std::int32_t order_id) {
  const std::pair ids{client_id, order_id};
  if (perm_id == 0) {
    // Order id 0 (entered in TWS) is shared by many orders: no alias.
    if (const auto known = perm_ids_.find(ids); order_id != 0 && known != perm_ids_.end())
      perm_id = known->second;
    return ibkr_order_identity(perm_id, client_id, order_id);
  }
  const std::string identity = ibkr_order_identity(perm_id, client_id, order_id);
  if (order_id != 0 && perm_ids_.emplace(ids, perm_id).second) {
    // What came before the permId moves under it.
    if (auto early = orders_.extract(ibkr_order_identity(0, client_id, order_id))) {
      early.key() = identity;
      orders_.insert(std::move(early));
    }
  }
  return identity;
}

std::optional<Order> OrderTracker::apply(const tws::OrderEvent& event) {
  Tracked* tracked = nullptr;
  std::string identity;
  if (const auto* open = std::get_if<tws::OpenOrder>(&event)) {
    identity = identity_of(open->order.perm_id, open->order.client_id, open->order_id);
    tracked = &orders_[identity];
    tracked->open = *open;
  } else if (const auto* status = std::get_if<tws::OrderStatus>(&event)) {
    identity = identity_of(status->perm_id, status->client_id, status->order_id);
    tracked = &orders_[identity];
    tracked->status = *status;
  }
  if (!tracked || !tracked->open) return std::nullopt;
  Order order = order_from_ibkr(*tracked->open, tracked->status);
  order.orderChainId = identity;
  return order;
}

}  // namespace quilldesk::ibkr

#include "ibkr/connect/order_tracker.hpp"

#include <chrono>
#include <utility>
#include <variant>

#include "ibkr/types/record_mapping.hpp"
#include "types/epoch_time.hpp"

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
    const std::string early_identity = ibkr_order_identity(0, client_id, order_id);
    if (auto early = orders_.extract(early_identity)) {
      early.key() = identity;
      orders_.insert(std::move(early));
    }
    times_->rename(early_identity, identity);
  }
  return identity;
}

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t OrderTimes::first_seen(const std::string& identity) {
  std::lock_guard lock(mutex_);
  auto& first = times_[identity].first;
  if (!first) first = now_ms_();
  return *first;
}

void OrderTimes::submitted(const std::string& identity, std::int64_t at_ms) {
  std::lock_guard lock(mutex_);
  auto& first = times_[identity].first;
  if (!first) first = at_ms;
}

void OrderTimes::executed(const std::string& identity, std::int64_t at_ms) {
  std::lock_guard lock(mutex_);
  times_[identity].executed = at_ms;
}

std::optional<std::int64_t> OrderTimes::execution(const std::string& identity) const {
  std::lock_guard lock(mutex_);
  const auto found = times_.find(identity);
  return found == times_.end() ? std::nullopt : found->second.executed;
}

void OrderTimes::rename(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  auto moved = times_.extract(from);
  if (!moved) return;
  auto& kept = times_[to];
  if (!kept.first) kept.first = moved.mapped().first;
  if (!kept.executed) kept.executed = moved.mapped().executed;
}

OrderTracker::OrderTracker(std::shared_ptr<OrderTimes> times) : times_(std::move(times)) {}

std::optional<Order> OrderTracker::apply(const tws::OrderEvent& event) {
  Tracked* order_state = nullptr;
  std::string identity;
  if (const auto* open = std::get_if<tws::OpenOrder>(&event)) {
    identity = identity_of(open->order.perm_id, open->order.client_id, open->order_id);
    order_state = &orders_[identity];
    order_state->open = *open;
  } else if (const auto* status = std::get_if<tws::OrderStatus>(&event)) {
    identity = identity_of(status->perm_id, status->client_id, status->order_id);
    order_state = &orders_[identity];
    order_state->status = *status;
  } else if (const auto* fill = std::get_if<tws::Execution>(&event)) {
    identity = identity_of(fill->perm_id, fill->client_id, fill->order_id);
    order_state = &orders_[identity];
    // A fill whose time does not read keeps the order's earlier time.
    if (const auto at = tws_time_to_epoch_ms(fill->time)) times_->executed(identity, *at);
  }
  if (!order_state || !order_state->open) return std::nullopt;
  Order order = order_from_ibkr(*order_state->open, order_state->status);
  order.orderChainId = identity;
  order.issueTime = epoch_ms_to_iso(times_->first_seen(identity));
  if (const auto filled = times_->execution(identity))
    order.transactionTime = epoch_ms_to_iso(*filled);
  return order;
}

}  // namespace quilldesk::ibkr

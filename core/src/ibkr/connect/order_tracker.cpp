#include "ibkr/connect/order_tracker.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ibkr/types/record_mapping.hpp"

namespace quilldesk::ibkr {

namespace {

// Farm and connectivity notices: the ones that say something is broken,
// the ones that say it works again, and the routine ones of every connect
// (a farm inactive until needed, connecting) that say nothing to a trader.
constexpr std::array kTroubleCodes{2103, 2105, 2110, 2157};
constexpr std::array kRecoveryCodes{2104, 2106, 2158};
constexpr std::array kRoutineCodes{2107, 2108, 2119};

template <std::size_t N>
bool among(const std::array<int, N>& codes, std::int32_t code) {
  return std::ranges::find(codes, code) != codes.end();
}

std::string tws_notice(const tws::ErrorMessage& error) {
  return fmt::format("TWS {}: {}", error.code, error.message);
}

}  // namespace

Order OrderTracker::build(const tws::OpenOrder& open) const {
  const auto status = statuses_.find(open.order_id);
  Order order = order_from_ibkr(open, status == statuses_.end()
                                          ? std::nullopt
                                          : std::optional<tws::OrderStatus>(status->second));
  if (const auto rejected = rejections_.find(open.order_id); rejected != rejections_.end()) {
    order.status = "REJECTED";
    order.rejectReason = rejected->second;
  }
  return order;
}

OrderTracker::Outcome OrderTracker::connection_notice(const tws::ErrorMessage& error) {
  if (among(kTroubleCodes, error.code)) {
    farm_trouble_ = true;
    return Notice{tws_notice(error)};
  }
  if (among(kRecoveryCodes, error.code)) {
    if (!std::exchange(farm_trouble_, false)) return std::monostate{};
    return Notice{tws_notice(error)};
  }
  // The link notices (1100-1102) are the order thread's own business.
  if (among(kRoutineCodes, error.code) || (error.code >= 1100 && error.code <= 1102)) {
    return std::monostate{};
  }
  return Notice{tws_notice(error)};
}

OrderTracker::Outcome OrderTracker::apply(const tws::OrderEvent& event) {
  if (const auto* open = std::get_if<tws::OpenOrder>(&event)) {
    open_orders_.insert_or_assign(open->order_id, *open);
    return build(*open);
  }
  if (const auto* status = std::get_if<tws::OrderStatus>(&event)) {
    statuses_.insert_or_assign(status->order_id, *status);
    auto open = open_orders_.find(status->order_id);
    if (open == open_orders_.end()) return std::monostate{};
    return build(open->second);
  }
  const auto* error = std::get_if<tws::ErrorMessage>(&event);
  if (!error) return std::monostate{};
  if (error->id == -1) return connection_notice(*error);
  std::optional<tws::OpenOrder> order;
  if (const auto seen = open_orders_.find(error->id); seen != open_orders_.end()) {
    order = seen->second;
  } else if (placed_) {
    order = placed_(error->id);
  }
  if (!order) return std::monostate{};  // a late answer to some request
  // 202 confirms a cancel that the order's status already shows.
  if (error->code == 202) return std::monostate{};
  if (tws::is_informational(error->code)) {
    return Notice{
        fmt::format("Order {} {}: {}", error->id, order->contract.symbol, error->message)};
  }
  rejections_.insert_or_assign(error->id, error->message);
  return build(*order);
}

}  // namespace quilldesk::ibkr

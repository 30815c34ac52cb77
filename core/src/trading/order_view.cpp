/*
 * Reduces an order's optional fields to the keys, states and labels callers compare. Texts are
 * matched exactly, case included, so a missing or unfamiliar one counts as not final and as having
 * no side.
 */
#include "trading/order_view.hpp"

#include <algorithm>
#include <array>

namespace quilldesk {

std::string order_key(const Order& order) { return order_key(order.orderChainId, order.orderId); }

std::string order_key(const std::optional<std::string>& order_chain_id,
                      const std::optional<std::string>& order_id) {
  // Presence decides, not content: a chain id that is present but empty is returned as it is,
  // without trying the order id.
  if (order_chain_id) return *order_chain_id;
  if (order_id) return *order_id;
  return {};
}

bool is_final_status(std::string_view status) {
  static constexpr std::array<std::string_view, 6> kFinal = {"FILLED",   "COMPLETED", "CANCELLED",
                                                             "CANCELED", "REJECTED",  "EXPIRED"};
  return std::ranges::find(kFinal, status) != kFinal.end();
}

bool is_final(const Order& order) { return order.status && is_final_status(*order.status); }

std::optional<TradeSide> order_side(const Order& order) {
  if (order.side == "BUY") return TradeSide::Buy;
  if (order.side == "SELL") return TradeSide::Sell;
  return std::nullopt;
}

std::string_view order_side_label(const Order& order) {
  const auto side = order_side(order);
  return !side ? "?" : *side == TradeSide::Buy ? "BUY" : "SELL";
}

// The result views the order's own text, so it must not outlive the order or a change to that
// field.
std::string_view order_time_key(const Order& order) {
  if (order.transactionTime) return *order.transactionTime;
  if (order.issueTime) return *order.issueTime;
  return {};
}

}  // namespace quilldesk

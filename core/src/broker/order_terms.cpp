/*
 * Gives order sides and types their fixed names. The returned views point at string literals, so
 * they stay valid for the whole run.
 */
#include "broker/order_terms.hpp"

namespace quilldesk {

std::string_view order_side_name(OrderSide side) {
  return side == OrderSide::Sell ? "SELL" : "BUY";
}

std::string_view order_type_name(OrderType type) {
  // Without a default label, compilers can warn about an unlisted enumerator.
  switch (type) {
    case OrderType::Market:
      return "MARKET";
    case OrderType::Limit:
      return "LIMIT";
    case OrderType::StopMarket:
      return "STOP_MARKET";
    case OrderType::StopLimit:
      return "STOP_LIMIT";
  }
  return "MARKET";  // unreachable: every OrderType is listed
}

}  // namespace quilldesk

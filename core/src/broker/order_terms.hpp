// The terms of a new order the terminal can ask for: its side, its type and
// how long it works. Values, not texts: the order form and the hotkeys pick
// them, and each connector writes them in its own wire form (DXtrade's JSON
// names, TWS's order fields). order_type_name gives the type's own name, the
// one the connectors' refusals show ("Unsupported order type: STOP_MARKET")
// and DXtrade's orderType field carries.
//
// Pure values and functions; thread-safe.
#pragma once

#include <string_view>

namespace quilldesk {

enum class OrderSide { Buy, Sell };
enum class OrderType { Market, Limit, StopMarket, StopLimit };
enum class TimeInForce { Day, Gtc };

// "MARKET", "LIMIT", "STOP_MARKET", "STOP_LIMIT".
std::string_view order_type_name(OrderType type);

// "BUY", "SELL": the side as the screen names it.
std::string_view order_side_name(OrderSide side);

// Whether the type carries a limit price (LIMIT, STOP_LIMIT) or a stop price
// (STOP_MARKET, STOP_LIMIT).
constexpr bool uses_limit_price(OrderType type) {
  return type == OrderType::Limit || type == OrderType::StopLimit;
}
constexpr bool uses_stop_price(OrderType type) {
  return type == OrderType::StopMarket || type == OrderType::StopLimit;
}

}  // namespace quilldesk

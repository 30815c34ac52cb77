// day_of_orders: a day's orders for benchmarks, shaped like a busy
// account's.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "types/records.hpp"

namespace quilldesk::bench {

// A day of `count` orders over 40 symbols, a third of them closing fills,
// so that the realized P&L has lots to match.
inline std::vector<Order> day_of_orders(int count) {
  std::vector<Order> orders;
  orders.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const bool opening = i % 3 != 2;
    Order o;
    o.orderId = std::to_string(i);
    o.account = "ACC-1";
    o.instrument = fmt::format("S{}", i % 40);
    o.side = opening ? "BUY" : "SELL";
    o.type = "LIMIT";
    o.status = i % 10 == 0 ? "WORKING" : "FILLED";
    o.legs = std::vector<OrderLeg>{OrderLeg{.positionEffect = opening ? "OPENING" : "CLOSING"}};
    o.quantity = 10;
    o.filledQuantity = 10;
    o.limitPrice = 100.0 + (i % 37) * 0.25;
    o.averagePrice = o.limitPrice;
    o.transactionTime =
        fmt::format("2025-03-04T{:02}:{:02}:{:02}Z", 8 + i / 3600, i / 60 % 60, i % 60);
    orders.push_back(std::move(o));
  }
  return orders;
}

}  // namespace quilldesk::bench

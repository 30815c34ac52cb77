// A working AAPL buy at the given revision, the order the journal tests write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "types/records.hpp"

namespace quilldesk::journal {

inline Order journal_order(std::string id, std::optional<std::int64_t> version) {
  Order order;
  order.orderId = std::move(id);
  order.version = version;
  order.instrument = "AAPL";
  order.side = "BUY";
  order.status = "WORKING";
  order.quantity = 100;
  order.limitPrice = 190.25;
  return order;
}

}  // namespace quilldesk::journal

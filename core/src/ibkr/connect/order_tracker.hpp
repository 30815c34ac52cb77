// OrderTracker: the order thread's memory of one session's order traffic.
//
// Keeps the latest open-order data and the latest status of every order id
// seen on the stream, and answers each update with the order in its newest
// form: an open order always gives one; a status gives one only once the
// order's open-order data has come (a status that came first is kept and
// carried by the open order when it arrives). Notices give nothing.
//
// Not thread-safe: owned by the order thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "tws/messages.hpp"
#include "types/records.hpp"

namespace quilldesk::ibkr {

class OrderTracker {
 public:
  std::optional<Order> apply(const tws::OrderEvent& event);

 private:
  std::map<std::int32_t, tws::OpenOrder> open_orders_;
  std::map<std::int32_t, tws::OrderStatus> statuses_;
};

}  // namespace quilldesk::ibkr

// OrderTracker: the memory of one session's order traffic (the order
// thread's stream, or one open-orders snapshot).
//
// Keeps the latest open-order data and the latest status of every order,
// by the order's identity (ibkr_order_identity: the permId, else client id
// and order id), and answers each update with the order in its newest form:
// an open order always gives one; a status gives one only once the order's
// open-order data has come (a status that came first is kept and carried by
// the open order when it arrives). Notices give nothing.
//
// Order ids alone do not name an order: orders entered in TWS all have id
// 0, and every client counts its own ids. Once a message carries both an
// order's client and order id and its permId, later messages that lack the
// permId (a status sent before TWS assigned it) are filed under it too.
//
// Not thread-safe: owned by one thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "tws/messages.hpp"
#include "types/records.hpp"

namespace quilldesk::ibkr {

class OrderTracker {
 public:
  std::optional<Order> apply(const tws::OrderEvent& event);

 private:
  struct Tracked {
    std::optional<tws::OpenOrder> open;
    std::optional<tws::OrderStatus> status;
  };

  // The identity a message names, learning the permId of (client, order id).
  std::string identity_of(std::int64_t perm_id, std::int32_t client_id, std::int32_t order_id);

  std::map<std::pair<std::int32_t, std::int32_t>, std::int64_t> perm_ids_;
  std::map<std::string, Tracked> orders_;
};

}  // namespace quilldesk::ibkr

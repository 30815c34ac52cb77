// OrderTracker: the order thread's memory of one session's order traffic.
//
// Keeps the latest open-order data and the latest status of every order id
// seen on the stream, and answers each update with what the screen must
// hear of it:
//   - an open order always gives the order in its newest form;
//   - a status gives one only once the order's open-order data has come (a
//     status that came first is kept and carried by the open order);
//   - an error that is not a notice, for an order it knows (seen on the
//     stream, or placed by this session: `placed` answers for those), is
//     the order's rejection: the order with status REJECTED and the error's
//     text as rejectReason. The order stays REJECTED with that reason
//     whatever status follows (TWS then sends Cancelled or Inactive);
//   - an informational error for an order (399, 2109) gives a notice text;
//     so does an error or notice with id -1 (a warning, farm and
//     connectivity trouble: 2103, 2105, 2110, 2157), and a farm's recovery
//     after trouble. The routine farm notices of every connect (OK,
//     inactive, connecting), and the link notices 1100-1102 (handled by
//     the order thread itself), give nothing;
//   - everything else gives nothing.
//
// Not thread-safe: owned by the order thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "tws/messages.hpp"
#include "types/records.hpp"

namespace quilldesk::ibkr {

// The order as this session placed it, if it did.
using PlacedOrderLookup = std::function<std::optional<tws::OpenOrder>(std::int32_t)>;

class OrderTracker {
 public:
  explicit OrderTracker(PlacedOrderLookup placed = {}) : placed_(std::move(placed)) {}

  struct Notice {
    std::string text;
  };
  using Outcome = std::variant<std::monostate, Order, Notice>;

  Outcome apply(const tws::OrderEvent& event);

 private:
  Order build(const tws::OpenOrder& open) const;
  Outcome connection_notice(const tws::ErrorMessage& error);

  PlacedOrderLookup placed_;
  std::map<std::int32_t, tws::OpenOrder> open_orders_;
  std::map<std::int32_t, tws::OrderStatus> statuses_;
  std::map<std::int32_t, std::string> rejections_;  // order id -> reason
  bool farm_trouble_ = false;  // a farm notice said broken; the next OK shows too
};

}  // namespace quilldesk::ibkr

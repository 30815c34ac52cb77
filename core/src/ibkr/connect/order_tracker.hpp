// OrderTracker: the memory of one session's order traffic (the order
// thread's stream, or one open-orders snapshot).
//
// Keeps the latest open-order data and the latest status of every order, by
// the order's identity (ibkr_order_identity: the permId, else client id and
// order id), and answers each update with what the screen must hear of it:
//   - an open order always gives the order in its newest form;
//   - a status gives one only once the order's open-order data has come (a
//     status that came first is kept and carried by the open order);
//   - an error that is not a notice, for an order it knows (seen on the
//     stream, or placed by this session: `placed` answers for those), is
//     the order's rejection: the order with status REJECTED and the error's
//     text as rejectReason. The order stays REJECTED with that reason
//     whatever status follows (TWS then sends Cancelled or Inactive). An
//     error names an order by this client's order id (`own_client_id`);
//   - but an error for an order with a change in flight (`change_answered`:
//     a modification this session sent, not yet answered) is TWS refusing
//     the change: the order keeps working as it was, and the error gives
//     the notice "Change of order {id} {symbol} refused: {text}"; an open
//     order for it at the new values is the change accepted;
//   - an informational error for an order (399, 2109) gives a notice text;
//     so does an error or notice with id -1 (a warning, farm and
//     connectivity trouble: 2103, 2105, 2110, 2157), and a farm's recovery
//     after trouble. The routine farm notices of every connect (OK,
//     inactive, connecting), and the link notices 1100-1102 (handled by
//     the order thread itself), give nothing;
//   - everything else gives nothing.
//
// Order ids alone do not name an order: orders entered in TWS all have id
// 0, and every client counts its own ids. Once a message carries both an
// order's client and order id and its permId, later messages that lack the
// permId (a status sent before TWS assigned it) are filed under it too.
//
// Realized P&L: a commission report names its execution, which the fill
// before it (execDetails) tied to its order; the realized P&L TWS gives in
// it (absent for a fill that only opened) is added up per order, once per
// execution, into the order's realizedPnl.
//
// Times: TWS's order messages carry no submission time, so an order's
// issueTime is its submission when this session placed it, else when the
// session first saw it; a fill (execDetails) sets transactionTime to the
// execution's time, which later messages of the order keep. The times live
// in an OrderTimes that the session's trackers share (the order thread's,
// and each open-orders snapshot's), so an order's time is the same in all
// of them and does not change from one revision to the next.
//
// OrderTracker is not thread-safe: owned by one thread. OrderTimes is
// thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "tws/messages.hpp"
#include "types/records.hpp"

namespace quilldesk::ibkr {

// Epoch milliseconds now.
std::int64_t system_now_ms();

class OrderTimes {
 public:
  using Clock = std::function<std::int64_t()>;  // epoch milliseconds
  explicit OrderTimes(Clock now_ms = system_now_ms) : now_ms_(std::move(now_ms)) {}

  // The order's first time: the one recorded, else now (recorded).
  std::int64_t first_seen(const std::string& identity);
  // Records `at_ms` as the order's first time unless it has one.
  void submitted(const std::string& identity, std::int64_t at_ms);
  void executed(const std::string& identity, std::int64_t at_ms);
  std::optional<std::int64_t> execution(const std::string& identity) const;
  // The order is now known by another identity (TWS gave its permId).
  void rename(const std::string& from, const std::string& to);
  // The client and order id of the order TWS gave `perm_id`, once a message
  // carried all three: TWS's completed orders name an order by its permId
  // alone.
  void identified(std::int64_t perm_id, std::int32_t client_id, std::int32_t order_id);
  std::optional<std::pair<std::int32_t, std::int32_t>> ids_of(std::int64_t perm_id) const;
  std::int64_t now() const { return now_ms_(); }

 private:
  struct Times {
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> executed;  // the latest fill's
  };
  const Clock now_ms_;
  mutable std::mutex mutex_;
  std::map<std::string, Times> times_;  // guarded by mutex_
  std::map<std::int64_t, std::pair<std::int32_t, std::int32_t>> ids_;  // guarded by mutex_
};

// The order as this session placed it, if it did, by this client's order id.
using PlacedOrderLookup = std::function<std::optional<tws::OpenOrder>(std::int32_t)>;
// Whether this session has a change of the order (this client's order id)
// that TWS has not answered yet, told TWS's answer: an error (`open` null)
// ends the change, as does an open order that shows the changed values;
// any other open order (one sent before the change) leaves it waiting.
using ChangeAnswered = std::function<bool(std::int32_t order_id, const tws::OpenOrder* open)>;

class OrderTracker {
 public:
  explicit OrderTracker(std::shared_ptr<OrderTimes> times = std::make_shared<OrderTimes>(),
                        PlacedOrderLookup placed = {}, std::int32_t own_client_id = 0,
                        ChangeAnswered change_answered = {});

  struct Notice {
    std::string text;
  };
  using Outcome = std::variant<std::monostate, Order, Notice>;

  Outcome apply(const tws::OrderEvent& event);

 private:
  struct Tracked {
    std::optional<tws::OpenOrder> open;
    std::optional<tws::OrderStatus> status;
    std::optional<std::string> rejection;  // the reason, once rejected
    std::map<std::string, double> realized;  // execution id -> TWS's realized P&L
  };

  // The identity a message names, learning the permId of (client, order id).
  std::string identity_of(std::int64_t perm_id, std::int32_t client_id, std::int32_t order_id);
  Order build(const std::string& identity, const Tracked& tracked) const;
  Outcome connection_notice(const tws::ErrorMessage& error);
  Outcome order_error(const tws::ErrorMessage& error);

  std::shared_ptr<OrderTimes> times_;
  PlacedOrderLookup placed_;
  std::int32_t own_client_id_;
  ChangeAnswered change_answered_;
  std::map<std::pair<std::int32_t, std::int32_t>, std::int64_t> perm_ids_;
  std::map<std::string, Tracked> orders_;
  std::map<std::string, std::string> execution_orders_;  // execution id -> identity
  bool farm_trouble_ = false;  // a farm notice said broken; the next OK shows too
};

}  // namespace quilldesk::ibkr

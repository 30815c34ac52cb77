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
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <utility>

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
  std::int64_t now() const { return now_ms_(); }

 private:
  struct Times {
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> executed;  // the latest fill's
  };
  const Clock now_ms_;
  mutable std::mutex mutex_;
  std::map<std::string, Times> times_;  // guarded by mutex_
};

class OrderTracker {
 public:
  explicit OrderTracker(std::shared_ptr<OrderTimes> times = std::make_shared<OrderTimes>());

  std::optional<Order> apply(const tws::OrderEvent& event);

 private:
  struct Tracked {
    std::optional<tws::OpenOrder> open;
    std::optional<tws::OrderStatus> status;
  };

  // The identity a message names, learning the permId of (client, order id).
  std::string identity_of(std::int64_t perm_id, std::int32_t client_id, std::int32_t order_id);

  std::shared_ptr<OrderTimes> times_;
  std::map<std::pair<std::int32_t, std::int32_t>, std::int64_t> perm_ids_;
  std::map<std::string, Tracked> orders_;
};

}  // namespace quilldesk::ibkr

/*
 * Turns each TWS order event into at most one outcome: a rebuilt order, a notice text, or nothing.
 * apply files the event's data under the identity that identity_of finds, then build assembles the
 * order from what has gathered under it, whatever order the pieces came in. Errors leave that path
 * for connection_notice or order_error. Times are kept apart in OrderTimes, which locks its maps
 * for each call because several trackers may share it; the tracker's own maps have no lock.
 */
#include "ibkr/connect/order_tracker.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ibkr/types/record_mapping.hpp"
#include "types/epoch_time.hpp"

namespace quilldesk::ibkr {

namespace {

// Farm and connectivity notices: the ones that say something is broken,
// the ones that say it works again, and the routine ones of every connect
// (a farm inactive until needed, connecting) that say nothing to a trader.
constexpr std::array kTroubleCodes{2103, 2105, 2110, 2157};
constexpr std::array kRecoveryCodes{2104, 2106, 2158};
constexpr std::array kRoutineCodes{2107, 2108, 2119};

// N is deduced from the argument, so the code lists can differ in length.
template <std::size_t N>
bool among(const std::array<int, N>& codes, std::int32_t code) {
  return std::ranges::find(codes, code) != codes.end();
}

std::string tws_notice(const tws::ErrorMessage& error) {
  return fmt::format("TWS {}: {}", error.code, error.message);
}

}  // namespace

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Lookup and recording happen under one lock, so two trackers meeting the same order at once get
// the same time. The clock runs with the mutex held and must not call back into this object.
std::int64_t OrderTimes::first_seen(const std::string& identity) {
  std::lock_guard lock(mutex_);
  auto& first = times_[identity].first;
  if (!first) first = now_ms_();
  return *first;
}

// The first writer wins: after first_seen recorded 1200, a submitted at 1000 leaves 1200.
void OrderTimes::submitted(const std::string& identity, std::int64_t at_ms) {
  std::lock_guard lock(mutex_);
  auto& first = times_[identity].first;
  if (!first) first = at_ms;
}

// Unlike the first time, this is overwritten by every call, even with an earlier time.
void OrderTimes::executed(const std::string& identity, std::int64_t at_ms) {
  std::lock_guard lock(mutex_);
  times_[identity].executed = at_ms;
}

std::optional<std::int64_t> OrderTimes::execution(const std::string& identity) const {
  std::lock_guard lock(mutex_);
  const auto found = times_.find(identity);
  // An order that is known but has no fill also gives an empty result.
  return found == times_.end() ? std::nullopt : found->second.executed;
}

// Values already under the new name win and the old entry fills only the gaps. The old entry is
// gone afterwards, so a repeated rename does nothing.
void OrderTimes::rename(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  auto moved = times_.extract(from);
  if (!moved) return;
  auto& kept = times_[to];
  if (!kept.first) kept.first = moved.mapped().first;
  if (!kept.executed) kept.executed = moved.mapped().executed;
}

void OrderTimes::identified(std::int64_t perm_id, std::int32_t client_id, std::int32_t order_id) {
  std::lock_guard lock(mutex_);
  ids_.insert_or_assign(perm_id, std::pair{client_id, order_id});
}

std::optional<std::pair<std::int32_t, std::int32_t>> OrderTimes::ids_of(
    std::int64_t perm_id) const {
  std::lock_guard lock(mutex_);
  const auto found = ids_.find(perm_id);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

OrderTracker::OrderTracker(std::shared_ptr<OrderTimes> times, PlacedOrderLookup placed,
                           std::int32_t own_client_id, ChangeAnswered change_answered)
    : times_(std::move(times)),
      placed_(std::move(placed)),
      own_client_id_(own_client_id),
      change_answered_(std::move(change_answered)) {}

// Example: a status for client 1, order 12 with permId 0 is filed under an identity made from 1
// and 12. When a message brings permId 900 for that pair, the data moves to the identity for 900,
// and later messages with permId 0 resolve to 900 as well.
std::string OrderTracker::identity_of(std::int64_t perm_id, std::int32_t client_id,
                                      std::int32_t order_id) {
  const std::pair ids{client_id, order_id};
  if (perm_id == 0) {
    // Order id 0 (entered in TWS) is shared by many orders: no alias.
    if (const auto known = perm_ids_.find(ids); order_id != 0 && known != perm_ids_.end())
      perm_id = known->second;
    return ibkr_order_identity(perm_id, client_id, order_id);
  }
  const std::string identity = ibkr_order_identity(perm_id, client_id, order_id);
  // emplace succeeds only the first time a pair is seen, so the move below runs once per pair.
  if (order_id != 0 && perm_ids_.emplace(ids, perm_id).second) {
    times_->identified(perm_id, client_id, order_id);
    // What came before the permId moves under it.
    const std::string early_identity = ibkr_order_identity(0, client_id, order_id);
    if (auto early = orders_.extract(early_identity)) {
      auto& kept = orders_[identity];
      // The newer identity's own data is kept; the early data only fills what is missing, and
      // merge skips execution ids already present.
      if (!kept.open) kept.open = std::move(early.mapped().open);
      if (!kept.status) kept.status = std::move(early.mapped().status);
      if (!kept.rejection) kept.rejection = std::move(early.mapped().rejection);
      kept.realized.merge(early.mapped().realized);
    }
    // Runs even when this tracker held nothing early, because the shared times may have an entry
    // under that name.
    times_->rename(early_identity, identity);
  }
  return identity;
}

// Precondition: tracked.open is set, as it is dereferenced unchecked.
Order OrderTracker::build(const std::string& identity, const Tracked& tracked) const {
  Order order = order_from_ibkr(*tracked.open, tracked.status);
  order.orderChainId = identity;
  order.issueTime = epoch_ms_to_iso(times_->first_seen(identity));
  if (const auto filled = times_->execution(identity))
    order.transactionTime = epoch_ms_to_iso(*filled);
  // Applied after the mapping, so it overrides whatever the stored status says.
  if (tracked.rejection) {
    order.status = "REJECTED";
    order.rejectReason = *tracked.rejection;
  }
  // With no reports realizedPnl stays as mapped, which keeps "nothing reported" apart from a sum
  // of zero. Reports of 120.5 and -20.5 give 100.
  if (!tracked.realized.empty()) {
    double realized = 0.0;
    for (const auto& [execution, amount] : tracked.realized) realized += amount;
    order.realizedPnl = realized;
  }
  return order;
}

OrderTracker::Outcome OrderTracker::connection_notice(const tws::ErrorMessage& error) {
  if (among(kTroubleCodes, error.code)) {
    farm_trouble_ = true;
    return Notice{tws_notice(error)};
  }
  if (among(kRecoveryCodes, error.code)) {
    // Reads and clears the flag in one step: 2103, 2104, 2106 give a notice, a notice, then
    // nothing.
    if (!std::exchange(farm_trouble_, false)) return std::monostate{};
    return Notice{tws_notice(error)};
  }
  // The link notices (1100-1102) are the order thread's own business.
  if (among(kRoutineCodes, error.code) || (error.code >= 1100 && error.code <= 1102)) {
    return std::monostate{};
  }
  return Notice{tws_notice(error)};
}

OrderTracker::Outcome OrderTracker::order_error(const tws::ErrorMessage& error) {
  // An error names the order by this client's order id.
  const std::string identity = identity_of(0, own_client_id_, error.id);
  const auto known = orders_.find(identity);
  const tws::OpenOrder* open = known != orders_.end() && known->second.open
                                   ? &*known->second.open
                                   : nullptr;
  // An order TWS has not sent back yet is built from what this session
  // placed, without counting as its open-order data.
  std::optional<tws::OpenOrder> placed;
  // The looked-up copy lives in the outer scope because open points into it until the end of the
  // function.
  if (!open) {
    if (placed_) placed = placed_(error.id);
    if (!placed) return std::monostate{};  // a late answer to some request
    open = &*placed;
  }
  // 202 confirms a cancel that the order's status already shows.
  if (error.code == 202) return std::monostate{};
  // Tested before change_answered_ is called, so an informational message does not end the wait
  // for a change's answer.
  if (tws::is_informational(error.code)) {
    return Notice{fmt::format("Order {} {}: {}", error.id, open->contract.symbol, error.message)};
  }
  // TWS refused a modification: the order itself stands as it was.
  if (change_answered_ && change_answered_(error.id, nullptr)) {
    return Notice{fmt::format("Change of order {} {} refused: {}", error.id, open->contract.symbol,
                              error.message)};
  }
  // Creates the entry if needed, so the rejection is already there when the open order arrives.
  Tracked& tracked = orders_[identity];
  tracked.rejection = error.message;
  if (tracked.open) return build(identity, tracked);
  // The placed data goes into a copy only; the stored entry keeps open empty until TWS sends it.
  Tracked as_placed = tracked;
  as_placed.open = std::move(placed);
  return build(identity, as_placed);
}

OrderTracker::Outcome OrderTracker::apply(const tws::OrderEvent& event) {
  Tracked* tracked = nullptr;
  std::string identity;
  if (const auto* open = std::get_if<tws::OpenOrder>(&event)) {
    // Order ids are counted per client, so another client's order 12 must not answer this
    // session's change of its own order 12.
    if (change_answered_ && open->order.client_id == own_client_id_)
      (void)change_answered_(open->order_id, open);
    identity = identity_of(open->order.perm_id, open->order.client_id, open->order_id);
    tracked = &orders_[identity];
    tracked->open = *open;
  } else if (const auto* status = std::get_if<tws::OrderStatus>(&event)) {
    identity = identity_of(status->perm_id, status->client_id, status->order_id);
    tracked = &orders_[identity];
    tracked->status = *status;
  } else if (const auto* fill = std::get_if<tws::Execution>(&event)) {
    identity = identity_of(fill->perm_id, fill->client_id, fill->order_id);
    tracked = &orders_[identity];
    // Commission reports carry only the execution id, so this link must exist before the report
    // comes.
    execution_orders_[fill->exec_id] = identity;
    // A fill whose time does not read keeps the order's earlier time.
    if (const auto at = tws_time_to_epoch_ms(fill->time)) times_->executed(identity, *at);
  } else if (const auto* report = std::get_if<tws::CommissionReport>(&event)) {
    const auto order = execution_orders_.find(report->exec_id);
    // Returns before orders_ is touched, so an unmatched report leaves no empty entry.
    if (order == execution_orders_.end() || !report->realized_pnl) return std::monostate{};
    identity = order->second;
    tracked = &orders_[identity];
    // Assigned by execution id rather than added, so a repeated report of 50 still counts as 50.
    tracked->realized[report->exec_id] = *report->realized_pnl;
  } else if (const auto* error = std::get_if<tws::ErrorMessage>(&event)) {
    if (error->id == -1) return connection_notice(*error);
    return order_error(*error);
  }
  // What was stored above stays and shows up in the first build after the open order arrives.
  if (!tracked || !tracked->open) return std::monostate{};
  return build(identity, *tracked);
}

}  // namespace quilldesk::ibkr

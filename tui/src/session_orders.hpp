// SessionOrders: the day's orders of the session, keyed by orderChainId,
// else orderId, together with what the screens read from them every frame:
// the newest-first view (order_view.hpp's order) and the per-instrument
// first-in, first-out realized P&L (realized_pnl.hpp).
//
// A day's orders run into the tens of thousands while quotes arrive many
// times a second, so both are kept up to date when an order changes, never
// recomputed by a frame. A change of a few orders moves just those rows and
// matches again only the instruments they belong to (before and after the
// change); a change of many rebuilds both at once. Either way the result is
// the same as sorted_order_view and realized_pnl over all the orders.
//
// The records are the ones the application state's order list holds
// (OrderList shares them): merging keeps a pointer, never a copy, and an
// order that comes again unchanged is kept as the newest list's record, so
// an older list's records are let go and a day's orders live once.
//
// Rows and Order references stay valid until the next change.
//
// Not thread-safe: belongs to the event-loop thread, like App.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/order_list.hpp"
#include "types/records.hpp"

namespace quilldesk::tui {

class SessionOrders {
 public:
  using OrderMap = std::map<std::string, OrderList::Shared, std::less<>>;

  // Merges every order under its session key (order_key), sharing its
  // record; orders without a key are skipped and orders equal to the kept
  // ones change no row.
  void merge(const OrderList& orders);
  // Puts `order` under `key` as given, replacing any order there.
  void insert_or_assign(std::string key, Order order);
  void clear();

  std::size_t size() const { return orders_.size(); }
  bool empty() const { return orders_.empty(); }
  bool contains(std::string_view key) const { return orders_.find(key) != orders_.end(); }
  std::size_t count(std::string_view key) const { return contains(key) ? 1u : 0u; }
  const OrderMap& by_key() const { return orders_; }

  // Row `row` (below size()) of the newest-first view, and its key.
  const Order& at(std::size_t row) const { return *view_[row]->second; }
  const std::string& key_at(std::size_t row) const { return view_[row]->first; }
  // The row of the order under `key`, or nothing when there is none.
  std::optional<std::size_t> row_of(std::string_view key) const;

  // The realized P&L of `order` when it is a matched closing order.
  std::optional<double> realized(const Order& order) const;
  // Order key -> realized P&L over all the orders, as realized_pnl gives it.
  std::map<std::string, double> realized_by_key() const;
  // The sum of every closing order's realized P&L; kept, so cheap to ask.
  double realized_total() const { return realized_total_; }

 private:
  // A map entry: its key and record pointer. The entry outlives a record
  // that is swapped for an equal one, so such a swap moves no row.
  using ViewRow = const OrderMap::value_type*;

  // Above this many changed orders in one merge, rebuilding is cheaper than
  // moving rows one by one.
  static constexpr std::size_t kIncrementalLimit = 64;

  // Puts each changed order in place, moving rows one by one or, for many,
  // rebuilding everything.
  void apply(std::vector<std::pair<std::string, OrderList::Shared>> changed);
  void rebuild();
  // Where `entry`'s row is, or would go, in the view.
  std::vector<ViewRow>::const_iterator first_row_not_before(
      const OrderMap::value_type& entry) const;
  void unlink_row(OrderMap::const_iterator entry);
  void link_row(OrderMap::const_iterator entry);
  // Matches the closing orders of `instrument` afresh.
  void rematch(const std::string& instrument);
  void sum_realized();

  OrderMap orders_;
  std::vector<ViewRow> view_;  // newest first; ties in key order
  // Instrument -> (order key -> realized P&L) of its matched closing orders.
  std::map<std::string, std::map<std::string, double>, std::less<>> realized_;
  double realized_total_ = 0.0;
};

}  // namespace quilldesk::tui

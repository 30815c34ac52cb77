// SessionOrders: the day's orders of the session, keyed by orderChainId,
// else orderId, together with what the screens read from them every frame:
// the newest-first view (order_view.hpp's order) and the per-instrument
// realized P&L (realized_pnl.hpp), over the positions held before them.
//
// A day's orders run into the tens of thousands while quotes arrive many
// times a second, so both are kept up to date when an order changes, never
// recomputed by a frame. A change of a few orders moves just those rows and
// matches again only the instruments they belong to (before and after the
// change); a change of many rebuilds both at once. Either way the result is
// the same as sorted_order_view and realized_pnl over all the orders.
// Each instrument's orders are kept apart, oldest first, so that matching
// one instrument again reads only its own orders, not the whole view.
//
// The records are the ones the application state's order list holds
// (OrderList shares them): merging keeps a pointer, never a copy, and an
// order that comes again unchanged is kept as the newest list's record, so
// an older list's records are let go and a day's orders live once.
//
// Rows and Order references stay valid until the next change.
//
// Each order costs a few dozen bytes here besides its record: the entries
// sit in one array in arrival order, and the key order and the view are
// arrays of positions in it.
//
// Not thread-safe: belongs to the event-loop thread, like App.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trading/realized_pnl.hpp"
#include "types/order_list.hpp"
#include "types/records.hpp"

namespace quilldesk {

class SessionOrders {
 public:
  struct Entry {
    std::string key;
    OrderList::Shared order;
  };

  // The orders in ascending key order, as (key, order) entries; at(key) is
  // the order under `key` and throws std::out_of_range when there is none.
  class KeyedOrders {
   public:
    class const_iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Entry;
      using difference_type = std::ptrdiff_t;
      using pointer = const Entry*;
      using reference = const Entry&;

      const_iterator() = default;
      const_iterator(const std::vector<Entry>* entries,
                     std::vector<std::uint32_t>::const_iterator at)
          : entries_(entries), at_(at) {}
      reference operator*() const { return (*entries_)[*at_]; }
      pointer operator->() const { return &**this; }
      const_iterator& operator++() { return ++at_, *this; }
      const_iterator operator++(int) { return const_iterator(entries_, at_++); }
      friend bool operator==(const const_iterator& a, const const_iterator& b) {
        return a.at_ == b.at_;
      }

     private:
      const std::vector<Entry>* entries_ = nullptr;
      std::vector<std::uint32_t>::const_iterator at_;
    };

    std::size_t size() const { return owner_.size(); }
    const_iterator begin() const { return {&owner_.entries_, owner_.by_key_.begin()}; }
    const_iterator end() const { return {&owner_.entries_, owner_.by_key_.end()}; }
    const OrderList::Shared& at(std::string_view key) const;

   private:
    friend class SessionOrders;
    explicit KeyedOrders(const SessionOrders& owner) : owner_(owner) {}
    const SessionOrders& owner_;
  };

  // The positions held before the session's orders (the connect snapshot),
  // which the realized P&L closes first; matches every instrument again.
  void set_opening_positions(OpeningPositions opening);
  const OpeningPositions& opening_positions() const { return opening_; }

  // Merges every order under its session key (order_key), sharing its
  // record; orders without a key are skipped and orders equal to the kept
  // ones change no row.
  void merge(const OrderList& orders);
  // Puts `order` under `key` as given, replacing any order there.
  void insert_or_assign(std::string key, Order order);
  void clear();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(std::string_view key) const { return find(key).has_value(); }
  std::size_t count(std::string_view key) const { return contains(key) ? 1u : 0u; }
  KeyedOrders by_key() const { return KeyedOrders(*this); }

  // Row `row` (below size()) of the newest-first view, and its key.
  const Order& at(std::size_t row) const { return *entries_[view_[row]].order; }
  const std::string& key_at(std::size_t row) const { return entries_[view_[row]].key; }
  // The row of the order under `key`, or nothing when there is none.
  std::optional<std::size_t> row_of(std::string_view key) const;

  // The realized P&L of `order` when it reduced a position.
  std::optional<double> realized(const Order& order) const;
  // Order key -> realized P&L over all the orders, as realized_pnl gives it.
  std::map<std::string, double> realized_by_key() const;
  // The sum of every order's realized P&L, in instrument then key order;
  // summed when first asked after a change, then kept.
  double realized_total() const;

 private:
  // A position in entries_. An entry keeps its position until clear(), and
  // a record swapped for an equal one stays in its entry, so such a swap
  // moves no row.
  using Index = std::uint32_t;

  // Above this many changed orders in one merge, rebuilding is cheaper than
  // moving rows one by one.
  static constexpr std::size_t kIncrementalLimit = 64;

  // Projects a position in entries_ to its key, for searches over by_key_.
  auto key_of() const {
    return [this](Index entry) -> std::string_view { return entries_[entry].key; };
  }
  std::vector<Index>::const_iterator first_key_not_below(std::string_view key) const;
  std::optional<Index> find(std::string_view key) const;
  // Puts each changed order in place, moving rows one by one or, for many,
  // rebuilding everything.
  void apply(std::vector<Entry> changed);
  // Puts each order in its entry, or a new one, without touching the view.
  void assign_all(std::vector<Entry> changed);
  void rebuild();
  // Where `entry`'s row is, or would go, in the view.
  std::vector<Index>::const_iterator first_row_not_before(Index entry) const;
  void unlink_row(Index entry);
  void link_row(Index entry);
  // Whether `a` comes before `b` in an instrument's orders: oldest first by
  // order_time_key, equal times in key order, as realized_pnl takes them.
  bool older_row(Index a, Index b) const;
  // Matches the fills of `instrument` afresh.
  void rematch(const std::string& instrument);

  std::vector<Entry> entries_;  // in arrival order
  std::vector<Index> by_key_;   // entries in ascending key order
  std::vector<Index> view_;     // newest first; ties in key order
  // One instrument's entries, oldest first (older_row), each with what the
  // matching reads of its order, so that matching again reads no record.
  struct InstrumentRows {
    std::vector<Index> entries;
    std::vector<MatchInput> inputs;  // inputs[i] is entries[i]'s
  };
  std::map<std::string, InstrumentRows, std::less<>> by_instrument_;
  // Order key -> realized P&L, in ascending key order: one instrument's
  // orders that reduced it. A flat array: matching an instrument again
  // replaces it whole, without a node per order.
  using Realized = std::vector<std::pair<std::string, double>>;
  // Instrument -> its orders' realized P&L.
  std::map<std::string, Realized, std::less<>> realized_;
  mutable std::optional<double> realized_total_;  // absent: not summed since the last change
  OpeningPositions opening_;
};

}  // namespace quilldesk

/*
 * Holds orders in a keyed map and derives three things from it: the sorted rows, the matched P&L
 * per instrument and its total. merge and insert_or_assign both hand their changes to apply, which
 * updates the touched rows and instruments or calls rebuild. Rows are pointers into map entries,
 * which std::map leaves in place while other entries come and go. Rows are found by binary search,
 * so view_ has to be sorted by row_before, and agree with the stored orders, whenever a search
 * runs.
 */
#include "session_orders.hpp"

#include <algorithm>
#include <set>

#include "order_view.hpp"
#include "realized_pnl.hpp"

namespace quilldesk::tui {

namespace {

// Orders without an instrument share one group, so they are matched together.
std::string instrument_of(const Order& order) { return order.instrument.value_or(""); }

// The view's order: newest first by order_time_key (no time last), then by key.
bool row_before(std::string_view time_a, std::string_view key_a, std::string_view time_b,
                std::string_view key_b) {
  // Times are compared as text. An empty time is less than any other, which puts it last in this
  // descending order.
  if (time_a != time_b) return time_a > time_b;
  return key_a < key_b;
}

}  // namespace

void SessionOrders::merge(const std::vector<Order>& orders) {
  std::vector<std::pair<std::string, Order>> changed;
  for (const Order& order : orders) {
    std::string key = order_key(order);
    if (key.empty()) continue;
    // The raw instrument block is the larger part of a decoded order, and
    // nothing reads it once the symbol was taken from it: a day's thousands
    // of orders are kept without it.
    Order kept = order;
    kept.instruments.reset();
    const auto found = orders_.find(key);
    // The comparison uses the stripped copy because merged orders are stored stripped; comparing
    // the incoming order would report a change whenever it carries the instrument block.
    if (found != orders_.end() && found->second == kept) continue;
    changed.emplace_back(std::move(key), std::move(kept));
  }
  if (!changed.empty()) apply(std::move(changed));
}

void SessionOrders::insert_or_assign(std::string key, Order order) {
  std::vector<std::pair<std::string, Order>> changed;
  changed.emplace_back(std::move(key), std::move(order));
  apply(std::move(changed));
}

// All derived data goes together with the map, since a row left in view_ would point at a
// destroyed entry.
void SessionOrders::clear() {
  view_.clear();
  orders_.clear();
  realized_.clear();
  realized_total_ = 0.0;
}

void SessionOrders::apply(std::vector<std::pair<std::string, Order>> changed) {
  // 64 changes are still applied one by one; 65 take the bulk path, which fills only the map and
  // leaves the rest to rebuild.
  if (changed.size() > kIncrementalLimit) {
    for (auto& [key, order] : changed) orders_.insert_or_assign(std::move(key), std::move(order));
    rebuild();
    return;
  }
  std::set<std::string, std::less<>> instruments;
  for (auto& [key, order] : changed) {
    auto entry = orders_.find(key);
    if (entry != orders_.end()) {
      // The old instrument is noted before the order is overwritten. An order that moves from A to
      // B must have both matched again, or A would keep its P&L.
      instruments.insert(instrument_of(entry->second));
      // The row must go while the entry still holds its old time, because the search looks for it
      // by that time.
      unlink_row(entry);
      entry->second = std::move(order);
    } else {
      entry = orders_.emplace(std::move(key), std::move(order)).first;
    }
    instruments.insert(instrument_of(entry->second));
    link_row(entry);
  }
  // Matching waits until every row is in place because rematch reads view_. The set makes an
  // instrument with several changes run once.
  for (const std::string& instrument : instruments) rematch(instrument);
  sum_realized();
}

void SessionOrders::rebuild() {
  view_.clear();
  view_.reserve(orders_.size());
  for (const auto& [key, order] : orders_) view_.push_back(ViewRow{&key, &order});
  // Stable over the map's key order, so equal times stay in key order.
  std::ranges::stable_sort(view_, [](const ViewRow& a, const ViewRow& b) {
    return order_time_key(*a.order) > order_time_key(*b.order);
  });

  std::map<std::string, std::vector<const Order*>, std::less<>> by_instrument;
  // Walking view_ rather than the map gives each group its orders in view order, the same input
  // rematch builds.
  for (const ViewRow& row : view_) by_instrument[instrument_of(*row.order)].push_back(row.order);
  realized_.clear();
  for (const auto& [instrument, orders] : by_instrument) {
    auto matched = realized_pnl(orders);
    if (!matched.empty()) realized_.emplace(instrument, std::move(matched));
  }
  sum_realized();
}

void SessionOrders::unlink_row(OrderMap::const_iterator entry) {
  const std::string_view time = order_time_key(entry->second);
  // The projection is false for rows that sort before the entry and true from its place on, so the
  // search for true stops at the first such row. With times 12, 11, 10 and an entry at 11 the rows
  // read false, true, true, which gives row 1.
  const auto row = std::ranges::lower_bound(view_, true, std::less<>{}, [&](const ViewRow& other) {
    return !row_before(order_time_key(*other.order), *other.key, time, entry->first);
  });
  // Comparing addresses makes sure that only this entry's own row is erased.
  if (row != view_.end() && row->order == &entry->second) view_.erase(row);
}

void SessionOrders::link_row(OrderMap::const_iterator entry) {
  const std::string_view time = order_time_key(entry->second);
  const auto row = std::ranges::lower_bound(view_, true, std::less<>{}, [&](const ViewRow& other) {
    return !row_before(order_time_key(*other.order), *other.key, time, entry->first);
  });
  view_.insert(row, ViewRow{&entry->first, &entry->second});
}

std::optional<std::size_t> SessionOrders::row_of(std::string_view key) const {
  const auto entry = orders_.find(key);
  if (entry == orders_.end()) return std::nullopt;
  const std::string_view time = order_time_key(entry->second);
  const auto row = std::ranges::lower_bound(view_, true, std::less<>{}, [&](const ViewRow& other) {
    return !row_before(order_time_key(*other.order), *other.key, time, entry->first);
  });
  if (row == view_.end() || row->order != &entry->second) return std::nullopt;
  return static_cast<std::size_t>(row - view_.begin());
}

// The whole instrument is matched again because under first-in, first-out one changed order can
// shift what later closing orders are matched against.
void SessionOrders::rematch(const std::string& instrument) {
  // The instrument's orders in view order: the order realized_pnl breaks
  // equal times by, as it would over all the orders.
  std::vector<const Order*> orders;
  for (const ViewRow& row : view_) {
    if (row.order->instrument.value_or("") == instrument) orders.push_back(row.order);
  }
  auto matched = realized_pnl(orders);
  // An instrument without matches has no entry in realized_, as after rebuild.
  if (matched.empty()) {
    realized_.erase(instrument);
  } else {
    realized_.insert_or_assign(instrument, std::move(matched));
  }
}

// Adding up from zero keeps rounding errors from building up over many updates.
void SessionOrders::sum_realized() {
  realized_total_ = 0.0;
  for (const auto& [instrument, matched] : realized_) {
    for (const auto& [key, value] : matched) realized_total_ += value;
  }
}

// Nothing is returned for an order that closed no position, which differs from a realized result
// of 0.
std::optional<double> SessionOrders::realized(const Order& order) const {
  const auto instrument = realized_.find(instrument_of(order));
  if (instrument == realized_.end()) return std::nullopt;
  const auto found = instrument->second.find(order_key(order));
  if (found == instrument->second.end()) return std::nullopt;
  return found->second;
}

std::map<std::string, double> SessionOrders::realized_by_key() const {
  std::map<std::string, double> all;
  for (const auto& [instrument, matched] : realized_) all.insert(matched.begin(), matched.end());
  return all;
}

}  // namespace quilldesk::tui

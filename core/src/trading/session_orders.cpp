#include "trading/session_orders.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <set>
#include <stdexcept>

#include "trading/order_view.hpp"
#include "trading/realized_pnl.hpp"

namespace quilldesk {

namespace {

std::string instrument_of(const Order& order) { return order.instrument.value_or(""); }

// The view's order: newest first by order_time_key (no time last), then by key.
bool row_before(std::string_view time_a, std::string_view key_a, std::string_view time_b,
                std::string_view key_b) {
  if (time_a != time_b) return time_a > time_b;
  return key_a < key_b;
}

// A text with its first bytes copied beside it, for sorting many texts that
// live in records all over the heap: most comparisons are settled by the
// copies, and only texts that agree in all of them are read where they live.
class SortText {
 public:
  explicit SortText(std::string_view text) : text_(text) {
    // Big-endian words, zero-padded: comparing them compares the bytes as
    // unsigned chars, as std::string does.
    for (std::size_t i = 0; i < std::min(text.size(), kCopied); ++i) {
      words_[i / 8] |= std::uint64_t{static_cast<unsigned char>(text[i])} << (56 - 8 * (i % 8));
    }
  }

  friend std::strong_ordering operator<=>(const SortText& a, const SortText& b) {
    for (std::size_t i = 0; i < a.words_.size(); ++i) {
      if (a.words_[i] != b.words_[i]) return a.words_[i] <=> b.words_[i];
    }
    // Equal so far, and a text that ended was padded with zeros that the
    // other one has as bytes: the shorter one is a prefix of the other.
    if (a.text_.size() <= kCopied && b.text_.size() <= kCopied)
      return a.text_.size() <=> b.text_.size();
    return a.text_.compare(b.text_) <=> 0;
  }
  friend bool operator==(const SortText& a, const SortText& b) { return (a <=> b) == 0; }

 private:
  static constexpr std::size_t kCopied = 24;  // an ISO time and then some
  std::array<std::uint64_t, kCopied / 8> words_{};
  std::string_view text_;
};

}  // namespace

void SessionOrders::merge(const OrderList& orders) {
  std::vector<Entry> changed;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const OrderList::Shared& record = orders.shared(i);
    std::string key = order_key(*record);
    if (key.empty()) continue;
    if (const auto found = find(key)) {
      OrderList::Shared& kept = entries_[*found].order;
      if (kept == record || *kept == *record) {
        // Unchanged: keep the newest list's record, so the older one is freed
        // with its list instead of living on here.
        kept = record;
        continue;
      }
    }
    changed.push_back({std::move(key), record});
  }
  if (!changed.empty()) apply(std::move(changed));
}

void SessionOrders::insert_or_assign(std::string key, Order order) {
  std::vector<Entry> changed;
  changed.push_back({std::move(key), std::make_shared<const Order>(std::move(order))});
  apply(std::move(changed));
}

void SessionOrders::set_opening_positions(OpeningPositions opening) {
  if (opening == opening_) return;
  opening_ = std::move(opening);
  rebuild();
}

void SessionOrders::clear() {
  opening_.clear();
  view_.clear();
  by_key_.clear();
  entries_.clear();
  by_instrument_.clear();
  realized_.clear();
  realized_total_.reset();
}

std::vector<SessionOrders::Index>::const_iterator SessionOrders::first_key_not_below(
    std::string_view key) const {
  return std::ranges::lower_bound(by_key_, key, std::less<>{}, key_of());
}

std::optional<SessionOrders::Index> SessionOrders::find(std::string_view key) const {
  const auto at = first_key_not_below(key);
  if (at == by_key_.end() || entries_[*at].key != key) return std::nullopt;
  return *at;
}

const OrderList::Shared& SessionOrders::KeyedOrders::at(std::string_view key) const {
  const auto found = owner_.find(key);
  if (!found) throw std::out_of_range("no session order under this key");
  return owner_.entries_[*found].order;
}

void SessionOrders::apply(std::vector<Entry> changed) {
  if (changed.size() > kIncrementalLimit) {
    assign_all(std::move(changed));
    rebuild();
    return;
  }
  std::set<std::string, std::less<>> instruments;
  for (auto& [key, order] : changed) {
    Index entry = 0;
    if (const auto found = find(key)) {
      entry = *found;
      instruments.insert(instrument_of(*entries_[entry].order));
      unlink_row(entry);
      entries_[entry].order = std::move(order);
    } else {
      entry = static_cast<Index>(entries_.size());
      const auto at = first_key_not_below(key);
      entries_.push_back({std::move(key), std::move(order)});
      by_key_.insert(at, entry);
    }
    instruments.insert(instrument_of(*entries_[entry].order));
    link_row(entry);
  }
  for (const std::string& instrument : instruments) rematch(instrument);
  realized_total_.reset();
}

void SessionOrders::assign_all(std::vector<Entry> changed) {
  // One list may name a key twice (two revisions of a chain): the later
  // one is kept, as if they had come one after the other.
  std::vector<Index> by_change_key(changed.size());
  for (Index i = 0; i < by_change_key.size(); ++i) by_change_key[i] = i;
  std::ranges::stable_sort(by_change_key, std::less<>{},
                           [&](Index i) -> std::string_view { return changed[i].key; });
  std::vector<Index> added;  // positions in `changed`, in ascending key order
  for (std::size_t at = 0; at < by_change_key.size(); ++at) {
    const Index change = by_change_key[at];
    if (at + 1 < by_change_key.size() && changed[by_change_key[at + 1]].key == changed[change].key)
      continue;
    if (const auto found = find(changed[change].key)) {
      entries_[*found].order = std::move(changed[change].order);
    } else {
      added.push_back(change);
    }
  }
  if (added.empty()) return;
  entries_.reserve(entries_.size() + added.size());
  const std::size_t known = by_key_.size();
  by_key_.reserve(known + added.size());
  for (const Index change : added) {
    by_key_.push_back(static_cast<Index>(entries_.size()));
    entries_.push_back(std::move(changed[change]));
  }
  std::ranges::inplace_merge(by_key_, by_key_.begin() + static_cast<std::ptrdiff_t>(known),
                             std::less<>{}, key_of());
}

void SessionOrders::rebuild() {
  // Sorted with each row's time and key beside it: with a day's orders the
  // records do not fit in the processor's caches, and a comparison that
  // went to the entry, the record and its field would miss them.
  struct TimedRow {
    SortText time;
    SortText key;
    Index entry;
  };
  std::vector<TimedRow> timed;
  timed.reserve(entries_.size());
  for (Index entry = 0; entry < entries_.size(); ++entry) {
    const Entry& kept = entries_[entry];
    timed.push_back({SortText(order_time_key(*kept.order)), SortText(kept.key), entry});
  }
  // The view's order (row_before). Keys are unique, so it is total and no
  // stable sort is needed.
  std::ranges::sort(timed, [](const TimedRow& a, const TimedRow& b) {
    if (const auto time = a.time <=> b.time; time != 0) return time > 0;
    return a.key < b.key;
  });
  view_.clear();
  view_.reserve(timed.size());
  for (const TimedRow& row : timed) view_.push_back(row.entry);

  // Each instrument's orders oldest first, equal times in key order: the
  // view read backwards a run of equal times at a time: the order the
  // matching takes them in (realized_pnl's, for ties the key order).
  by_instrument_.clear();
  for (auto run_end = timed.end(); run_end != timed.begin();) {
    auto run_begin = std::prev(run_end);
    while (run_begin != timed.begin() && std::prev(run_begin)->time == run_begin->time) --run_begin;
    for (auto row = run_begin; row != run_end; ++row) {
      const Order& order = *entries_[row->entry].order;
      InstrumentRows& rows = by_instrument_[instrument_of(order)];
      rows.entries.push_back(row->entry);
      rows.inputs.push_back(match_input(order));
    }
    run_end = run_begin;
  }
  realized_.clear();
  for (const auto& [instrument, rows] : by_instrument_) rematch(instrument);
  realized_total_.reset();
}

std::vector<SessionOrders::Index>::const_iterator SessionOrders::first_row_not_before(
    Index entry) const {
  const Entry& kept = entries_[entry];
  const std::string_view time = order_time_key(*kept.order);
  return std::ranges::lower_bound(view_, true, std::less<>{}, [&](Index other) {
    const Entry& shown = entries_[other];
    return !row_before(order_time_key(*shown.order), shown.key, time, kept.key);
  });
}

bool SessionOrders::older_row(Index a, Index b) const {
  const std::string_view time_a = order_time_key(*entries_[a].order);
  const std::string_view time_b = order_time_key(*entries_[b].order);
  if (time_a != time_b) return time_a < time_b;
  return entries_[a].key < entries_[b].key;
}

void SessionOrders::unlink_row(Index entry) {
  const auto row = first_row_not_before(entry);
  if (row != view_.end() && *row == entry) view_.erase(row);
  const auto found = by_instrument_.find(instrument_of(*entries_[entry].order));
  if (found == by_instrument_.end()) return;
  InstrumentRows& rows = found->second;
  const auto at = std::ranges::lower_bound(rows.entries, entry,
                                           [this](Index a, Index b) { return older_row(a, b); });
  if (at != rows.entries.end() && *at == entry) {
    rows.inputs.erase(rows.inputs.begin() + (at - rows.entries.begin()));
    rows.entries.erase(at);
  }
  if (rows.entries.empty()) by_instrument_.erase(found);
}

void SessionOrders::link_row(Index entry) {
  const auto row = first_row_not_before(entry);
  view_.insert(row, entry);
  const Order& order = *entries_[entry].order;
  InstrumentRows& rows = by_instrument_[instrument_of(order)];
  const auto at = std::ranges::lower_bound(rows.entries, entry,
                                           [this](Index a, Index b) { return older_row(a, b); });
  rows.inputs.insert(rows.inputs.begin() + (at - rows.entries.begin()), match_input(order));
  rows.entries.insert(at, entry);
}

std::optional<std::size_t> SessionOrders::row_of(std::string_view key) const {
  const auto entry = find(key);
  if (!entry) return std::nullopt;
  const auto row = first_row_not_before(*entry);
  if (row == view_.end() || *row != *entry) return std::nullopt;
  return static_cast<std::size_t>(row - view_.begin());
}

void SessionOrders::rematch(const std::string& instrument) {
  // The instrument's orders oldest first, equal times in key order: the
  // order realized_pnl takes them in over all the orders (it breaks equal
  // times by the view's order, which is the key order).
  const auto found = by_instrument_.find(instrument);
  if (found == by_instrument_.end()) {
    realized_.erase(instrument);
    return;
  }
  const InstrumentRows& rows = found->second;
  std::vector<const Order*> orders;  // oldest first
  orders.reserve(rows.entries.size());
  for (const Index entry : rows.entries) orders.push_back(entries_[entry].order.get());
  const auto snapshot = opening_.find(instrument);
  const OpeningPosition* opening = snapshot == opening_.end() ? nullptr : &snapshot->second;
  const std::size_t held = opening ? held_at_snapshot(orders, *opening) : 0;
  Realized found_in_order;  // oldest first
  const std::vector<MatchedOrder> results = match_instrument(instrument, rows.inputs, opening, held);
  found_in_order.reserve(results.size());
  for (const MatchedOrder& one : results) {
    std::string key = order_key(*orders[one.order]);
    if (!key.empty()) found_in_order.emplace_back(std::move(key), one.pnl);
  }
  // By key; of two orders under one key the later one's figure stands, as
  // in realized_pnl. Sorted as positions, ties by age, without moving texts.
  std::vector<std::uint32_t> by_key(found_in_order.size());
  for (std::uint32_t at = 0; at < by_key.size(); ++at) by_key[at] = at;
  std::ranges::sort(by_key, [&](std::uint32_t a, std::uint32_t b) {
    if (const int order = found_in_order[a].first.compare(found_in_order[b].first); order != 0)
      return order < 0;
    return a < b;
  });
  Realized matched;
  matched.reserve(by_key.size());
  for (std::size_t at = 0; at < by_key.size(); ++at) {
    const bool later_under_key = at + 1 < by_key.size() &&
                                 found_in_order[by_key[at + 1]].first ==
                                     found_in_order[by_key[at]].first;
    if (!later_under_key) matched.push_back(std::move(found_in_order[by_key[at]]));
  }
  if (matched.empty()) {
    realized_.erase(instrument);
  } else {
    realized_.insert_or_assign(instrument, std::move(matched));
  }
}

double SessionOrders::realized_total() const {
  if (!realized_total_) {
    double total = 0.0;
    for (const auto& [instrument, matched] : realized_) {
      for (const auto& [key, value] : matched) total += value;
    }
    realized_total_ = total;
  }
  return *realized_total_;
}

std::optional<double> SessionOrders::realized(const Order& order) const {
  const auto instrument = realized_.find(instrument_of(order));
  if (instrument == realized_.end()) return std::nullopt;
  const Realized& matched = instrument->second;
  const std::string key = order_key(order);
  const auto found =
      std::ranges::lower_bound(matched, key, std::less<>{}, &Realized::value_type::first);
  if (found == matched.end() || found->first != key) return std::nullopt;
  return found->second;
}

std::map<std::string, double> SessionOrders::realized_by_key() const {
  std::map<std::string, double> all;
  for (const auto& [instrument, matched] : realized_) all.insert(matched.begin(), matched.end());
  return all;
}

}  // namespace quilldesk

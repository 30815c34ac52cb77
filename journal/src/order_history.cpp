/*
 * Groups the rows into orders by account and key in one pass, matches realized P&L per account
 * over the latest revisions, then fills in each order's times and P&L. The results point into the
 * caller's rows. Rows have to come in journaled order, because the first row met for an order is
 * taken as the one journaled first.
 */
#include "order_history.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

#include "trading/order_view.hpp"
#include "trading/realized_pnl.hpp"
#include "types/records.hpp"

namespace quilldesk::journal {

namespace {

LocalTime time_or_logged(const std::optional<std::int64_t>& broker_time, const JournalRow& logged) {
  if (broker_time) return to_local(*broker_time);
  if (logged.logged_at) return to_local(*logged.logged_at);
  return {};
}

std::string order_key(const JournalRow& row) {
  return quilldesk::order_key(row.order_chain_id, row.order_id);
}

// The pair puts a missing version below any number: (false, 0) is less than (true, -1). Two rows
// of version 3 with ids 7 and 9 tie on rank, so id 9 is the later one.
bool is_later_revision(const JournalRow& candidate, const JournalRow& current) {
  const auto rank = [](const JournalRow& row) {
    return std::pair(row.version.has_value(), row.version.value_or(0));
  };
  if (rank(candidate) != rank(current)) return rank(candidate) > rank(current);
  return candidate.id > current.id;
}

}  // namespace

LocalTime created_time(const JournalRow& row, const JournalRow& first_logged) {
  return time_or_logged(row.issued_at, first_logged);
}

LocalTime modified_time(const JournalRow& row) { return time_or_logged(row.changed_at, row); }

std::vector<OrderHistory> order_histories(const std::vector<JournalRow>& rows) {
  std::vector<OrderHistory> orders;
  std::map<std::pair<std::string_view, std::string>, std::size_t> index;
  for (const JournalRow& row : rows) {
    std::string key = order_key(row);
    if (key.empty()) {
      orders.push_back(OrderHistory{.revisions = {&row}, .latest = &row});
      continue;
    }
    // The slot holds the position the order is about to take, so the push_back must follow
    // directly. A position stays valid when the vector grows; a pointer would not.
    const auto [slot, added] = index.try_emplace({row.account_id, std::move(key)}, orders.size());
    if (added) {
      orders.push_back(OrderHistory{.revisions = {&row}, .latest = &row});
      continue;
    }
    OrderHistory& order = orders[slot->second];
    order.revisions.push_back(&row);
    if (is_later_revision(row, *order.latest)) order.latest = &row;
  }

  // Per account: the latest revisions, matched as the terminal matches them.
  // Only revisions that filled something can take part.
  std::deque<Order> inputs;
  // These pointers go into the deque, which leaves its elements in place as it grows at the end.
  std::unordered_map<std::string_view, std::vector<const Order*>> by_account;
  for (const OrderHistory& order : orders)
    if (order.latest->filled_quantity.value_or(0.0) != 0.0)
      by_account[order.latest->account_id].push_back(
          &inputs.emplace_back(stored_order(*order.latest)));
  std::unordered_map<std::string_view, std::map<std::string, double>> realized;
  for (const auto& [account, account_orders] : by_account)
    realized.emplace(account, quilldesk::realized_pnl(account_orders));

  for (OrderHistory& order : orders) {
    // Taken before the sort, while the revisions are still in row order; the lowest version need
    // not have been journaled first.
    order.first_logged = order.revisions.front();
    std::ranges::stable_sort(order.revisions, [](const JournalRow* a, const JournalRow* b) {
      return is_later_revision(*b, *a);
    });
    order.created = created_time(*order.latest, *order.first_logged);
    order.modified = modified_time(*order.latest);
    const auto account = realized.find(order.latest->account_id);
    if (account == realized.end()) continue;
    const auto key = order_key(*order.latest);
    if (key.empty()) continue;
    if (const auto found = account->second.find(key); found != account->second.end()) {
      order.realized_pnl = found->second;
      const JournalRow& latest = *order.latest;
      order.pnl_day = quilldesk::trading_day(latest.transaction_time ? *latest.transaction_time
                                                               : latest.issue_time.value_or(""));
    }
  }
  return orders;
}

bool day_in_range(const std::string& day, const std::optional<std::string>& since,
                  const std::optional<std::string>& until) {
  // Comparing text compares dates, since the parts are zero-padded and run from year to day. An
  // empty day fails any `since` bound but passes an `until` bound alone.
  return (!since || day >= *since) && (!until || day <= *until);
}

}  // namespace quilldesk::journal

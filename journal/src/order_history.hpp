// The journal's rows gathered into orders, with the terminal's realized P&L.
//
// An order is identified like a session order of the terminal: by account
// and order key (orderChainId, else orderId); a row with neither is an order
// of its own. Its latest revision is the one with the highest version (a
// missing version counts lowest), and among equal versions the one
// journaled last.
//
// Realized P&L is the terminal's own rule (realized_pnl of trading/), run per
// account over the latest revisions of all that account's orders in the rows
// given, so a close inside a date range still matches an opening fill made
// before it, on an earlier day too. It belongs to the New York trading day
// of the order's time (trading_day), as in the terminal.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "journal_reader.hpp"
#include "journal_time.hpp"

namespace quilldesk::journal {

struct OrderHistory {
  std::vector<const JournalRow*> revisions;  // oldest revision first; points into the rows given
  const JournalRow* latest = nullptr;
  std::optional<double> realized_pnl;  // present for an order that closed something
  std::string pnl_day;                 // its New York trading day, "YYYY-MM-DD"
  // Created: the latest revision's issueTime, else when the order was first
  // journaled. Modified: its transactionTime, else when it was last journaled.
  LocalTime created;
  LocalTime modified;
  const JournalRow* first_logged = nullptr;  // the revision journaled first
};

// A revision's own created and modified times, by the same rule.
[[nodiscard]] LocalTime created_time(const JournalRow& row, const JournalRow& first_logged);
[[nodiscard]] LocalTime modified_time(const JournalRow& row);

// The orders of `rows` (which must outlive the result), in the order they
// were first journaled.
[[nodiscard]] std::vector<OrderHistory> order_histories(const std::vector<JournalRow>& rows);

// Whether `day` ("YYYY-MM-DD") lies within the inclusive bounds.
[[nodiscard]] bool day_in_range(const std::string& day, const std::optional<std::string>& since,
                                const std::optional<std::string>& until);

}  // namespace quilldesk::journal

// `quilldesk-journal summary`: per local day and symbol, the orders placed,
// filled and cancelled, the quantity bought and sold, and the realized P&L;
// then a total line.
//
// An order counts on the day it was created (its created time, as the export
// shows it). Placed counts every order; filled those whose latest status is
// FILLED or COMPLETED; cancelled those whose latest status is CANCELLED or
// CANCELED. Bought and sold add up the filled quantity of BUY and of SELL
// orders; an order of any other side text, or none, is in neither. P&L adds
// up the orders' realized P&L on the New York trading day of their fills
// (OrderHistory::pnl_day), as the terminal's day figure does.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "order_history.hpp"

namespace quilldesk::journal {

struct SummaryLine {
  std::string day;     // "YYYY-MM-DD"; empty on the total line
  std::string symbol;  // empty on the total line
  int placed = 0;
  int filled = 0;
  int cancelled = 0;
  double bought = 0.0;
  double sold = 0.0;
  double realized_pnl = 0.0;
};

// Lines sorted by day, then symbol, followed by the total line.
[[nodiscard]] std::vector<SummaryLine> summarize(const std::vector<OrderHistory>& orders,
                                                 const std::optional<std::string>& since,
                                                 const std::optional<std::string>& until);

// A table that fits an 80-column terminal (a symbol longer than its column is
// cut), or CSV with a header row; the total line's day reads "TOTAL".
void write_summary_table(const std::vector<SummaryLine>& lines, std::string& out);
void write_summary_csv(const std::vector<SummaryLine>& lines, std::string& out);

}  // namespace quilldesk::journal

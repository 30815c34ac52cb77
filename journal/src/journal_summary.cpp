/*
 * Adds order histories up into one line per day and symbol with a grand total behind them, and
 * writes such lines as an aligned table or as CSV. Counts and quantities come from an order's
 * latest row and go to the day it was created, while realized P&L goes to its own day, so one
 * order can feed two lines. The total is the line whose day is empty; both writers recognize it by
 * that and label it TOTAL.
 */
#include "journal_summary.hpp"

#include <cmath>
#include <map>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "csv_field.hpp"

namespace quilldesk::journal {

namespace {

constexpr std::string_view kTotal = "TOTAL";
constexpr std::size_t kSymbolWidth = 10;

// Matches exact spelling and case; a row without a status matches nothing.
bool status_is(const JournalRow& row, std::string_view a, std::string_view b) {
  return row.status && (*row.status == a || *row.status == b);
}

std::string_view day_label(const SummaryLine& line) {
  return line.day.empty() ? kTotal : std::string_view(line.day);
}

// At most `width` code points, never cutting a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t width) {
  std::size_t points = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The view ends before the first code point too many, so a cut at 2 keeps three bytes of a
    // text that starts with a two-byte letter. The result points into `text`.
    if (points++ == width) return text.substr(0, i);
  }
  return text;
}

// Shortest form; a float sum's noise below a millionth of a share is not shown.
std::string quantity(double value) { return fmt::format("{}", std::round(value * 1e6) / 1e6); }

}  // namespace

std::vector<SummaryLine> summarize(const std::vector<OrderHistory>& orders,
                                   const std::optional<std::string>& since,
                                   const std::optional<std::string>& until) {
  // The map's order is the output order: by day, then by symbol, and YYYY-MM-DD text sorts by
  // date.
  std::map<std::pair<std::string, std::string>, SummaryLine> groups;
  SummaryLine total;
  const auto group = [&](const std::string& day, const std::string& symbol) -> SummaryLine& {
    // The first use of a key creates a zeroed line. References into a std::map survive later
    // insertions.
    SummaryLine& line = groups[{day, symbol}];
    line.day = day;
    line.symbol = symbol;
    return line;
  };
  for (const OrderHistory& order : orders) {
    const JournalRow& row = *order.latest;
    const std::string symbol = row.instrument.value_or("");
    if (day_in_range(order.created.day, since, until)) {
      SummaryLine& line = group(order.created.day, symbol);
      for (SummaryLine* target : {&line, &total}) {
        ++target->placed;
        if (status_is(row, "FILLED", "COMPLETED")) ++target->filled;
        if (status_is(row, "CANCELLED", "CANCELED")) ++target->cancelled;
        // Independent of the status: an order cancelled after 30 shares were filled counts as
        // cancelled and still adds 30 to its side. The magnitude is taken because the side alone
        // decides where it goes.
        const double filled = std::abs(row.filled_quantity.value_or(0.0));
        // A side other than exactly BUY or SELL is neither (as on the screen).
        if (row.side == "BUY") target->bought += filled;
        if (row.side == "SELL") target->sold += filled;
      }
    }
    // P&L is the trading day's of its fill, as the terminal counts it.
    if (order.realized_pnl && day_in_range(order.pnl_day, since, until)) {
      // This may open a line with nothing placed: an order created on 2025-03-03 whose P&L day is
      // 2025-03-04 shows 0 placed and its P&L on the second day.
      group(order.pnl_day, symbol).realized_pnl += *order.realized_pnl;
      total.realized_pnl += *order.realized_pnl;
    }
  }
  std::vector<SummaryLine> lines;
  lines.reserve(groups.size() + 1);
  for (auto& [key, line] : groups) lines.push_back(std::move(line));
  // Appended even when no order matched, so the result is never empty and the total is last.
  lines.push_back(std::move(total));
  return lines;
}

void write_summary_table(const std::vector<SummaryLine>& lines, std::string& out) {
  // 10 + 10 + 7 + 7 + 9 + 10 + 10 + 12 plus separators: 79 columns.
  constexpr std::string_view kRow = "{:<10} {:<10} {:>6} {:>6} {:>9} {:>10} {:>10} {:>11}\n";
  out +=
      fmt::format(kRow, "Date", "Symbol", "Placed", "Filled", "Cancelled", "Bought", "Sold", "P&L");
  for (const SummaryLine& line : lines) {
    if (line.day.empty()) out += std::string(79, '-') + "\n";
    out += fmt::format(kRow, day_label(line), cut(line.symbol, kSymbolWidth), line.placed,
                       line.filled, line.cancelled, quantity(line.bought), quantity(line.sold),
                       fmt::format("{:.2f}", line.realized_pnl));
  }
}

void write_summary_csv(const std::vector<SummaryLine>& lines, std::string& out) {
  // Symbols are written whole here, unlike in the table. The total is an ordinary record with
  // TOTAL in the date column, so a reader adding up a column must leave it out.
  append_csv_record(
      out, {"date", "symbol", "placed", "filled", "cancelled", "bought", "sold", "realized_pnl"});
  for (const SummaryLine& line : lines)
    append_csv_record(
        out, {std::string(day_label(line)), line.symbol, std::to_string(line.placed),
              std::to_string(line.filled), std::to_string(line.cancelled), quantity(line.bought),
              quantity(line.sold), fmt::format("{:.2f}", line.realized_pnl)});
}

}  // namespace quilldesk::journal

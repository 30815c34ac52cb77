/*
 * Walks the grouped orders, drops those created outside the day range, and turns each remaining
 * order, or each of its revisions, into a line that one of two writers appends to the caller's
 * string. The writer is chosen once per call. Both formats share the number formatting, so they
 * show the same digits and differ in quoting and in how an absent value is spelled.
 */
#include "journal_export.hpp"

#include <array>
#include <cmath>
#include <iterator>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "csv_field.hpp"

namespace quilldesk::journal {

namespace {

// Both writers list their values by position in this order, so adding or moving a column means the
// same change in write_csv_line and write_json_line.
constexpr std::array<std::string_view, 14> kHeader = {
    // clang-format off
    "account",     "order_id",      "symbol", "side",          "type",    "quantity", "filled_quantity",
    "limit_price", "average_fill_price", "status", "time_in_force", "created", "modified", "realized_pnl"};
// clang-format on

// One exported line; absent values are nullopt.
struct ExportLine {
  // References, so a line must not outlive the row and times it was built from.
  const JournalRow& row;
  const LocalTime& created;
  const LocalTime& modified;
  std::optional<double> realized_pnl;
};

// A value that is not finite has no CSV or JSON number: it is left empty.
std::optional<std::string> number(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // The shortest text that reads back as the same double: 0.1 stays 0.1.
  return fmt::format("{}", *value);
}

// Fixed to two decimals, so 12.5 becomes 12.50.
std::optional<std::string> money(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return fmt::format("{:.2f}", *value);
}

// Matters for JSON, where an empty time has to become null; CSV writes an empty field either way.
std::optional<std::string> present(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

void write_csv_line(const ExportLine& line, std::string& out) {
  const JournalRow& row = line.row;
  append_csv_record(
      out, {row.account_id, row.order_id.value_or(""), row.instrument.value_or(""),
            row.side.value_or(""), row.order_type.value_or(""), number(row.quantity).value_or(""),
            number(row.filled_quantity).value_or(""), number(row.limit_price).value_or(""),
            number(row.average_price).value_or(""), row.status.value_or(""), row.tif.value_or(""),
            line.created.iso, line.modified.iso, money(line.realized_pnl).value_or("")});
}

// dump adds the quotes and escapes line breaks, which keeps each object on one line.
void append_json_value(std::string& out, const std::optional<std::string>& text) {
  out += text ? nlohmann::json(*text).dump() : "null";
}

// The text is already a formatted number; sending it through append_json_value would turn it into
// a JSON string.
void append_json_number(std::string& out, const std::optional<std::string>& number_text) {
  out += number_text.value_or("null");
}

void write_json_line(const ExportLine& line, std::string& out) {
  const JournalRow& row = line.row;
  // The flag is true for number text, which is written without quotes.
  const std::array<std::pair<std::optional<std::string>, bool>, 14> values = {{
      {row.account_id, false},
      {row.order_id, false},
      {row.instrument, false},
      {row.side, false},
      {row.order_type, false},
      {number(row.quantity), true},
      {number(row.filled_quantity), true},
      {number(row.limit_price), true},
      {number(row.average_price), true},
      {row.status, false},
      {row.tif, false},
      {present(line.created.iso), false},
      {present(line.modified.iso), false},
      {money(line.realized_pnl), true},
  }};
  out += '{';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += kHeader[i];
    out += "\":";
    if (values[i].second)
      append_json_number(out, values[i].first);
    else
      append_json_value(out, values[i].first);
  }
  out += "}\n";
}

}  // namespace

void write_export(const std::vector<OrderHistory>& orders, const ExportOptions& options,
                  std::string& out) {
  const auto write = options.format == ExportFormat::Csv ? write_csv_line : write_json_line;
  // Written even when no order passes the filter, so an empty CSV export still has its header,
  // while JSON appends nothing.
  if (options.format == ExportFormat::Csv)
    append_csv_record(out, std::vector<std::string>(kHeader.begin(), kHeader.end()));
  for (const OrderHistory& order : orders) {
    // Tested once per order, so with all_revisions an order created in range brings along
    // revisions made after the last day.
    if (!day_in_range(order.created.day, options.since, options.until)) continue;
    if (!options.all_revisions) {
      write(ExportLine{*order.latest, order.created, order.modified, order.realized_pnl}, out);
      continue;
    }
    for (const JournalRow* revision : order.revisions) {
      // Named locals, because ExportLine keeps references to both times until the write is done.
      const LocalTime created = created_time(*revision, *order.first_logged);
      const LocalTime modified = modified_time(*revision);
      // Repeating the order's P&L on every revision would count it several times when the column
      // is summed.
      const auto pnl = revision == order.latest ? order.realized_pnl : std::nullopt;
      write(ExportLine{*revision, created, modified, pnl}, out);
    }
  }
}

}  // namespace quilldesk::journal

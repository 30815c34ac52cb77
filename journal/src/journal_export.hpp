// `quilldesk-journal export`: the journal's orders as CSV (RFC 4180, header
// row, CRLF line ends) or JSON (one object per line).
//
// One row per order, its latest revision, or every stored revision with
// all_revisions (oldest first). Columns: account, order id, symbol, side,
// type, quantity, filled quantity, limit price, average fill price, status,
// time in force, created, modified (ISO 8601, local time) and realized P&L
// (two decimals; shown on the latest revision of a closing order only).
// Absent values are empty in CSV and null in JSON.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "order_history.hpp"

namespace quilldesk::journal {

enum class ExportFormat { Csv, Json };

struct ExportOptions {
  std::optional<std::string> since;  // "YYYY-MM-DD", local, inclusive, on the order's created day
  std::optional<std::string> until;
  ExportFormat format = ExportFormat::Csv;
  bool all_revisions = false;
};

// Appends the export of `orders` to `out`.
void write_export(const std::vector<OrderHistory>& orders, const ExportOptions& options,
                  std::string& out);

}  // namespace quilldesk::journal

/*
 * Holds the journal table's column list, builds the CREATE TABLE statement from it, and picks the
 * account a revision is filed under.
 */
#include "journal_schema.hpp"

#include <iterator>

#include <fmt/format.h>

namespace quilldesk::journal {

// Entries must stand in the order of the Column enum, because column_name indexes this array by
// the enum's value: Column::quantity is 11.
const std::array<ColumnInfo, kColumnCount> kColumns = {{
    {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"logged_at", "TEXT NOT NULL DEFAULT (datetime('now'))"},
    {"account_id", "TEXT"},
    {"order_id", "TEXT"},
    {"order_chain_id", "TEXT"},
    {"version", "INTEGER"},
    {"instrument", "TEXT"},
    {"side", "TEXT"},
    {"order_type", "TEXT"},
    {"status", "TEXT"},
    {"final_status", "INTEGER"},
    {"quantity", "REAL"},
    {"limit_price", "REAL"},
    {"average_price", "REAL"},
    {"filled_quantity", "REAL"},
    {"tif", "TEXT"},
    {"issue_time", "TEXT"},
    {"transaction_time", "TEXT"},
    {"raw_json", "TEXT"},
}};

// The layout is the one journals have always been created with: SQLite keeps
// the statement's text in the file.
std::string create_table_statement() {
  std::string sql = fmt::format("CREATE TABLE IF NOT EXISTS {} (\n", kOrdersTable);
  for (const ColumnInfo& column : kColumns)
    fmt::format_to(std::back_inserter(sql), "            {:<16} {},\n", column.name,
                   column.declaration);
  // SQLite treats NULLs as distinct under UNIQUE, so rows without an order_id or version never
  // conflict.
  sql += "            UNIQUE(order_id, version)\n        );";
  return sql;
}

// An empty account counts as none. The result is a reference, so both arguments must outlive its
// use.
const std::string& journal_account(const std::string& batch_account, const Order& order) {
  return order.account && !order.account->empty() ? *order.account : batch_account;
}

}  // namespace quilldesk::journal

/*
 * Loads a SQLite order journal into JournalRow values and turns such a row back into an Order.
 * read_journal first checks that the path is a regular file and that the table has the columns it
 * needs, then counts the matching rows and selects them in id order. One list, kReadColumns,
 * drives the column check, the SELECT and the positions values are fetched from. Failures,
 * SQLite's exceptions included, come back as an error string.
 */
#include "journal_reader.hpp"

#include <array>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "journal_schema.hpp"
#include "journal_time.hpp"

namespace quilldesk::journal {

namespace {

// The same wait the writer allows itself for a lock held by the other side.
constexpr int kBusyTimeoutMs = 5000;

// The columns read, in the order of the SELECT; raw_json and final_status
// are the writer's alone.
constexpr std::array<Column, 17> kReadColumns = {Column::id,
                                                 Column::logged_at,
                                                 Column::account_id,
                                                 Column::order_id,
                                                 Column::order_chain_id,
                                                 Column::version,
                                                 Column::instrument,
                                                 Column::side,
                                                 Column::order_type,
                                                 Column::status,
                                                 Column::quantity,
                                                 Column::limit_price,
                                                 Column::average_price,
                                                 Column::filled_quantity,
                                                 Column::tif,
                                                 Column::issue_time,
                                                 Column::transaction_time};

// Where a column stands in the SELECT.
constexpr int read_index(Column column) {
  // Positions differ from the enum's values because final_status is left out: Column::quantity is
  // 11 in the enum but 10 here. The loop has no end test, so the column must be listed in
  // kReadColumns.
  int index = 0;
  while (kReadColumns[static_cast<std::size_t>(index)] != column) ++index;
  return index;
}

// NULL becomes nullopt, while an empty stored text stays an empty string, so the two remain
// distinct.
std::optional<std::string> text(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getString();
}

std::optional<double> real(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getDouble();
}

}  // namespace

namespace {

bool has_journal_columns(SQLite::Database& db) {
  std::set<std::string, std::less<>> present;
  SQLite::Statement info(db, fmt::format("PRAGMA table_info({})", kOrdersTable));
  while (info.executeStep()) present.insert(info.getColumn(1).getString());
  for (const Column column : kReadColumns)
    if (!present.contains(column_name(column))) return false;
  return true;
}

}  // namespace

std::expected<std::vector<JournalRow>, std::string> read_journal(
    const std::filesystem::path& path, const std::optional<std::string>& account) {
  std::error_code ec;
  // The error_code overload returns false instead of throwing, so a missing path and a directory
  // end in the same message.
  if (!std::filesystem::is_regular_file(path, ec))
    return std::unexpected(fmt::format("no journal at {}", path.string()));
  const auto not_journal = [&] {
    return fmt::format("{} is not a quilldesk order journal", path.string());
  };

  try {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY, kBusyTimeoutMs);
    // SQLite reads the file's header only when it needs the content, so a file that is no database
    // can open without error and fail here first.
    try {
      if (!has_journal_columns(db)) return std::unexpected(not_journal());
    } catch (const SQLite::Exception& e) {
      if (e.getErrorCode() == SQLITE_NOTADB) return std::unexpected(not_journal());
      throw;
    }

    // Both statements share this clause, and the account is bound rather than pasted into the SQL.
    // A NULL account_id equals nothing, so such rows appear only when no account is given.
    const std::string where = account ? " WHERE account_id = ?1" : "";
    // Sized up front: growing a vector of 100,000 rows moves them all
    // repeatedly.
    SQLite::Statement count(db, fmt::format("SELECT COUNT(*) FROM {}{}", kOrdersTable, where));
    if (account) count.bind(1, *account);
    std::vector<JournalRow> rows;
    if (count.executeStep()) rows.reserve(static_cast<std::size_t>(count.getColumn(0).getInt64()));

    std::vector<std::string_view> names;
    for (const Column column : kReadColumns) names.push_back(column_name(column));
    SQLite::Statement query(db, fmt::format("SELECT {} FROM {}{} ORDER BY id",
                                            fmt::join(names, ", "), kOrdersTable, where));
    if (account) query.bind(1, *account);
    const auto at = [&query](Column column) { return query.getColumn(read_index(column)); };
    while (query.executeStep()) {
      JournalRow& row = rows.emplace_back();
      row.id = at(Column::id).getInt64();
      // A NULL time is read as an empty text, which parse_utc_time answers with nullopt.
      row.logged_at = parse_utc_time(at(Column::logged_at).getText(""));
      row.account_id = at(Column::account_id).getString();
      row.order_id = text(at(Column::order_id));
      row.order_chain_id = text(at(Column::order_chain_id));
      if (!at(Column::version).isNull()) row.version = at(Column::version).getInt64();
      row.instrument = text(at(Column::instrument));
      row.side = text(at(Column::side));
      row.order_type = text(at(Column::order_type));
      row.status = text(at(Column::status));
      row.quantity = real(at(Column::quantity));
      row.limit_price = real(at(Column::limit_price));
      row.average_price = real(at(Column::average_price));
      row.filled_quantity = real(at(Column::filled_quantity));
      row.tif = text(at(Column::tif));
      const auto issue_time = at(Column::issue_time);
      const auto transaction_time = at(Column::transaction_time);
      row.issued_at = parse_utc_time(issue_time.getText(""));
      row.changed_at = parse_utc_time(transaction_time.getText(""));
      // NULL and 0 both count as nothing filled: the texts stay unset even when issued_at and
      // changed_at hold values. A filled quantity of 25 keeps both texts.
      if (row.filled_quantity.value_or(0.0) != 0.0) {
        row.issue_time = text(issue_time);
        row.transaction_time = text(transaction_time);
      }
    }
    return rows;
  } catch (const SQLite::Exception& e) {
    if (e.getErrorCode() == SQLITE_NOTADB) return std::unexpected(not_journal());
    return std::unexpected(fmt::format("cannot read {}: {}", path.string(), e.what()));
  }
}

// The account is not copied, so a caller that needs it must take row.account_id. For rows from
// read_journal, issueTime and transactionTime are set only when the revision filled something.
Order stored_order(const JournalRow& row) {
  Order order;
  order.orderId = row.order_id;
  order.orderChainId = row.order_chain_id;
  order.version = row.version;
  order.instrument = row.instrument;
  order.side = row.side;
  order.type = row.order_type;
  order.status = row.status;
  order.quantity = row.quantity;
  order.limitPrice = row.limit_price;
  order.averagePrice = row.average_price;
  order.filledQuantity = row.filled_quantity;
  order.tif = row.tif;
  order.issueTime = row.issue_time;
  order.transactionTime = row.transaction_time;
  return order;
}

}  // namespace quilldesk::journal

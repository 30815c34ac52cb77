#include "journal_reader.hpp"

#include <array>
#include <set>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "journal_time.hpp"

namespace quilldesk::journal {

namespace {

// The same wait the writer allows itself for a lock held by the other side.
constexpr int kBusyTimeoutMs = 5000;

constexpr std::array<std::string_view, 17> kReadColumns = {
    "id",         "logged_at",       "account_id",    "order_id",        "order_chain_id",
    "version",    "instrument",      "side",          "order_type",      "status",
    "quantity",   "limit_price",     "average_price", "filled_quantity", "tif",
    "issue_time", "transaction_time"};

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
  SQLite::Statement info(db, "PRAGMA table_info(orders)");
  while (info.executeStep()) present.insert(info.getColumn(1).getString());
  for (std::string_view column : kReadColumns)
    if (!present.contains(column)) return false;
  return true;
}

}  // namespace

std::expected<std::vector<JournalRow>, std::string> read_journal(
    const std::filesystem::path& path, const std::optional<std::string>& account) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return std::unexpected(fmt::format("no journal at {}", path.string()));
  const auto not_journal = [&] {
    return fmt::format("{} is not a quilldesk order journal", path.string());
  };

  try {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY, kBusyTimeoutMs);
    try {
      if (!has_journal_columns(db)) return std::unexpected(not_journal());
    } catch (const SQLite::Exception& e) {
      if (e.getErrorCode() == SQLITE_NOTADB) return std::unexpected(not_journal());
      throw;
    }

    const std::string where = account ? " WHERE account_id = ?1" : "";
    // Sized up front: growing a vector of 100,000 rows moves them all
    // repeatedly.
    SQLite::Statement count(db, "SELECT COUNT(*) FROM orders" + where);
    if (account) count.bind(1, *account);
    std::vector<JournalRow> rows;
    if (count.executeStep()) rows.reserve(static_cast<std::size_t>(count.getColumn(0).getInt64()));

    SQLite::Statement query(
        db, fmt::format("SELECT {} FROM orders{} ORDER BY id", fmt::join(kReadColumns, ", "), where));
    if (account) query.bind(1, *account);
    while (query.executeStep()) {
      JournalRow& row = rows.emplace_back();
      row.id = query.getColumn(0).getInt64();
      row.logged_at = parse_utc_time(query.getColumn(1).getText(""));
      row.account_id = query.getColumn(2).getString();
      row.order_id = text(query.getColumn(3));
      row.order_chain_id = text(query.getColumn(4));
      if (!query.getColumn(5).isNull()) row.version = query.getColumn(5).getInt64();
      row.instrument = text(query.getColumn(6));
      row.side = text(query.getColumn(7));
      row.order_type = text(query.getColumn(8));
      row.status = text(query.getColumn(9));
      row.quantity = real(query.getColumn(10));
      row.limit_price = real(query.getColumn(11));
      row.average_price = real(query.getColumn(12));
      row.filled_quantity = real(query.getColumn(13));
      row.tif = text(query.getColumn(14));
      const auto issue_time = query.getColumn(15);
      const auto transaction_time = query.getColumn(16);
      row.issued_at = parse_utc_time(issue_time.getText(""));
      row.changed_at = parse_utc_time(transaction_time.getText(""));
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

Order journal_order(const JournalRow& row) {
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


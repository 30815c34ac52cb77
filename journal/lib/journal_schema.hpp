// The order journal's file format, shared by its writer (the terminal's
// order logger) and its reader (the journal tool): the table, its columns,
// which account and order a row belongs to, and the columns an order's
// fields are stored in.
//
// One table, `orders`, one row per order revision (UNIQUE(order_id,
// version)). A revision is filed under its own account when it names one,
// else the account the terminal had (journal_account); the rows of one order
// are those of one account with one order key (orderChainId, else orderId:
// order_key of trading/order_view.hpp).
//
// Pure data and functions; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "types/records.hpp"

namespace quilldesk::journal {

inline constexpr std::string_view kOrdersTable = "orders";

// Every column, in table order.
enum class Column : std::size_t {
  id,
  logged_at,
  account_id,
  order_id,
  order_chain_id,
  version,
  instrument,
  side,
  order_type,
  status,
  final_status,
  quantity,
  limit_price,
  average_price,
  filled_quantity,
  tif,
  issue_time,
  transaction_time,
  raw_json,
};
inline constexpr std::size_t kColumnCount = 19;

struct ColumnInfo {
  std::string_view name;
  std::string_view declaration;  // its type and constraints in CREATE TABLE
};
extern const std::array<ColumnInfo, kColumnCount> kColumns;

[[nodiscard]] constexpr std::string_view column_name(Column column) {
  return kColumns[static_cast<std::size_t>(column)].name;
}

// CREATE TABLE IF NOT EXISTS for the table, as every journal file holds it.
[[nodiscard]] std::string create_table_statement();

// The columns the writer fills (all but id and logged_at, which SQLite
// fills), bound in this order as ?1, ?2, ...
inline constexpr std::array<Column, 17> kWrittenColumns = {
    Column::account_id,      Column::order_id, Column::order_chain_id, Column::version,
    Column::instrument,      Column::side,     Column::order_type,     Column::status,
    Column::final_status,    Column::quantity, Column::limit_price,    Column::average_price,
    Column::filled_quantity, Column::tif,      Column::issue_time,     Column::transaction_time,
    Column::raw_json};

// The parameter number ("?N") of a written column.
[[nodiscard]] constexpr int bind_index(Column column) {
  int index = 1;
  for (const Column written : kWrittenColumns) {
    if (written == column) return index;
    ++index;
  }
  return 0;  // not a written column
}

// The account a revision is filed under: the order's own when it names one
// (a TWS stream carries every account's orders, whichever is current), else
// the batch's.
[[nodiscard]] const std::string& journal_account(const std::string& batch_account,
                                                 const Order& order);

// The order's fields stored as numbers, each with its column: the writer
// binds them from an Order, the reader fills its rows from them.
template <typename Field>
struct StoredField {
  Column column;
  Field Order::*field;
};

// The order's fields stored as text, each with its column:
// visit(column, field) for each, in column order. The fields are not all of
// one type (the broker's words are CodedText, free texts OptionalText), but
// each reads like std::optional<std::string>. `order` may be const or not.
template <typename OrderRef, typename Visit>
void for_each_text_field(OrderRef& order, Visit&& visit) {
  visit(Column::order_id, order.orderId);
  visit(Column::order_chain_id, order.orderChainId);
  visit(Column::instrument, order.instrument);
  visit(Column::side, order.side);
  visit(Column::order_type, order.type);
  visit(Column::status, order.status);
  visit(Column::tif, order.tif);
  visit(Column::issue_time, order.issueTime);
  visit(Column::transaction_time, order.transactionTime);
}
inline constexpr std::array<StoredField<std::optional<double>>, 4> kRealFields = {{
    {Column::quantity, &Order::quantity},
    {Column::limit_price, &Order::limitPrice},
    {Column::average_price, &Order::averagePrice},
    {Column::filled_quantity, &Order::filledQuantity},
}};

}  // namespace quilldesk::journal

// One file format for the writer and the reader: the table the writer
// creates is the schema's, column for column, and an order written by the
// terminal's journal comes back from the tool's reader with the fields the
// trading rules read.
#include "journal_schema.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "journal_reader.hpp"
#include "order_logger.hpp"
#include "support/scratch_files.hpp"

namespace quilldesk::journal {
namespace {

class JournalSchemaTest : public ::testing::Test {
 protected:
  // The writer is closed on return, so a test reads the file with no writer open. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  void write(const std::string& account, std::vector<Order> orders) {
    auto writer = JournalWriter::open(db_);
    ASSERT_TRUE(writer) << writer.error();
    writer->write(log_event::Batch{account, OrderList(std::move(orders))});
  }

  // Declared before db_, whose initializer uses it.
  test_support::TempDir dir_{"qd-journal-schema"};
  std::filesystem::path db_ = dir_ / "orders.db";
};

TEST_F(JournalSchemaTest, TheWrittenTableIsTheSchemasColumnForColumn) {
  // An empty batch is enough, since opening the writer creates the table.
  write("A1", {});
  SQLite::Database db(db_.string());
  std::vector<std::string> columns;
  // Each row of table_info describes one column of the table, in table order; field 1 is its name.
  SQLite::Statement info(db, "PRAGMA table_info(orders)");
  while (info.executeStep()) columns.push_back(info.getColumn(1).getString());
  std::vector<std::string> want;
  for (const ColumnInfo& column : kColumns) want.emplace_back(column.name);
  EXPECT_EQ(columns, want);
  // SQLite keeps the statement without its IF NOT EXISTS.
  std::string created = create_table_statement();
  // 14 is the length of "IF NOT EXISTS " with its trailing space.
  created.erase(created.find("IF NOT EXISTS "), 14);
  created.pop_back();  // the ';'
  EXPECT_EQ(db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'orders'").getString(),
            created);
}

TEST_F(JournalSchemaTest, AnOrderWrittenComesBackAsTheSameOrderFields) {
  Order order;
  order.account = "A2";
  order.orderId = "17";
  order.orderChainId = "chain-17";
  order.version = 4;
  order.instrument = "MSFT";
  order.side = "SELL";
  order.type = "LIMIT";
  order.status = "FILLED";
  order.tif = "DAY";
  order.quantity = 30;
  order.limitPrice = 410.5;
  order.averagePrice = 410.75;
  order.filledQuantity = 30;
  order.issueTime = "2025-03-04T14:00:00Z";
  order.transactionTime = "2025-03-04T14:00:05Z";
  // The batch's account differs from the order's, so the check on account_id below can tell which
  // one was stored.
  write("batch-account", {order});

  const auto rows = read_journal(db_, std::nullopt);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().account_id, "A2") << "filed under the order's own account";
  const Order back = stored_order(rows->front());
  // Both orders are visited by the same function, so entries with the same index belong to the
  // same column. Text is copied into optionals to keep an absent value apart from an empty one.
  std::vector<std::pair<Column, std::optional<std::string>>> written, read_back;
  for_each_text_field(order, [&](Column column, const auto& text) {
    written.emplace_back(column, std::optional<std::string>(text));
  });
  for_each_text_field(back, [&](Column column, const auto& text) {
    read_back.emplace_back(column, std::optional<std::string>(text));
  });
  // ASSERT, because the loop indexes both lists by the length of one.
  ASSERT_EQ(read_back.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i)
    EXPECT_EQ(read_back[i].second, written[i].second) << column_name(written[i].first);
  // Exact equality holds for these doubles because SQLite stores a REAL as an 8-byte float.
  for (const auto& [column, field] : kRealFields)
    EXPECT_EQ(back.*field, order.*field) << column_name(column);
  // The version is an integer, so neither the text nor the real loop covers it.
  EXPECT_EQ(back.version, order.version);
}

}  // namespace
}  // namespace quilldesk::journal

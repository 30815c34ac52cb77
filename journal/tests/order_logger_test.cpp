#include "order_logger.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/journal_orders.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_files.hpp"

namespace quilldesk::journal {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test_support::permission_bits;

class JournalTest : public ::testing::Test {
 protected:
  // Sends the batches, stops the journal and waits for it to finish.
  void journal(const std::vector<std::pair<std::string, std::vector<Order>>>& batches) {
    auto logger = OrderLogger::start(db_path_);
    ASSERT_TRUE(logger) << logger.error();
    for (const auto& [account, orders] : batches) logger->log_orders(account, orders);
    logger->shutdown();
    ASSERT_TRUE(logger->wait_finished(10s));
  }

  int count(const std::string& where = "1") {
    SQLite::Database db(db_path_.string());
    return db.execAndGet("SELECT COUNT(*) FROM orders WHERE " + where).getInt();
  }

  test_support::TempDir dir_{"qd-journal"};
  fs::path db_path_ = dir_ / "nested" / "orders.db";
};

TEST_F(JournalTest, RevisionsAreReplacedOnlyWhenOrderIdAndVersionMatch) {
  journal({{"A1", {journal_order("1", 3)}},
           {"A1", {journal_order("1", 3)}},  // same revision twice
           {"A1", {journal_order("2", std::nullopt)}},
           {"A1", {journal_order("2", std::nullopt)}},
           {"A1", {journal_order("3", 1), journal_order("3", 2)}}});
  EXPECT_EQ(count("order_id = '1'"), 1);
  EXPECT_EQ(count("order_id = '2'"), 1) << "the same revision without a version, once";
  EXPECT_EQ(count("order_id = '3'"), 2);
}

// TWS orders carry no version: every revision came twice (open order and
// status) and again in each snapshot. Each is kept once, under the order's
// own account (a TWS stream carries every account's orders), also when the
// same order comes in batches of two accounts after a switch.
TEST_F(JournalTest, RevisionsWithoutAVersionAreKeptOnceUnderTheirOwnAccount) {
  const auto revision = [](const char* status, const char* account) {
    Order order = journal_order("5", std::nullopt);
    order.orderChainId = "1000000001";
    order.status = status;
    if (account) order.account = account;
    return order;
  };
  journal({{"DU1", {revision("PENDING", "DU1"), revision("PENDING", "DU1")}},
           {"DU1", {revision("WORKING", "DU1")}},
           {"DU2", {revision("WORKING", "DU1")}},  // after a switch to DU2
           {"DU1", {revision("FILLED", "DU1"), revision("FILLED", "DU1")}},
           {"DU1", {revision("WORKING", "DU3")}},  // another account's order
           {"DU1", {revision("WORKING", nullptr)}}});
  EXPECT_EQ(count("account_id = 'DU1' AND order_chain_id = '1000000001'"), 4);
  EXPECT_EQ(count("account_id = 'DU1' AND status = 'WORKING'"), 2)
      << "WORKING once from the order, once from the batch of an order naming no account";
  EXPECT_EQ(count("account_id = 'DU2'"), 0);
  EXPECT_EQ(count("account_id = 'DU3'"), 1);
  // A revision that comes back after another is a new row (the order did change).
  journal({{"DU1", {revision("PENDING", "DU1")}}});
  EXPECT_EQ(count("account_id = 'DU1' AND status = 'PENDING'"), 2);
}

// An IBKR order is journaled as sent before TWS gives its permId; once a
// revision carries it, the row of the sent order joins the same identity.
TEST_F(JournalTest, TheRowsOfAnOrderBeforeItsPermIdJoinIt) {
  Order sent = journal_order("5", std::nullopt);
  sent.account = "DU1";
  sent.orderChainId = "3/5";
  sent.clientOrderId = "3/5";
  sent.status = "PENDING";
  Order working = sent;
  working.orderChainId = "1000000001";
  working.status = "WORKING";
  Order other_client = sent;  // order 5 of client 4: another order
  other_client.orderChainId = "4/5";
  other_client.clientOrderId = "4/5";
  journal({{"DU1", {sent, other_client}}, {"DU1", {working}}});
  EXPECT_EQ(count("order_chain_id = '1000000001'"), 2);
  EXPECT_EQ(count("order_chain_id = '3/5'"), 0);
  EXPECT_EQ(count("order_chain_id = '4/5'"), 1);
}

TEST_F(JournalTest, ColumnsFollowTheBindingTable) {
  Order filled = journal_order("7", 2);
  filled.orderChainId = "C7";
  filled.finalStatus = false;
  filled.type = "LIMIT";
  filled.tif = "DAY";
  filled.issueTime = "2025-03-04T14:05:09Z";
  filled.createdTime = 1700000000000;
  filled.limitPrice = std::nan("");
  Order bare;
  bare.orderId = "8";
  journal({{"ACC", {filled}}, {"", {bare}}});

  SQLite::Database db(db_path_.string());
  SQLite::Statement row(db,
                        "SELECT account_id, order_chain_id, version, order_type, final_status, "
                        "limit_price, tif, issue_time, raw_json FROM orders WHERE order_id = '7'");
  ASSERT_TRUE(row.executeStep());
  EXPECT_EQ(row.getColumn(0).getString(), "ACC");
  EXPECT_EQ(row.getColumn(1).getString(), "C7");
  EXPECT_EQ(row.getColumn(2).getInt64(), 2);
  EXPECT_EQ(row.getColumn(3).getString(), "LIMIT");
  EXPECT_EQ(row.getColumn(4).getInt(), 0);
  EXPECT_TRUE(row.getColumn(5).isNull()) << "NaN limit price is stored as NULL";
  EXPECT_EQ(row.getColumn(6).getString(), "DAY");
  EXPECT_EQ(row.getColumn(7).getString(), "2025-03-04T14:05:09Z");
  const std::string raw = row.getColumn(8).getString();
  EXPECT_EQ(raw.find("createdTime"), std::string::npos);
  EXPECT_EQ(raw.rfind(R"({"account":null,"orderId":"7","orderCode":null,"version":2,)", 0), 0u)
      << raw;
  EXPECT_NE(raw.find(R"("limitPrice":null)"), std::string::npos) << raw;
  EXPECT_TRUE(raw.ends_with(R"("rejectReason":null,"timeInForce":null,"realizedPnl":null})"))
      << raw;

  SQLite::Statement bare_row(
      db, "SELECT account_id, final_status, version FROM orders WHERE order_id = '8'");
  ASSERT_TRUE(bare_row.executeStep());
  EXPECT_EQ(bare_row.getColumn(0).getString(), "");
  EXPECT_TRUE(bare_row.getColumn(1).isNull());
  EXPECT_TRUE(bare_row.getColumn(2).isNull());
}

// Without the server's raw blocks and its epoch times; the broker's realized
// P&L stays, for the journal tool.
TEST_F(JournalTest, RawJsonKeepsTheRecordsKeysInOrderWithoutTheServerBlocks) {
  Order order = journal_order("9", 1);
  order.legs = std::vector<OrderLeg>{OrderLeg{.instrument = "AAPL", .positionEffect = "OPENING"}};
  order.instruments = Json::object({{"x", 1}});
  order.lastFillTime = 5;
  const auto json = nlohmann::ordered_json::parse(journal_raw_json(order));
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  const std::vector<std::string> expected = {// clang-format off
      "account", "orderId", "orderCode", "version", "clientOrderId", "actionCode", "legCount", "type",
      "instrument", "status", "finalStatus", "side", "tif", "legs", "issueTime", "transactionTime",
      "orderChainId", "quantity", "limitPrice", "averagePrice", "filledQuantity", "remainingQuantity",
      "rejectReason", "timeInForce", "realizedPnl"};
                                             // clang-format on
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(json["legs"][0].size(), 8u);
}

TEST_F(JournalTest, AFailingRowDoesNotCostTheRestOfItsBatch) {
  fs::create_directories(db_path_.parent_path());
  {
    // The journal keeps an existing table; this one refuses one instrument.
    SQLite::Database db(db_path_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        // clang-format off
        "CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT, logged_at TEXT NOT NULL DEFAULT "
        "(datetime('now')), account_id TEXT, order_id TEXT, order_chain_id TEXT, version INTEGER, "
        "instrument TEXT CHECK (instrument <> 'BAD'), side TEXT, order_type TEXT, status TEXT, "
        "final_status INTEGER, quantity REAL, limit_price REAL, average_price REAL, filled_quantity "
        "REAL, tif TEXT, issue_time TEXT, transaction_time TEXT, raw_json TEXT, UNIQUE(order_id, "
        "version))");
    // clang-format on
  }
  Order bad = journal_order("2", 1);
  bad.instrument = "BAD";
  journal({{"A", {journal_order("1", 1), bad, journal_order("3", 1)}}});
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(count("order_id = '3'"), 1);
}

TEST_F(JournalTest, EverythingQueuedBeforeShutdownIsWritten) {
  std::vector<Order> big;
  for (int i = 0; i < 1000; ++i) big.push_back(journal_order(std::to_string(i), 1));
  journal({{"A", big}, {"A", big}});
  EXPECT_EQ(count(), 1000);
}

TEST_F(JournalTest, WritesGoOnAfterALargeBatchHasGivenItsMemoryBack) {
  std::vector<Order> day;
  for (int i = 0; i < 2000; ++i) day.push_back(journal_order(std::to_string(i), 1));
  auto logger = OrderLogger::start(db_path_);
  ASSERT_TRUE(logger) << logger.error();
  logger->log_orders("A", day);
  // Once the batch is in and nothing is queued, the thread lets go of its
  // page cache; the next batches must still find the table and statement.
  const auto rows_so_far = [&] {
    try {
      return count();
    } catch (const SQLite::Exception&) {
      return 0;  // the thread has not created the file or table yet
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (rows_so_far() < 2000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(count(), 2000);
  logger->log_orders("A", {journal_order("late", 1)});
  logger->log_orders("A", day);  // every revision again: replaced, not added
  logger->shutdown();
  ASSERT_TRUE(logger->wait_finished(10s));
  EXPECT_EQ(count(), 2001);
  EXPECT_EQ(count("order_id = 'late'"), 1);
}

TEST_F(JournalTest, EmptyListSendsNothing) {
  // With nothing sent the thread still creates the database and table.
  journal({{"A", {}}});
  EXPECT_EQ(count(), 0);
}

TEST_F(JournalTest, UncreatableDirectoryEndsTheThreadQuietly) {
  fs::create_directories(dir_.path());
  {
    std::ofstream blocker(dir_ / "nested");  // a file where the directory should be
  }
  auto logger = OrderLogger::start(db_path_);
  ASSERT_TRUE(logger);
  EXPECT_TRUE(logger->wait_finished(10s)) << "setup failure ends the thread";
  logger->log_orders("A", {journal_order("1", 1)});  // no crash, no effect
  EXPECT_FALSE(fs::exists(db_path_));
}

TEST_F(JournalTest, TwoLoggersAfterAReconnectShareTheFile) {
  auto first = OrderLogger::start(db_path_);
  // After a reconnect the old journal has long finished its setup.
  first->log_orders("A", {journal_order("setup", 1)});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto second = OrderLogger::start(db_path_);
  ASSERT_TRUE(first && second);
  for (int i = 0; i < 50; ++i) {
    first->log_orders("A", {journal_order("a" + std::to_string(i), 1)});
    second->log_orders("A", {journal_order("b" + std::to_string(i), 1)});
  }
  first->shutdown();
  second->shutdown();
  ASSERT_TRUE(first->wait_finished(10s));
  ASSERT_TRUE(second->wait_finished(10s));
  EXPECT_EQ(count(), 101);
}

// Sets the process umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The -wal and -shm files exist only while a connection is open, so they are
// inspected while the journal thread still runs.
TEST_F(JournalTest, JournalFilesAreReadableByTheOwnerOnly) {
  for (const mode_t mask : {mode_t{022}, mode_t{002}}) {
    SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << mask);
    fs::remove_all(dir_.path());
    const ScopedUmask umask(mask);
    auto logger = OrderLogger::start(db_path_);
    ASSERT_TRUE(logger) << logger.error();
    logger->log_orders("A", {journal_order("1", 1)});
    const fs::path wal = db_path_.string() + "-wal";
    const fs::path shm = db_path_.string() + "-shm";
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!(fs::exists(wal) && fs::exists(shm)) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    for (const fs::path& file : {db_path_, wal, shm}) {
      EXPECT_EQ(permission_bits(file), 0600u)
          << file << " has mode 0" << std::oct << permission_bits(file);
    }
    logger->shutdown();
    ASSERT_TRUE(logger->wait_finished(10s));
    EXPECT_EQ(count(), 1);
  }
}

TEST_F(JournalTest, ReopeningKeepsTheJournalItsRowsAndItsMode) {
  journal({{"A", {journal_order("1", 1)}}});
  ASSERT_EQ(::chmod(db_path_.c_str(), 0640), 0);
  journal({{"A", {journal_order("2", 1)}}});
  EXPECT_EQ(permission_bits(db_path_), 0640u);
  EXPECT_EQ(count(), 2);
}

TEST(JournalPath, FollowsXdgDataHomeElseHome) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> home;
    const char* path;
  };
  const Case cases[] = {
      {"HOME", std::nullopt, "/home/u", "/home/u/.local/share/quilldesk/orders.db"},
      {"no HOME", std::nullopt, std::nullopt, "./.local/share/quilldesk/orders.db"},
      {"XDG_DATA_HOME", "/data/u", "/home/u", "/data/u/quilldesk/orders.db"},
      {"XDG_DATA_HOME without HOME", "/data/u", std::nullopt, "/data/u/quilldesk/orders.db"},
      {"empty XDG_DATA_HOME", "", "/home/u", "/home/u/.local/share/quilldesk/orders.db"},
      {"relative XDG_DATA_HOME", "data", "/home/u", "/home/u/.local/share/quilldesk/orders.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    const test_support::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(default_journal_path(), fs::path(c.path));
  }
}

}  // namespace
}  // namespace quilldesk::journal

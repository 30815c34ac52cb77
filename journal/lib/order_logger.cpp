#include "order_logger.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "base/base_dirs.hpp"
#include "base/detached_thread.hpp"
#include "journal_schema.hpp"
#include "types/records_json.hpp"

namespace quilldesk::journal {

struct OrderLogger::Finished {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;  // guarded by mutex
};

std::filesystem::path default_journal_path() {
  if (auto data = base_dir_from_environment(BaseDir::Data)) return *data / "quilldesk" / "orders.db";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / default_base_suffix(BaseDir::Data) /
         "quilldesk" / "orders.db";
}

OrderLogger::OrderLogger(Sender<LogEvent> sender, std::shared_ptr<Finished> finished)
    : sender_(std::move(sender)), finished_(std::move(finished)) {}

std::expected<OrderLogger, std::string> OrderLogger::start(std::filesystem::path db_path) {
  auto [sender, receiver] = make_channel<LogEvent>();
  auto finished = std::make_shared<Finished>();
  auto started = try_spawn_detached(
      "order-logger", [path = std::move(db_path), rx = std::move(receiver), finished]() mutable {
        try {
          (void)logger_thread(path, std::move(rx));
        } catch (...) {
          // The journal never takes the program down; caught here rather
          // than by the thread's start so that `finished` is still set.
        }
        std::lock_guard lock(finished->mutex);
        finished->done = true;
        finished->changed.notify_all();
      });
  if (!started) {
    return std::unexpected(fmt::format("Failed to spawn order-logger thread: {}", started.error()));
  }
  return OrderLogger(std::move(sender), std::move(finished));
}

void OrderLogger::log_orders(std::string_view account_id, const OrderList& orders) const {
  if (orders.empty()) return;
  (void)sender_.send(log_event::Batch{std::string(account_id), orders});
}

void OrderLogger::shutdown() const { (void)sender_.send(log_event::Shutdown{}); }

bool OrderLogger::wait_finished(std::chrono::milliseconds limit) const {
  std::unique_lock lock(finished_->mutex);
  return finished_->changed.wait_for(lock, limit, [&] { return finished_->done; });
}

namespace {

// INSERT OR REPLACE of every written column, in bind order.
std::string insert_statement() {
  std::string columns;
  std::string values;
  for (const Column column : kWrittenColumns) {
    const int index = bind_index(column);
    columns += fmt::format("{}{}", index == 1 ? "" : ", ", column_name(column));
    values += fmt::format("{}?{}", index == 1 ? "" : ", ", index);
  }
  return fmt::format("INSERT OR REPLACE INTO {} ({}) VALUES ({})", kOrdersTable, columns, values);
}

// Absent values are bound as SQL NULL.
template <typename T>
void bind_optional(SQLite::Statement& statement, int index, const std::optional<T>& value) {
  if (value)
    statement.bind(index, *value);
  else
    statement.bind(index);
}

constexpr const char* kLatestRevision =
    "SELECT raw_json FROM orders WHERE order_id IS ?1 AND order_chain_id IS ?2 "
    "AND account_id = ?3 ORDER BY id DESC LIMIT 1";

// Rows filed under an order's provisional identity (its clientOrderId, before
// the broker gave the lasting one) move to the lasting one.
constexpr const char* kRelabel =
    "UPDATE orders SET order_chain_id = ?1 WHERE order_id IS ?2 AND order_chain_id = ?3 "
    "AND account_id = ?4";

// The statements one order revision needs.
struct Statements {
  SQLite::Statement& insert;
  SQLite::Statement& latest;   // kLatestRevision
  SQLite::Statement& relabel;  // kRelabel
};

// An IBKR order is sent (and journaled) before TWS gives its permId, under
// the identity of client and order id, which it keeps as clientOrderId:
// once a revision carries the permId, the earlier rows join it, so that the
// order is one order in the journal too.
void relabel_earlier_rows(SQLite::Statement& relabel, const std::string& account_id,
                          const Order& order) {
  if (!order.clientOrderId || !order.orderChainId || *order.clientOrderId == *order.orderChainId)
    return;
  (void)relabel.tryReset();
  relabel.bind(1, *order.orderChainId);
  bind_optional(relabel, 2, order.orderId);
  relabel.bind(3, *order.clientOrderId);
  relabel.bind(4, account_id);
  relabel.exec();
}

// Whether the journal's latest row of this order (same ids, same account)
// holds exactly `raw_json`: a revision without a version number that came
// again (TWS repeats an order's state in its open-order and status messages,
// and in every snapshot).
bool already_journaled(SQLite::Statement& latest, const std::string& account_id, const Order& order,
                       const std::string& raw_json) {
  (void)latest.tryReset();
  bind_optional(latest, 1, order.orderId);
  bind_optional(latest, 2, order.orderChainId);
  latest.bind(3, account_id);
  return latest.executeStep() && latest.getColumn(0).getString() == raw_json;
}

// Writes one order revision, unless it is the same revision again. Throws
// SQLite::Exception on failure.
void insert_order(const Statements& statements, const std::string& batch_account,
                  const Order& order) {
  SQLite::Statement& insert = statements.insert;
  const std::string& account_id = journal_account(batch_account, order);
  std::string raw_json = journal_raw_json(order);
  // A versioned revision that comes again replaces itself (UNIQUE(order_id,
  // version)); one without a version would add a row each time.
  if (!order.version) {
    relabel_earlier_rows(statements.relabel, account_id, order);
    if (already_journaled(statements.latest, account_id, order, raw_json)) return;
  }
  // reset() would rethrow the previous row's failure; that row is done with.
  (void)insert.tryReset();
  insert.bind(bind_index(Column::account_id), account_id);
  for_each_text_field(order, [&](Column column, const auto& text) {
    if (text)
      insert.bind(bind_index(column), *text);
    else
      insert.bind(bind_index(column));
  });
  for (const auto& [column, field] : kRealFields)
    bind_optional(insert, bind_index(column), order.*field);
  bind_optional(insert, bind_index(Column::version), order.version);
  bind_optional(
      insert, bind_index(Column::final_status),
      order.finalStatus.transform([](bool final) { return std::int64_t{final ? 1 : 0}; }));
  insert.bind(bind_index(Column::raw_json), std::move(raw_json));
  insert.exec();
}

void insert_each(const Statements& statements, const log_event::Batch& batch) {
  for (const auto& order : batch.orders) {
    try {
      insert_order(statements, batch.account_id, order);
    } catch (const std::exception&) {
      // One bad row never costs the others.
    }
  }
}

}  // namespace

std::string journal_raw_json(const Order& order) {
  try {
    OrderedJson json = to_json(order);
    for (const char* key : {"instruments", "createdTime", "modifiedTime", "lastFillTime"})
      json.erase(key);
    return json.dump();
  } catch (const std::exception&) {
    return {};
  }
}

struct JournalWriter::Connection {
  SQLite::Database db;
  SQLite::Statement insert;
  SQLite::Statement latest;   // kLatestRevision
  SQLite::Statement relabel;  // kRelabel
};

namespace {

// Creates the database file, readable and writable by its owner only, when it
// does not exist yet; an existing file keeps its mode. SQLite gives the -wal
// and -shm files it creates the mode of the database file, so the whole
// journal stays private. Returns the system's error.
std::error_code create_private_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  ::close(fd);
  return {};
}

}  // namespace

JournalWriter::JournalWriter(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
JournalWriter::JournalWriter(JournalWriter&&) noexcept = default;
JournalWriter::~JournalWriter() = default;

std::expected<JournalWriter, std::string> JournalWriter::open(
    const std::filesystem::path& db_path) {
  std::error_code ec;
  if (db_path.has_parent_path()) {
    std::filesystem::create_directories(db_path.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("Failed to create DB directory: {}", ec.message()));
  }
  if (const std::error_code created = create_private_file(db_path)) {
    return std::unexpected(fmt::format("Failed to open orders DB: {}", created.message()));
  }
  std::optional<SQLite::Database> db;
  try {
    db.emplace(db_path.string(),
               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 5000);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Failed to open orders DB: {}", e.what()));
  }
  try {
    db->exec("PRAGMA journal_mode=WAL;");
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Failed to set WAL mode: {}", e.what()));
  }
  try {
    db->exec(create_table_statement());
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Failed to create orders table: {}", e.what()));
  }
  try {
    SQLite::Statement insert(*db, insert_statement());
    SQLite::Statement latest(*db, kLatestRevision);
    SQLite::Statement relabel(*db, kRelabel);
    return JournalWriter(std::unique_ptr<Connection>(
        new Connection{std::move(*db), std::move(insert), std::move(latest), std::move(relabel)}));
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Failed to prepare insert: {}", e.what()));
  }
}

namespace {

struct TransactionAbandoned {};

// Another connection held the write lock past the busy time-out.
bool is_busy(const SQLite::Exception& e) { return (e.getErrorCode() & 0xff) == SQLITE_BUSY; }

// Pause between two attempts at a locked database, in case SQLite reports the
// lock without waiting out its busy time-out first.
constexpr auto kBusyRetryPause = std::chrono::milliseconds(100);

}  // namespace

// One transaction per batch keeps a resent 1,000-order list from costing
// 1,000 commits. A failed insert normally fails only its own statement; when
// SQLite abandons the whole transaction instead (disk full, I/O error), the
// batch is written again one order at a time, exactly as without a
// transaction, so the outcome per row is the same either way.
//
// A database locked by another program is not a fault of the batch: the lock
// goes away, and skipping rows (or retrying them one by one, each waiting out
// the busy time-out) would lose revisions the journal has accepted. The whole
// transaction is rolled back and the batch tried again until the lock is gone.
// Only this thread waits; the event loop keeps sending into the channel.
void JournalWriter::write(const log_event::Batch& batch) {
  auto& [db, insert, latest, relabel] = *connection_;
  const Statements statements{insert, latest, relabel};
  while (true) {
    try {
      // IMMEDIATE takes the write lock up front, so a second journal on the
      // same file (after a reconnect) waits for the busy time-out instead of
      // failing on a lock upgrade.
      SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
      for (const auto& order : batch.orders) {
        try {
          insert_order(statements, batch.account_id, order);
        } catch (const SQLite::Exception& e) {
          if (is_busy(e)) throw;
          if (sqlite3_get_autocommit(db.getHandle())) throw TransactionAbandoned{};
        } catch (const std::exception&) {
          if (sqlite3_get_autocommit(db.getHandle())) throw TransactionAbandoned{};
        }
      }
      transaction.commit();
      return;
    } catch (const TransactionAbandoned&) {
    } catch (const SQLite::Exception& e) {
      // The transaction has been rolled back: nothing of the batch is in.
      if (is_busy(e)) {
        (void)insert.tryReset();
        (void)latest.tryReset();
        (void)relabel.tryReset();
        std::this_thread::sleep_for(kBusyRetryPause);
        continue;
      }
    } catch (const std::exception&) {
    }
    break;
  }
  insert_each(statements, batch);
}

void JournalWriter::release_cache() { sqlite3_db_release_memory(connection_->db.getHandle()); }

namespace {

// From this many orders in one batch, the page cache has filled and the
// decode of the message has left free memory behind it: worth giving back
// once the queue is drained. Smaller batches (one changed order at a time)
// keep the cache warm.
constexpr std::size_t kReleaseAfterOrders = 1000;

}  // namespace

std::expected<void, std::string> logger_thread(const std::filesystem::path& db_path,
                                               Receiver<LogEvent> receiver) {
  auto writer = JournalWriter::open(db_path);
  if (!writer) return std::unexpected(writer.error());
  bool large_batch_written = false;
  while (true) {
    auto event = receiver.try_recv();
    if (!event && event.error() == RecvError::Empty) {
      if (large_batch_written) {
        writer->release_cache();
        // Freed blocks scattered between live ones stay resident until the
        // heap is trimmed; no other thread trims it.
        malloc_trim(0);
        large_batch_written = false;
      }
      event = receiver.recv();
    }
    if (!event || std::holds_alternative<log_event::Shutdown>(*event)) return {};
    const auto& batch = std::get<log_event::Batch>(*event);
    writer->write(batch);
    if (batch.orders.size() >= kReleaseAfterOrders) large_batch_written = true;
  }
}

}  // namespace quilldesk::journal

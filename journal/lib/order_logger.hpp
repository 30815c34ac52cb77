// The order journal: every order list the terminal receives is written,
// order by order, into a local SQLite database by a background thread named
// "order-logger".
//
// OrderLogger is the sending end kept by the event loop. log_orders() only
// shares the orders' records with the journal thread and sends them (never
// copies a record, never waits for the database). Dropping
// the OrderLogger closes the channel; the thread ends once it has written
// what was queued. shutdown() queues a stop after everything sent before it.
//
// Thread-safety: an OrderLogger is used by one thread (the event loop); the
// journal thread owns the database connection alone.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "types/order_list.hpp"
#include "types/records.hpp"

namespace quilldesk::journal {

namespace log_event {
struct Batch {
  std::string account_id;  // as the caller gives it; may be empty
  OrderList orders;        // the caller's records, shared read-only
};
struct Shutdown {};
}  // namespace log_event

using LogEvent = std::variant<log_event::Batch, log_event::Shutdown>;

// $XDG_DATA_HOME/quilldesk/orders.db, or $HOME/.local/share/quilldesk/orders.db
// ("." when HOME is unset) without an absolute XDG_DATA_HOME (base_dirs.hpp).
std::filesystem::path default_journal_path();

class OrderLogger {
 public:
  // Starts the journal thread on `db_path`. Failure: "Failed to spawn
  // order-logger thread: {}" with the system's error.
  [[nodiscard]] static std::expected<OrderLogger, std::string> start(std::filesystem::path db_path);

  // Sends one batch sharing the orders' records (a list of pointers is
  // copied, no record); nothing for an empty list. A send to an ended thread
  // is ignored.
  void log_orders(std::string_view account_id, const OrderList& orders) const;

  // Queues a stop behind everything sent so far (a send error is ignored).
  void shutdown() const;

  // Waits until the journal thread has ended, at most `limit`; true when it
  // did. Used on quit so that batches queued before the stop are not lost.
  bool wait_finished(std::chrono::milliseconds limit) const;

 private:
  struct Finished;
  OrderLogger(Sender<LogEvent> sender, std::shared_ptr<Finished> finished);

  Sender<LogEvent> sender_;
  std::shared_ptr<Finished> finished_;
};

// The order as journaled in raw_json: compact JSON of the record's first 24
// keys in record order (instruments and the three epoch-ms times left out);
// the empty text if writing fails.
std::string journal_raw_json(const Order& order);

// The journal database: opened (directory, file, WAL mode, table, prepared
// insert) once, then written one batch at a time. Used by the journal thread
// alone; the connection is opened without SQLite's internal locking.
// The journal holds every order and account id, so a new database file (and
// with it the -wal and -shm files) is readable by its owner only (0600,
// whatever the umask); an existing file keeps its mode.
class JournalWriter {
 public:
  // Errors: "Failed to create DB directory: {}", "Failed to open orders DB:
  // {}", "Failed to set WAL mode: {}", "Failed to create orders table: {}".
  [[nodiscard]] static std::expected<JournalWriter, std::string> open(
      const std::filesystem::path& db_path);
  JournalWriter(JournalWriter&&) noexcept;
  ~JournalWriter();

  // Writes every order of the batch (INSERT OR REPLACE per revision) in one
  // transaction, each under its own account when it names one (else the
  // batch's); an order without a version whose latest row (same ids and
  // account) holds the same raw_json is that revision again and is not
  // written twice; its earlier rows under its clientOrderId as identity
  // (an IBKR order journaled as sent, before TWS gave its permId) take its
  // orderChainId. An order that fails to insert is skipped. While another
  // connection holds the database's write lock, waits (trying again after
  // each busy time-out) until the whole batch is in.
  void write(const log_event::Batch& batch);

  // Lets go of SQLite's cache of database pages (up to about 2 MiB after a
  // large batch); the next write reads what it needs back from the file.
  void release_cache();

 private:
  struct Connection;
  explicit JournalWriter(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

// The journal thread's body: writes batches until Shutdown or until the
// channel is closed and empty. Returns an error text when setup fails.
// Once a batch of a day's orders is written and nothing else is queued, it
// gives memory back (the database's page cache, then the free pages of the
// process heap), so that a burst does not leave the process larger.
std::expected<void, std::string> logger_thread(const std::filesystem::path& db_path,
                                               Receiver<LogEvent> receiver);

}  // namespace quilldesk::journal

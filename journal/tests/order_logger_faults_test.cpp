// The journal while another process holds the database's write lock: rows the
// journal accepted must all land once the lock is gone, however long it was
// held, and the event loop's side never waits for it.
#include "order_logger.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/journal_orders.hpp"
#include "support/scratch_files.hpp"

extern char** environ;

namespace quilldesk::journal {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// The sqlite3 command-line tool, in a process of its own, inside BEGIN
// EXCLUSIVE on the database until release() (or the destructor) commits.
// A separate process matters: locks taken by two connections of one process
// are not the file locks another program would hold.
class ForeignWriteLock {
 public:
  explicit ForeignWriteLock(const fs::path& db_path) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "sqlite3";
    std::string path = db_path.string();
    char* argv[] = {program.data(), path.data(), nullptr};
    if (::posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    // The tool says "locked" once BEGIN EXCLUSIVE has succeeded (and, with
    // .bail on, never when it failed).
    if (pid_ > 0) send(".bail on\n.timeout 10000\nBEGIN EXCLUSIVE;\n.print locked\n");
  }
  ForeignWriteLock(const ForeignWriteLock&) = delete;
  ForeignWriteLock& operator=(const ForeignWriteLock&) = delete;
  ~ForeignWriteLock() { release(); }

  bool started() const { return pid_ > 0; }

  // True once the tool holds the lock, false when it has not said so within
  // `limit`. A probe of the lock cannot tell: the journal's own writes hold
  // it for a moment too.
  bool wait_until_locked(std::chrono::milliseconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    std::string said;
    while (said.find("locked") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - SteadyClock::now());
      if (left <= 0ms) return false;
      pollfd ready{.fd = stdout_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[64];
      const ssize_t got = ::read(stdout_, chunk, sizeof chunk);
      if (got <= 0) return false;
      said.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  void release() {
    if (pid_ <= 0) return;
    send("COMMIT;\n");
    ::close(stdin_);  // end of input ends the tool
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(stdout_);
    pid_ = -1;
  }

 private:
  void send(std::string_view text) { (void)!::write(stdin_, text.data(), text.size()); }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

// True while some other connection holds the write lock (probing with no
// busy wait; a probe that gets the lock gives it back at once).
bool write_lock_held_elsewhere(const fs::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  try {
    db.exec("BEGIN IMMEDIATE");
    db.exec("ROLLBACK");
    return false;
  } catch (const SQLite::Exception& e) {
    return e.getErrorCode() == SQLITE_BUSY;
  }
}

struct LockCase {
  const char* name;
  std::chrono::milliseconds hold;  // how long the lock stays after the batches are sent
  bool logger_starts_under_lock;   // e.g. a reconnect while another program writes
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class JournalLockTest : public ::testing::TestWithParam<LockCase> {
 protected:
  void SetUp() override {
    // The journal exists already (a previous session made it, in WAL mode).
    auto first = OrderLogger::start(db_path_);
    ASSERT_TRUE(first) << first.error();
    first->shutdown();
    ASSERT_TRUE(first->wait_finished(10s));
  }

  int rows() {
    SQLite::Database db(db_path_.string());
    return db.execAndGet("SELECT COUNT(*) FROM orders").getInt();
  }

  test_support::TempDir dir_{"qd-journal-lock"};
  fs::path db_path_ = dir_ / "orders.db";
};

TEST_P(JournalLockTest, EveryAcceptedRowLandsAfterTheLockIsReleased) {
  const LockCase& c = GetParam();
  std::optional<OrderLogger> logger;
  auto start_logger = [&] {
    auto started = OrderLogger::start(db_path_);
    ASSERT_TRUE(started) << started.error();
    logger.emplace(std::move(*started));
  };
  if (!c.logger_starts_under_lock) start_logger();

  ForeignWriteLock lock(db_path_);
  if (!lock.started()) GTEST_SKIP() << "the sqlite3 command-line tool is not installed";
  ASSERT_TRUE(lock.wait_until_locked(15s)) << "the sqlite3 tool never took the lock";
  ASSERT_TRUE(write_lock_held_elsewhere(db_path_));

  if (c.logger_starts_under_lock) start_logger();
  const auto sending = SteadyClock::now();
  logger->log_orders("A", {journal_order("1", 1), journal_order("2", 1), journal_order("3", 1)});
  logger->log_orders("A", {journal_order("1", 2)});
  logger->log_orders("", {journal_order("4", 1), journal_order("5", 1)});
  EXPECT_LT(SteadyClock::now() - sending, 100ms) << "the event loop never waits for the database";

  std::this_thread::sleep_for(c.hold);
  ASSERT_TRUE(write_lock_held_elsewhere(db_path_)) << "the lock must last the whole hold";
  lock.release();

  logger->log_orders("A", {journal_order("6", 1)});
  logger->shutdown();
  ASSERT_TRUE(logger->wait_finished(30s)) << "the journal ends once it has written everything";
  EXPECT_EQ(rows(), 7);
}

INSTANTIATE_TEST_SUITE_P(ForeignLock, JournalLockTest,
                         ::testing::Values(LockCase{"ReleasedWithinTheBusyTimeOut", 2000ms, false},
                                           // Longer than the busy wait of the batch's transaction
                                           // and of a row-by-row retry put together.
                                           LockCase{"HeldPastTwiceTheBusyTimeOut", 11000ms, false},
                                           LockCase{"JournalStartedWhileLocked", 2000ms, true}),
                         [](const ::testing::TestParamInfo<LockCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quilldesk::journal

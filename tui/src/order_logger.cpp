/*
 * Hands order batches from the caller to a detached background thread through a channel. The
 * thread's loop takes events until a shutdown event arrives or the channel yields nothing more.
 * The logger and the thread share one completion record, through which a caller can wait for a
 * thread it cannot join. Call shutdown before wait_finished, or the wait normally just runs into
 * its limit.
 */
#include "order_logger.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace quilldesk::tui {

// Held by shared_ptr on both sides, so whichever of the logger and the detached thread lasts
// longer still finds it alive.
struct OrderLogger::Finished {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;  // guarded by mutex
};

std::filesystem::path default_journal_path() {
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".local" / "share" / "quilldesk" / "orders.db";
}

OrderLogger::OrderLogger(Sender<LogEvent> sender, std::shared_ptr<Finished> finished)
    : sender_(std::move(sender)), finished_(std::move(finished)) {}

std::expected<OrderLogger, std::string> OrderLogger::start(std::filesystem::path db_path) {
  auto [sender, receiver] = make_channel<LogEvent>();
  auto finished = std::make_shared<Finished>();
  try {
    std::thread thread([path = std::move(db_path), rx = std::move(receiver), finished]() mutable {
      pthread_setname_np(pthread_self(), "order-logger");
      try {
        (void)logger_thread(path, std::move(rx));
      } catch (...) {
        // The journal never takes the program down.
      }
      // Reached after a normal return and after a swallowed exception alike, so a failing writer
      // cannot leave wait_finished waiting for its full limit.
      std::lock_guard lock(finished->mutex);
      finished->done = true;
      finished->changed.notify_all();
    });
    thread.detach();
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("Failed to spawn order-logger thread: {}", e.what()));
  }
  return OrderLogger(std::move(sender), std::move(finished));
}

void OrderLogger::log_orders(std::string_view account_id, const std::vector<Order>& orders) const {
  if (orders.empty()) return;
  (void)sender_.send(log_event::Batch{std::string(account_id), orders});
}

void OrderLogger::shutdown() const { (void)sender_.send(log_event::Shutdown{}); }

// Returns false when the limit passes first. The predicate also covers a thread that finished
// before the call and spurious wakeups.
bool OrderLogger::wait_finished(std::chrono::milliseconds limit) const {
  std::unique_lock lock(finished_->mutex);
  return finished_->changed.wait_for(lock, limit, [&] { return finished_->done; });
}

std::expected<void, std::string> logger_thread(const std::filesystem::path&, Receiver<LogEvent> receiver) {
  // Placeholder writer: drains the channel until the journal is built.
  while (true) {
    auto event = receiver.recv();
    if (!event || std::holds_alternative<log_event::Shutdown>(*event)) return {};
  }
}

}  // namespace quilldesk::tui

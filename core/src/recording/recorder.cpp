#include "recording/recorder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/detached_thread.hpp"
#include "base/write_all.hpp"

namespace quilldesk::recording {

struct Recorder::Shared {
  // Set by the thread when a write fails; read by record() without a lock.
  std::atomic<bool> stopped{false};

  // Guarded by mutex:
  std::mutex mutex;
  std::condition_variable finished_changed;
  std::optional<std::string> failure;  // not yet taken
  bool finished = false;
};

namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;
// After a record wakes it, the thread sleeps this long before it takes what
// has gathered: a stream of quotes costs a wake-up and a write every so
// often, not one per quote (a sleeping thread is no waiter to wake).
constexpr std::chrono::milliseconds kGatherTime{50};

class Writer {
 public:
  Writer(int fd, Receiver<Record> queue, std::shared_ptr<Recorder::Shared> shared)
      : fd_(fd), queue_(std::move(queue)), shared_(std::move(shared)) {}
  Writer(Writer&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        queue_(std::move(other.queue_)),
        shared_(std::move(other.shared_)),
        buffer_(std::move(other.buffer_)) {}
  ~Writer() {
    if (fd_ >= 0) ::close(fd_);
  }

  void run() {
    bool ended = false;
    while (!ended) {
      auto record = queue_.recv();
      if (!record) break;  // every sender gone
      ended = add(*record);
      if (!ended) std::this_thread::sleep_for(kGatherTime);
      while (!ended) {
        auto more = queue_.try_recv();
        if (!more) break;
        ended = add(*more);
        if (buffer_.size() >= kFlushBytes) flush();
      }
      flush();
    }
    flush();
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    std::lock_guard lock(shared_->mutex);
    shared_->finished = true;
    shared_->finished_changed.notify_all();
  }

 private:
  // True for the record that ends the recording.
  bool add(const Record& record) {
    if (!shared_->stopped.load()) {
      buffer_ += record_line(record);
      buffer_ += '\n';
    }
    return std::holds_alternative<entry::End>(record.entry);
  }

  void flush() {
    if (buffer_.empty() || shared_->stopped.load()) {
      buffer_.clear();
      return;
    }
    if (!write_all(fd_, buffer_)) {
      const std::string reason = std::strerror(errno);
      shared_->stopped.store(true);
      std::lock_guard lock(shared_->mutex);
      shared_->failure = fmt::format("Recording stopped: {}", reason);
    }
    buffer_.clear();
  }

  int fd_;
  Receiver<Record> queue_;
  std::shared_ptr<Recorder::Shared> shared_;
  std::string buffer_;
};

}  // namespace

std::expected<Recorder, std::string> Recorder::start(const std::filesystem::path& path,
                                                     const Header& header) {
  auto refused = [&path](int error) {
    return std::unexpected(
        fmt::format("Cannot record to {}: {}", path.string(), std::strerror(error)));
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return refused(errno);
  // A file that was there keeps its mode through open: make it private too.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0777) != 0600 &&
      ::fchmod(fd, 0600) != 0) {
    const int error = errno;
    ::close(fd);
    return refused(error);
  }
  if (!write_all(fd, header_line(header) + "\n")) {
    const int error = errno;
    ::close(fd);
    return refused(error);
  }
  auto shared = std::make_shared<Shared>();
  auto [sender, receiver] = make_channel<Record>();
  Writer writer(fd, std::move(receiver), shared);
  auto spawned = try_spawn_detached(
      "recorder", [writer = std::move(writer)]() mutable { writer.run(); });
  if (!spawned) return std::unexpected(fmt::format("Cannot record to {}: {}", path.string(),
                                                   spawned.error()));
  return Recorder(std::move(sender), std::move(shared));
}

void Recorder::record(Record record) const {
  if (shared_->stopped.load(std::memory_order_relaxed)) return;
  (void)sender_.send(std::move(record));
}

std::optional<std::string> Recorder::take_failure() const {
  if (!shared_->stopped.load(std::memory_order_relaxed)) return std::nullopt;
  std::lock_guard lock(shared_->mutex);
  return std::exchange(shared_->failure, std::nullopt);
}

bool Recorder::finish(std::int64_t end_time, std::chrono::milliseconds limit) const {
  (void)sender_.send(Record{end_time, entry::End{}});
  std::unique_lock lock(shared_->mutex);
  return shared_->finished_changed.wait_for(lock, limit, [this] { return shared_->finished; });
}

}  // namespace quilldesk::recording

// Unbounded multi-producer, single-consumer channel.
//
//   auto [tx, rx] = make_channel<T>();
//
// Sender<T> is copyable; every copy is a live sender. send() never blocks and
// returns false once the Receiver is gone (producers treat that as the order
// to stop). Receiver<T> is move-only; try_recv() tells a value, Empty and
// Disconnected (every sender gone and nothing left queued) apart.
//
// wait_fd() gives a file descriptor that polls readable while a value is
// queued or every sender is gone, so an event loop can wait for "a key or an
// event, whichever comes first" with poll(2). The descriptor belongs to the
// channel; do not read or close it.
//
// Thread-safe: any number of threads may send; one thread receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

namespace quilldesk {

enum class RecvError { Empty, Disconnected };

namespace detail {

template <typename T>
class ChannelCore {
 public:
  ~ChannelCore() {
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void drop_sender() {
    std::lock_guard lock(mutex_);
    if (--senders_ == 0) {
      sync_wake_fd();
      ready_.notify_all();
    }
  }

  bool send(T value) {
    std::lock_guard lock(mutex_);
    if (!receiver_alive_) return false;
    queue_.push_back(std::move(value));
    sync_wake_fd();
    ready_.notify_one();
    return true;
  }

  void drop_receiver() {
    std::deque<T> dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
    dropped.swap(queue_);
  }

  std::expected<T, RecvError> try_recv() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

  template <typename Rep, typename Period>
  std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || senders_ == 0; });
    return pop_locked();
  }

  std::expected<T, RecvError> recv() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    return pop_locked();
  }

  int wait_fd() {
    std::lock_guard lock(mutex_);
    if (wake_fd_ < 0) {
      wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      signalled_ = false;
      sync_wake_fd();
    }
    return wake_fd_;
  }

 private:
  std::expected<T, RecvError> pop_locked() {
    if (queue_.empty()) {
      return std::unexpected(senders_ == 0 ? RecvError::Disconnected : RecvError::Empty);
    }
    T value = std::move(queue_.front());
    queue_.pop_front();
    sync_wake_fd();
    return value;
  }

  // Keeps the eventfd readable exactly while there is something to receive
  // or to notice (all senders gone). Called with mutex_ held.
  void sync_wake_fd() {
    if (wake_fd_ < 0) return;
    const bool want = !queue_.empty() || senders_ == 0;
    if (want == signalled_) return;
    if (want) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    } else {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = ::read(wake_fd_, &count, sizeof count);
    }
    signalled_ = want;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  // Guarded by mutex_:
  std::deque<T> queue_;
  std::size_t senders_ = 0;
  bool receiver_alive_ = true;
  int wake_fd_ = -1;
  bool signalled_ = false;
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    core_->add_sender();
  }
  Sender(const Sender& other) : core_(other.core_) {
    if (core_) core_->add_sender();
  }
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() {
    if (core_) core_->drop_sender();
  }

  // Queues the value; false when the receiving end is gone (the value is dropped).
  [[nodiscard]] bool send(T value) const { return core_ && core_->send(std::move(value)); }

 private:
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { reset(); }

  std::expected<T, RecvError> try_recv() { return core_->try_recv(); }
  template <typename Rep, typename Period>
  std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return core_->recv_for(timeout);
  }
  std::expected<T, RecvError> recv() { return core_->recv(); }
  int wait_fd() { return core_->wait_fd(); }

 private:
  void reset() {
    if (core_) core_->drop_receiver();
    core_.reset();
  }
  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace quilldesk

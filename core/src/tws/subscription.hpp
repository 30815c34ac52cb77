// Subscription<T>: the receiving end of one TWS request's answers.
//
// The client's reader thread queues items; the holder takes them with a
// blocking next (optionally with a timeout) or a non-blocking try_next.
// A subscription ends when it is cancelled, when its request fails (TWS
// error for its id), or when the connection drops; items queued before the
// end are still handed out, then every call reports the ending error.
// Nothing waits forever: a wait without a timeout still ends with the
// connection.
//
// Dropping a Subscription cancels it (and tells TWS where the request has a
// cancel message). Move-only. One thread takes items; cancel and the reader
// thread may act from other threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/error.hpp"

namespace quilldesk::tws {

inline constexpr const char* kTimedOutText = "timed out waiting for an answer from TWS";
inline constexpr const char* kCancelledText = "subscription cancelled";

namespace detail {

template <typename T>
class StreamState {
 public:
  void push(T item) {
    std::lock_guard lock(mutex_);
    if (end_) return;
    items_.push_back(std::move(item));
    ready_.notify_all();
  }

  // No more items will come; waiters see `why` once the queue is drained.
  void end(Error why) {
    std::lock_guard lock(mutex_);
    if (end_) return;
    end_ = std::move(why);
    ready_.notify_all();
  }

  Result<T> wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    const auto done = [&] { return !items_.empty() || end_.has_value(); };
    if (deadline) {
      if (!ready_.wait_until(lock, *deadline, done)) return fail(Error::config(kTimedOutText));
    } else {
      ready_.wait(lock, done);
    }
    return pop_locked();
  }

  Result<std::optional<T>> try_pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty() && !end_) return std::optional<T>();
    auto item = pop_locked();
    if (!item) return std::unexpected(std::move(item.error()));
    return std::optional<T>(std::move(*item));
  }

  bool ended() const {
    std::lock_guard lock(mutex_);
    return end_.has_value() && items_.empty();
  }

 private:
  Result<T> pop_locked() {
    if (items_.empty()) return std::unexpected(*end_);
    T item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  // Guarded by mutex_:
  std::deque<T> items_;
  std::optional<Error> end_;
};

}  // namespace detail

template <typename T>
class Subscription {
 public:
  Subscription(std::shared_ptr<detail::StreamState<T>> state, std::function<void()> on_cancel)
      : state_(std::move(state)), on_cancel_(std::move(on_cancel)) {}
  Subscription(Subscription&& other) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
      on_cancel_ = std::move(other.on_cancel_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  // The next item; fails with kTimedOutText after `timeout`, or with the
  // ending error once the subscription has ended and its queue is empty.
  [[nodiscard]] Result<T> next(std::chrono::milliseconds timeout) {
    return state_->wait(std::chrono::steady_clock::now() + timeout);
  }
  // The next item, waiting until one comes or the subscription ends.
  [[nodiscard]] Result<T> next() { return state_->wait(std::nullopt); }
  // An item if one is queued, nothing if none is, the ending error once ended.
  [[nodiscard]] Result<std::optional<T>> try_next() { return state_->try_pop(); }

  // Ends the subscription (idempotent): nothing more is queued; items queued
  // before stay readable, then calls report kCancelledText.
  void cancel() {
    if (!state_) return;
    if (on_cancel_) std::exchange(on_cancel_, nullptr)();
    state_->end(Error::config(kCancelledText));
  }

  // True once the subscription has ended and everything queued was taken.
  bool ended() const { return state_->ended(); }

 private:
  std::shared_ptr<detail::StreamState<T>> state_;
  std::function<void()> on_cancel_;
};

}  // namespace quilldesk::tws

// StallWatch: whether the TWS stream still answers the session's requests.
//
// A connection can stay open and say nothing: TWS hangs, or a length prefix
// claims more bytes than ever come and the reader waits for them. Nothing
// then tells the stream apart from a quiet market, except that the requests
// the stream makes anyway (the first positions list, account summaries) go
// unanswered. The stream threads tell the watch when each request goes out
// and when an answer comes; the watch says the stream is stalled once a
// request has waited `stall_after` with no answer to any request since it
// went out, and no longer once an answer comes.
//
// Time is the caller's (a steady clock's readings), so tests drive it.
// Thread-safe: shared by the stream threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace quilldesk::ibkr {

class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Ticket = std::uint64_t;

  explicit StallWatch(std::chrono::milliseconds stall_after) : stall_after_(stall_after) {}

  // A request went out at `at`; its ticket goes to answered or unanswered.
  Ticket asked(Clock::time_point at);
  // An answer to the request came (an error from TWS is an answer too).
  void answered(Ticket ticket, Clock::time_point at);
  // The caller stopped waiting for the request without an answer: it still
  // counts as unanswered until any answer comes.
  void unanswered(Ticket ticket);

  bool stalled(Clock::time_point now) const;
  std::chrono::milliseconds stall_after() const { return stall_after_; }

 private:
  const std::chrono::milliseconds stall_after_;
  mutable std::mutex mutex_;
  Ticket next_ = 0;                              // guarded by mutex_
  std::map<Ticket, Clock::time_point> waiting_;  // guarded by mutex_: asked, not answered
  std::optional<Clock::time_point>
      abandoned_;  // guarded by mutex_: the oldest given up since the last answer
  std::optional<Clock::time_point> last_answer_;  // guarded by mutex_
};

}  // namespace quilldesk::ibkr

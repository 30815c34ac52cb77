// OutboundPacer: keeps the messages sent to TWS at or below a rate (TWS
// disconnects a client that sends more than 50 messages per second).
//
// A sliding window: a message may go at `now` when fewer than max_messages
// were sent in the window before it; otherwise delay_at says how long to
// wait. The pacer is fed times, not a clock, so tests drive it directly.
//
// Not thread-safe: the client calls it under its write lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace quilldesk::tws {

class OutboundPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OutboundPacer(std::size_t max_messages = 50,
                         Clock::duration window = std::chrono::seconds(1));

  // How long a message due at `now` has to wait (zero when it may go).
  Clock::duration delay_at(Clock::time_point now);
  // A message went out at `sent` (not earlier than any time recorded before).
  void record(Clock::time_point sent);

 private:
  const std::size_t max_messages_;
  const Clock::duration window_;
  std::deque<Clock::time_point> sent_;  // send times inside the last window, oldest first
};

}  // namespace quilldesk::tws

/*
 * Keeps recent send times in a deque: delay_at drops the expired ones and works out the wait.
 */
#include "tws/outbound_pacer.hpp"

namespace quilldesk::tws {

// Zero becomes 1; otherwise delay_at would call front() on an empty deque.
OutboundPacer::OutboundPacer(std::size_t max_messages, Clock::duration window)
    : max_messages_(max_messages == 0 ? 1 : max_messages), window_(window) {}

OutboundPacer::Clock::duration OutboundPacer::delay_at(Clock::time_point now) {
  while (!sent_.empty() && sent_.front() + window_ <= now) sent_.pop_front();
  if (sent_.size() < max_messages_) return Clock::duration::zero();
  // With a one-second window and the oldest send 300 ms ago, the wait is 700 ms.
  return sent_.front() + window_ - now;
}

void OutboundPacer::record(Clock::time_point sent) {
  sent_.push_back(sent);
  while (sent_.size() > max_messages_) sent_.pop_front();
}

}  // namespace quilldesk::tws

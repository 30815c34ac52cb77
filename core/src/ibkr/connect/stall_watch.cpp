#include "ibkr/connect/stall_watch.hpp"

#include <algorithm>

namespace quilldesk::ibkr {

StallWatch::Ticket StallWatch::asked(Clock::time_point at) {
  std::lock_guard lock(mutex_);
  const Ticket ticket = next_++;
  waiting_.emplace(ticket, at);
  return ticket;
}

void StallWatch::answered(Ticket ticket, Clock::time_point at) {
  std::lock_guard lock(mutex_);
  waiting_.erase(ticket);
  abandoned_.reset();
  last_answer_ = std::max(last_answer_.value_or(at), at);
}

void StallWatch::unanswered(Ticket ticket) {
  std::lock_guard lock(mutex_);
  const auto found = waiting_.find(ticket);
  if (found == waiting_.end()) return;
  const Clock::time_point asked_at = found->second;
  waiting_.erase(found);
  // Answered by way of another request's answer since: nothing owed.
  if (last_answer_ && *last_answer_ >= asked_at) return;
  abandoned_ = std::min(abandoned_.value_or(asked_at), asked_at);
}

bool StallWatch::stalled(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  const auto waited_too_long = [&](Clock::time_point asked_at) {
    // An answer to any request since this one went out shows the stream
    // flows: the wait counts from that answer.
    const Clock::time_point since = std::max(asked_at, last_answer_.value_or(asked_at));
    return now - since >= stall_after_;
  };
  if (abandoned_ && waited_too_long(*abandoned_)) return true;
  return std::ranges::any_of(waiting_,
                             [&](const auto& entry) { return waited_too_long(entry.second); });
}

}  // namespace quilldesk::ibkr

/*
 * Keeps the retry timing as a small state machine: begin and attempt_failed schedule the next
 * attempt, attempt_started counts it, and resumed returns to idle. The count outlives a resume,
 * and begin decides whether it still applies.
 */
#include "reconnect_policy.hpp"

#include <algorithm>

namespace quilldesk::tui {

std::chrono::seconds reconnect_wait(unsigned attempt) {
  // 2^5 = 32 is already past the cap: no shift can overflow.
  const unsigned doublings = std::min(attempt, 5u);
  // Attempt 3 waits 8 s; attempt 5 would wait 32 s and is cut to 30.
  return std::min(kFirstReconnectWait * (1u << doublings), kLongestReconnectWait);
}

bool retry_can_mend(const Error& error) {
  return !(error.is<LoginError>() || error.is<LiveAccountGuardError>() || error.is<ConfigError>());
}

bool reconnect_enabled(const Config& config) { return config.broker.reconnect.value_or(true); }

void Reconnect::begin(TimePoint now, std::optional<std::string> shown_account) {
  if (now - resumed_at >= kSteadySession) attempts = 0;
  phase = Phase::Waiting;
  lost_at = now;
  next_attempt_at = now + reconnect_wait(attempts);
  account = std::move(shown_account);
}

void Reconnect::attempt_started() {
  phase = Phase::Attempting;
  ++attempts;
}

void Reconnect::attempt_failed(TimePoint now) {
  phase = Phase::Waiting;
  // The failed attempt is already counted, so the first failure waits 2 s, not 1.
  next_attempt_at = now + reconnect_wait(attempts);
}

std::int64_t Reconnect::resumed(TimePoint now) {
  phase = Phase::Idle;
  resumed_at = now;
  return std::chrono::duration_cast<std::chrono::seconds>(now - lost_at).count();
}

std::int64_t Reconnect::seconds_left(TimePoint now) const {
  if (now >= next_attempt_at) return 0;
  const auto left = next_attempt_at - now;
  // Rounding up keeps the countdown from showing 0 before the attempt is due.
  return std::chrono::ceil<std::chrono::seconds>(left).count();
}

}  // namespace quilldesk::tui

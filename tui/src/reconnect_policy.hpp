// The rules of reconnecting by itself, without the App: how long to wait
// before each attempt, which failures stop the retries, and the state the
// event loop keeps between its passes (App::reconnect).
//
// A stream the trader did not end (a dropped socket, the broker closing the
// link, a stall past kStalledTooLong) is connected again after 1 s, then 2 s, 4 s … at most 30 s between
// attempts. A session that comes back and ends again before it has run
// kSteadySession goes on with the waits where they were, so a stream that
// breaks right after every connect is never tried again in a tight loop.
//
// Plain values and pure functions: the time is always passed in (the event
// loop's clock), nothing here reads a clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "config/config.hpp"

namespace quilldesk::tui {

inline constexpr std::chrono::seconds kFirstReconnectWait{1};
inline constexpr std::chrono::seconds kLongestReconnectWait{30};
inline constexpr std::chrono::seconds kSteadySession{60};
// A stream that has left its own requests unanswered (a stall) this long
// after the stall was reported is taken as ended, and reconnected like a
// dropped one: the connection is open but nothing comes through it.
inline constexpr std::chrono::seconds kStalledTooLong{30};

// The wait before attempt `attempt` (0 = the first after the stream ended):
// 1 s doubled with each attempt, at most 30 s.
std::chrono::seconds reconnect_wait(unsigned attempt);

// Whether another attempt could succeed without the trader: false for a
// failure only the trader can mend (the login, the live-account guard, the
// configuration or a missing credential); true for the network, the
// broker's answers and everything else.
bool retry_can_mend(const Error& error);

// `[broker] reconnect`, on unless set to false.
bool reconnect_enabled(const Config& config);

struct Reconnect {
  using TimePoint = std::chrono::system_clock::time_point;
  enum class Phase {
    Idle,        // nothing to do: the stream runs, or nothing is connected
    Waiting,     // the stream ended; the next attempt starts at next_attempt_at
    Attempting,  // an attempt runs on the connect thread
    Stopped,     // a failure the trader must mend: no further attempt
  };

  Phase phase = Phase::Idle;
  unsigned attempts = 0;      // started since the waits last began at 1 s
  TimePoint lost_at;          // when the stream ended
  TimePoint next_attempt_at;  // while Waiting
  TimePoint resumed_at;       // when a reconnect last succeeded (epoch: never)
  // The account the screen showed when the stream ended: the session comes
  // back with it, whatever the broker's default.
  std::optional<std::string> account;

  // Waiting or Attempting: orders wait until the session is back.
  bool active() const { return phase == Phase::Waiting || phase == Phase::Attempting; }

  // The stream ended at `now`: wait for the first attempt (the waits go on
  // where they were when the last reconnect is not yet kSteadySession old).
  void begin(TimePoint now, std::optional<std::string> shown_account);
  // An attempt starts at `now` (Waiting → Attempting).
  void attempt_started();
  // The attempt failed: wait for the next one (Attempting → Waiting).
  void attempt_failed(TimePoint now);
  // The session is back (→ Idle); the whole seconds since the stream ended.
  std::int64_t resumed(TimePoint now);
  // Whether the next attempt is due.
  bool due(TimePoint now) const { return phase == Phase::Waiting && now >= next_attempt_at; }
  // Whole seconds until the next attempt, rounded up (0 when due).
  std::int64_t seconds_left(TimePoint now) const;
};

}  // namespace quilldesk::tui

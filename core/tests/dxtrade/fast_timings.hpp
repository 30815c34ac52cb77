// The waits and time-outs of the connect sequence, shortened for the tests
// that run it against the simulator, so that a connect takes well under a
// second.
#pragma once

#include <chrono>

#include "dxtrade/connect/connect.hpp"

namespace quilldesk::testing {

inline dxtrade::ConnectTimings fast_timings() {
  using namespace std::chrono_literals;
  dxtrade::ConnectTimings timings;
  timings.stream = dxtrade::StreamTimings{.read_timeout = 200ms,
                                          .snapshot_wait = 3s,
                                          .after_accounts_wait = 300ms,
                                          .idle_timeout = 200ms};
  timings.switch_wait = 100ms;
  timings.drain_time = 300ms;
  timings.drain_read_timeout = 50ms;
  timings.settings_wait = 50ms;
  return timings;
}

}  // namespace quilldesk::testing

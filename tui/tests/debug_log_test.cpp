// The debug log's time stamps: local clock time to the millisecond before
// every line.
#include "debug_log.hpp"

#include <time.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "debug_log_text.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_files.hpp"

namespace quilldesk::tui {
namespace {

using namespace std::chrono_literals;

// Checks the stamp in two ways: debug_log_stamp gets fixed instants under a chosen TZ, and lines
// written through the log are read back with read_debug_log, which fails the test on a line
// without a stamp and returns the others stripped.
TEST(DebugLogStamp, LocalClockTimeToTheMillisecond) {
  struct Case {
    const char* name;
    const char* tz;
    std::chrono::system_clock::time_point when;
    const char* stamp;
  };
  // 2025-03-04T14:05:09Z, a winter day in New York (UTC-5).
  const std::chrono::system_clock::time_point base{1741097109s};
  // 14:05:09 plus 9h 54min 50s is 23:59:59; 1 ms before the epoch must round down into the
  // previous day, not up to 00:00:00.
  const Case cases[] = {
      {"UTC", "UTC", base + 42ms, "14:05:09.042"},
      {"New York", "America/New_York", base + 42ms, "09:05:09.042"},
      {"whole second", "UTC", base, "14:05:09.000"},
      {"last millisecond of the day", "UTC", base + 9h + 54min + 50s + 999ms, "23:59:59.999"},
      {"before 1970", "UTC", std::chrono::system_clock::time_point{-1ms}, "23:59:59.999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The C library caches the zone, so tzset has to follow a change of TZ, also after the loop.
    test_support::ScopedEnv tz("TZ", c.tz);
    ::tzset();
    EXPECT_EQ(debug_log_stamp(c.when), c.stamp);
  }
  ::tzset();
}

TEST(DebugLogStamp, EveryLineBeginsWithOne) {
  const test_support::TempDir dir("qd-debug-log");
  const auto log = dir / "debug.log";
  init_debug_log(log.string());
  debug_log_line("first");
  debug_log("second {}", 2);
  close_debug_log();
  EXPECT_EQ(testing::read_debug_log(log), "first\nsecond 2\n");
}

}  // namespace
}  // namespace quilldesk::tui

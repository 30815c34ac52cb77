// How long one pass of the event loop waits for a key.
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "run_tui.hpp"

namespace quilldesk::tui {
namespace {

using namespace std::chrono_literals;

// Any refresh_ms is an ordinary wait: a value too large for the clock must
// neither wait at once (the loop would spin) nor forever.
TEST(KeyWait, RefreshIsTheWaitUpToAnHour) {
  struct Case {
    const char* name;
    std::uint64_t refresh_ms;
    std::chrono::milliseconds want;
  };
  const std::vector<Case> cases = {
      {"the configured refresh", 250, 250ms},
      {"zero only polls", 0, 0ms},
      {"an hour", 3'600'000, 1h},
      {"beyond an hour", 3'600'001, 1h},
      {"the largest value a file can hold", std::numeric_limits<std::int64_t>::max(), 1h},
      {"beyond a signed count", std::numeric_limits<std::uint64_t>::max(), 1h},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_wait(c.refresh_ms), c.want);
  }
}

}  // namespace
}  // namespace quilldesk::tui

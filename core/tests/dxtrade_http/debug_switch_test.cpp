#include "dxtrade/http/debug_switch.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace quilldesk::dxtrade {
namespace {

// The switch is read once per process, so every case runs in a child process
// of its own, which exits with 1 when the switch was on.
TEST(DebugSwitchDeathTest, ReadOnceFromQuilldeskDebug) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::optional<std::string> first;   // QUILLDESK_DEBUG at the first call
    std::optional<std::string> second;  // ... changed before the second call
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"unset: off", std::nullopt, std::nullopt, 0},
      {"empty text: on", "", "", 1},
      {"any text: on", "0", "0", 1},
      {"set later: stays off", std::nullopt, "1", 0},
      {"unset later: stays on", "1", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          const test_support::ScopedEnv at_first("QUILLDESK_DEBUG", c.first);
          const bool first = debug_enabled();
          const test_support::ScopedEnv at_second("QUILLDESK_DEBUG", c.second);
          std::_Exit(first == debug_enabled() ? (first ? 1 : 0) : 2);
        },
        ::testing::ExitedWithCode(c.exit_code), "");
  }
}

}  // namespace
}  // namespace quilldesk::dxtrade

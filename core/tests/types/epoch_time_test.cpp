/*
 * Checks from a table that epoch_ms_to_iso() writes milliseconds since 1970 as UTC text in whole
 * seconds, and gives an empty text outside the years 0000 to 9999.
 */
#include "types/epoch_time.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace quilldesk {
namespace {

TEST(EpochMsToIso, FormatsUtcSeconds) {
  struct Case {
    const char* name;
    std::int64_t ms;
    const char* expected;
  };
  // Rounding goes down, which differs from plain integer division before 1970: -1 / 1000 is 0 and
  // would print the epoch itself, while the floor is -1, or 23:59:59 the day before. Each end of
  // the range has a pair of rows one millisecond apart.
  const std::vector<Case> cases = {
      {"epoch", 0, "1970-01-01T00:00:00Z"},
      {"milliseconds dropped, not rounded", 1700000000999, "2023-11-14T22:13:20Z"},
      {"whole second", 1700000000000, "2023-11-14T22:13:20Z"},
      {"leap day", 951782400000, "2000-02-29T00:00:00Z"},
      {"one ms before epoch floors to the earlier second", -1, "1969-12-31T23:59:59Z"},
      {"exactly one second before", -1000, "1969-12-31T23:59:59Z"},
      {"just over one second before", -1001, "1969-12-31T23:59:58Z"},
      {"one day before", -86400000, "1969-12-31T00:00:00Z"},
      {"before 1900", -2208988800001, "1899-12-31T23:59:59Z"},
      {"first representable", -62167219200000, "0000-01-01T00:00:00Z"},
      {"last representable", 253402300799999, "9999-12-31T23:59:59Z"},
      {"just before the range", -62167219200001, ""},
      {"just after the range", 253402300800000, ""},
      {"int64 min", std::numeric_limits<std::int64_t>::min(), ""},
      {"int64 max", std::numeric_limits<std::int64_t>::max(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(epoch_ms_to_iso(c.ms), c.expected);
  }
}

}  // namespace
}  // namespace quilldesk

// Times of the journal as the journal tool shows them.
//
// The journal stores broker times as UTC text ("2025-03-04T14:05:09Z",
// possibly with fractional seconds or a numeric offset) and its own
// logged_at as SQLite's "2025-03-04 14:05:09" (UTC). The tool shows them in
// the local time zone (TZ) and filters by local calendar day.
//
// Pure functions; thread-safe (localtime_r).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilldesk::journal {

// Seconds since the epoch of "YYYY-MM-DD[T| ]HH:MM:SS[.fraction][Z|+HH:MM|-HH:MM]"
// (no zone means UTC); nullopt for anything else, or an impossible date.
[[nodiscard]] std::optional<std::int64_t> parse_utc_time(std::string_view text);

// A validated "YYYY-MM-DD" (exactly that shape, a real calendar day), or
// nullopt.
[[nodiscard]] std::optional<std::string> parse_day(std::string_view text);

// Local time of an epoch second.
struct LocalTime {
  std::string iso;  // "2025-03-04T09:05:09-05:00"
  std::string day;  // "2025-03-04"
};
[[nodiscard]] LocalTime to_local(std::int64_t epoch_seconds);

}  // namespace quilldesk::journal

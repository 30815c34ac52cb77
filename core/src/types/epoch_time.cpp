#include "types/epoch_time.hpp"

#include <chrono>

#include <fmt/format.h>

namespace quilldesk {

namespace {

using namespace std::chrono;

// First and one past the last millisecond of years 0000 to 9999.
constexpr std::int64_t kFirstMs =
    sys_days{year{0} / January / 1}.time_since_epoch() / milliseconds{1};
constexpr std::int64_t kEndMs =
    sys_days{year{10000} / January / 1}.time_since_epoch() / milliseconds{1};

}  // namespace

std::string epoch_ms_to_iso(std::int64_t epoch_ms) {
  if (epoch_ms < kFirstMs || epoch_ms >= kEndMs) return {};
  const sys_time<milliseconds> instant{milliseconds{epoch_ms}};
  // floor, not duration_cast: before 1970 the earlier day and second are wanted.
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{floor<seconds>(instant) - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

}  // namespace quilldesk

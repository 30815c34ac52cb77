#include "types/epoch_time.hpp"

#include <chrono>
#include <cstddef>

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
  // Written digit by digit: a day's order list asks for tens of thousands.
  std::string text = "0000-00-00T00:00:00Z";
  const auto put = [&text](std::size_t end, long long value) {
    for (std::size_t at = end; value > 0; value /= 10)
      text[--at] = static_cast<char>('0' + value % 10);
  };
  put(4, static_cast<int>(date.year()));
  put(7, static_cast<unsigned>(date.month()));
  put(10, static_cast<unsigned>(date.day()));
  put(13, clock.hours().count());
  put(16, clock.minutes().count());
  put(19, clock.seconds().count());
  return text;
}

}  // namespace quilldesk

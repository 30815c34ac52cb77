/*
 * Turns a moment into the epoch-millisecond span from New York midnight to that moment, with the
 * clock read only in the thin wrapper at the end.
 */
#include "trading/order_range.hpp"

#include <date/tz.h>

namespace quilldesk {

std::pair<std::int64_t, std::int64_t> order_range_ending_at(
    std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const std::int64_t to = duration_cast<milliseconds>(now.time_since_epoch()).count();
  constexpr std::int64_t kFallbackSpanMs = 64'800'000;  // 18 hours
  try {
    const auto* zone = date::locate_zone("America/New_York");
    const auto local_now = zone->to_local(now);
    // The floor is taken on local time because at 02:00 UTC New York is still on the previous
    // date.
    const auto local_midnight = date::floor<date::days>(local_now);
    const auto info = zone->get_info(local_midnight);
    // A skipped or repeated midnight has no single instant to convert, so to = 100,000,000 gives
    // from = 35,200,000.
    if (info.result != date::local_info::unique) return {to - kFallbackSpanMs, to};
    const auto midnight = zone->to_sys(local_midnight);
    return {duration_cast<milliseconds>(midnight.time_since_epoch()).count(), to};
  } catch (const std::exception&) {
    // No time-zone database: fall back to the fixed span rather than fail.
    return {to - kFallbackSpanMs, to};
  }
}

std::pair<std::int64_t, std::int64_t> today_order_range_ms() {
  return order_range_ending_at(std::chrono::system_clock::now());
}

}  // namespace quilldesk

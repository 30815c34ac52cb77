// Today's trading-day range for order history requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>

namespace quilldesk {

// (from, to) in epoch ms: to = now; from = 00:00 of today's date in
// America/New_York (daylight saving included). When that local midnight is
// not exactly one instant, from = to - 18 h.
std::pair<std::int64_t, std::int64_t> today_order_range_ms();
std::pair<std::int64_t, std::int64_t> order_range_ending_at(
    std::chrono::system_clock::time_point now);

}  // namespace quilldesk

// The recent last prices of each quoted symbol, one sample per second, for
// the quote line's sparkline (sparkline.hpp).
//
// A symbol's series starts with its first quote of the session that carries
// a last price: nothing is asked of the broker. A second without a new price
// keeps the previous one (the price did not move); a later price in the
// same second replaces the earlier. At most kHistorySeconds seconds are kept
// per symbol, the oldest dropped first.
//
// Event-loop thread only; it reads no clock (the caller passes the loop's
// time).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quilldesk::tui {

inline constexpr std::size_t kHistorySeconds = 180;

class PriceHistory {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // `last` at `now`; a price that is not a finite number, or a time before
  // the symbol's newest sample, is not recorded.
  void record(const std::string& symbol, double last, TimePoint now);

  // The symbol's price at the end of each of `count` buckets of
  // `bucket_seconds` seconds, oldest first, the last bucket ending at the
  // second of `now`; absent for a bucket before the first sample.
  std::vector<std::optional<double>> buckets(const std::string& symbol, TimePoint now,
                                             std::size_t count,
                                             std::size_t bucket_seconds) const;

  void clear() { series_.clear(); }

 private:
  struct Sample {
    std::int64_t second;
    double price;
  };
  std::unordered_map<std::string, std::deque<Sample>> series_;
};

}  // namespace quilldesk::tui

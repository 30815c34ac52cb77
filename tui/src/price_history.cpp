#include "price_history.hpp"

#include <cmath>

namespace quilldesk::tui {

namespace {

std::int64_t second_of(PriceHistory::TimePoint at) {
  return std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
}

}  // namespace

void PriceHistory::record(const std::string& symbol, double last, TimePoint now) {
  if (!std::isfinite(last)) return;
  const std::int64_t second = second_of(now);
  std::deque<Sample>& samples = series_[symbol];
  if (!samples.empty()) {
    if (second < samples.back().second) return;
    if (second == samples.back().second) {
      samples.back().price = last;
      return;
    }
  }
  samples.push_back({second, last});
  // Seconds between samples hold the earlier price, so a sample older than
  // the window is needed only while the next one is inside it too.
  const std::int64_t oldest = second - static_cast<std::int64_t>(kHistorySeconds) + 1;
  while (samples.size() > 1 && samples[1].second <= oldest) samples.pop_front();
}

std::vector<std::optional<double>> PriceHistory::buckets(const std::string& symbol, TimePoint now,
                                                         std::size_t count,
                                                         std::size_t bucket_seconds) const {
  std::vector<std::optional<double>> out(count);
  const auto found = series_.find(symbol);
  if (found == series_.end() || bucket_seconds == 0) return out;
  const std::deque<Sample>& samples = found->second;
  const std::int64_t newest = second_of(now);
  const auto step = static_cast<std::int64_t>(bucket_seconds);
  // Walk the buckets oldest first and the samples with them.
  std::size_t next = 0;
  std::optional<double> price;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t end = newest - static_cast<std::int64_t>(count - 1 - i) * step;
    while (next < samples.size() && samples[next].second <= end) price = samples[next++].price;
    out[i] = price;
  }
  return out;
}

}  // namespace quilldesk::tui

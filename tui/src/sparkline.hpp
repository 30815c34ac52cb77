// A sparkline: prices as the block characters ▁▂▃▄▅▆▇█, scaled by the
// lowest and highest price shown (the lowest ▁, the highest █, the rest
// rounded to the nearest of the eight), one character per price. A price that is
// absent (before the first quote) is a blank; when every price shown is the
// same the line is flat at ▄. The same glyphs with or without colour.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quilldesk::tui {

// At most this many cells on the quote line.
inline constexpr std::size_t kSparklineCells = 30;
// Seconds of price each cell stands for: 30 cells show the last three
// minutes (kHistorySeconds).
inline constexpr std::size_t kSparklineBucketSeconds = 6;

std::string sparkline(std::span<const std::optional<double>> prices);

}  // namespace quilldesk::tui

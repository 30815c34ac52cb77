// Epoch milliseconds as UTC text.
//
// epoch_ms_to_iso(ms) gives "%Y-%m-%dT%H:%M:%SZ": seconds precision, the
// milliseconds dropped by flooring to the earlier second (so -1 is
// "1969-12-31T23:59:59Z"), a literal "Z". Negative values are dates before
// 1970. The calendar range is the one the fixed four-digit year can spell,
// 0000-01-01T00:00:00Z to 9999-12-31T23:59:59Z; a value outside it gives
// the empty text.
// Pure function; thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace quilldesk {

[[nodiscard]] std::string epoch_ms_to_iso(std::int64_t epoch_ms);

}  // namespace quilldesk

// Number and text formatting shared by diagnostics and screens.
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quilldesk {

// Fixed point with exactly `decimals` decimals ("{:.2}" in our templates).
// NaN prints "NaN", infinities "inf" / "-inf".
std::string format_fixed(double value, int decimals);

// At most `max_code_points` code points of `text` ("{:.500}" in our templates);
// never cuts inside a UTF-8 sequence. Invalid bytes count as one code point each.
std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points);

// Bounds on the texts a broker sends, applied where each record field is
// decoded (the JSON field tables, the TWS field reader), so that no server
// text, however long, costs more than a line's worth of memory and drawing
// for as long as its record is kept. A message is bounded on its own by the
// message limit of its transport.
inline constexpr std::size_t kIdTextBytes = 64;       // symbols, ids, codes, accounts, short words
inline constexpr std::size_t kProseTextBytes = 1024;  // statuses, reasons, descriptions
// No bound: for a text that is not a record field and must reach its reader
// whole (a list split up afterwards, a setting or route sent back as it came).
inline constexpr std::size_t kWholeText = static_cast<std::size_t>(-1);
// Ends a text that was cut.
inline constexpr std::string_view kCutMark = "\u2026";  // …

// bounded_text gives a text of at most `max_bytes` bytes as it is. A longer
// one becomes its longest prefix that ends on a UTF-8 boundary (never inside
// a sequence) and leaves room for kCutMark, followed by the mark: at most
// `max_bytes` bytes, and only those are copied. `max_bytes` is at least
// kCutMark.size(). bound_text does the same in place, in a buffer of the cut
// text's own size (the long one freed); inline, since every text field of
// every record read passes here.
std::string bounded_text(std::string_view text, std::size_t max_bytes);
inline void bound_text(std::string& text, std::size_t max_bytes) {
  if (text.size() > max_bytes) text = bounded_text(text, max_bytes);
}

}  // namespace quilldesk

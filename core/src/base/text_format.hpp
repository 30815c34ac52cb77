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

}  // namespace quilldesk

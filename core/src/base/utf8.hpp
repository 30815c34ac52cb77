// UTF-8 validation, the one rule for every text the project accepts as UTF-8
// (the configuration file and its values, the simulator's request log).
// Pure function; thread-safe.
#pragma once

#include <string_view>

namespace quilldesk {

// True when `bytes` is well-formed UTF-8: every sequence complete, in its
// shortest form (no overlongs), no UTF-16 surrogate (U+D800..U+DFFF) and
// nothing above U+10FFFF. The empty text is valid.
bool is_valid_utf8(std::string_view bytes);

}  // namespace quilldesk

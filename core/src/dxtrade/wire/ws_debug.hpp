// Internal to the wire layer: its diagnostic switch and line writer.
//
// ws_debug_on() reads QUILLDESK_DEBUG once, on first use, for the whole
// wire module and keeps the answer for the life of the process.
// Thread-safe.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/diagnostics.hpp"
#include "types/records.hpp"

namespace quilldesk::dxtrade::detail {

[[nodiscard]] bool ws_debug_on();

template <typename... Args>
void ws_line(fmt::format_string<Args...> format, Args&&... args) {
  diag_line(fmt::format(format, std::forward<Args>(args)...));
}

// Compact JSON for a diagnostic line; never throws on odd text.
[[nodiscard]] std::string compact_json(const Json& value);

}  // namespace quilldesk::dxtrade::detail

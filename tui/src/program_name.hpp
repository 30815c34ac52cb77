// Identity of the program as printed by --version and the status line.
#pragma once

#include <string_view>

#include "base/version.hpp"

namespace quilldesk::tui {

inline constexpr std::string_view kProgramName = "quilldesk-tui";
inline constexpr std::string_view kDescription = "Quillmark Trader TUI";

}  // namespace quilldesk::tui

// Identity of the program as printed by --version and the status line.
#pragma once

#include <string_view>

namespace quilldesk::tui {

inline constexpr std::string_view kProgramName = "quilldesk-tui";
inline constexpr std::string_view kVersionText = "0.9.137 (4d7e0b2a)";
inline constexpr std::string_view kDescription = "Quillmark Trader TUI";

}  // namespace quilldesk::tui

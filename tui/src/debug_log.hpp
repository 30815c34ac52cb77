// The program's optional debug log: one process-wide file, appended, one
// short line per write, no time stamps. Control characters in a line are
// escaped (escape_controls), so a line break in quoted server text cannot
// split a line.
//
// Thread-safe: every write takes the log's lock for one line. Writes that
// fail are ignored; with no log open, writes do nothing.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quilldesk::tui {

// Expands a leading "~/" with $HOME (or "." when unset).
std::string expand_home(std::string_view path);

// Opens `path` (after expand_home) for appending, creating missing parent
// directories and the file (0666 less the umask). On any failure it returns
// silently and the previous log stays in place; otherwise the new file
// replaces it. An empty path opens nothing.
void init_debug_log(std::string_view path);

// Appends `line` and a line break when a log is open.
void debug_log_line(std::string_view line);

template <typename... Args>
void debug_log(fmt::format_string<Args...> format, Args&&... args) {
  debug_log_line(fmt::format(format, std::forward<Args>(args)...));
}

// The descriptor of the open log, or -1. For redirecting the core's
// diagnostic lines while the terminal is taken over.
int debug_log_fd();

// Closes the log (tests).
void close_debug_log();

}  // namespace quilldesk::tui

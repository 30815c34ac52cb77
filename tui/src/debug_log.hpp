// The program's optional debug log: one process-wide file, appended, one
// short line per write, each after the local time it was written
// ("14:05:09.042 connected to dxtrade"). Control characters in a line are
// escaped (escape_controls), so a line break in quoted server text cannot
// split a line.
//
// Thread-safe: every write takes the log's lock for one line. Writes that
// fail are ignored; with no log open, writes do nothing.
#pragma once

#include <chrono>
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

// `when` in local time as HH:MM:SS.mmm, the stamp before each line.
std::string debug_log_stamp(std::chrono::system_clock::time_point when);

// Appends the time stamp, a space, `line` and a line break when a log is
// open.
void debug_log_line(std::string_view line);

template <typename... Args>
void debug_log(fmt::format_string<Args...> format, Args&&... args) {
  debug_log_line(fmt::format(format, std::forward<Args>(args)...));
}

// While the program owns the terminal, lines the core writes to standard
// error would scribble over the screen. From this call until
// stop_stderr_following_debug_log, standard error (descriptor 2) is pointed
// at the open log, or at /dev/null while none is open, and follows every log
// init_debug_log opens later (a path saved in the configuration editor).
// Restoring the original standard error is the caller's: keep a duplicate.
void make_stderr_follow_debug_log();
void stop_stderr_following_debug_log();

// Closes the log (tests).
void close_debug_log();

}  // namespace quilldesk::tui

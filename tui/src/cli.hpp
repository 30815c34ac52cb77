// Command line of quilldesk-tui.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilldesk::tui {

struct Cli {
  std::optional<std::string> config;     // -c, --config CONFIG
  std::optional<std::string> debug_log;  // --debug-log DEBUG_LOG
  std::optional<std::string> record;     // --record FILE
  std::optional<std::string> replay;     // --replay FILE
  double speed = 1.0;                    // --speed N (with --replay; 0: as fast as possible)
};

// Either the parsed options, or the exit status and the text to print
// (help/version on standard output with status 0, usage errors on standard
// error with status 2).
struct CliExit {
  int status = 0;
  std::string output;
};

struct CliOutcome {
  std::optional<Cli> cli;
  CliExit exit;
};

CliOutcome parse_cli(const std::vector<std::string>& args);

// `message` as lines for standard error, each beginning "quilldesk-tui: " and
// ending in a line break ("quilldesk-tui: config error: Config file not
// found: ..."), so that a script's log says which program complained.
std::string error_line(std::string_view message);

}  // namespace quilldesk::tui

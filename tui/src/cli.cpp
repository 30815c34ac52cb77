/*
 * Turns the argument list into either a filled Cli or an exit status with its text, using CLI11.
 * Nothing is printed here; the caller gets the text in the outcome. A separate helper prefixes
 * error messages with the program's name, line by line.
 */
#include "cli.hpp"

#include <cmath>
#include <exception>
#include <sstream>

#include <CLI/CLI.hpp>

#include "program_name.hpp"

namespace quilldesk::tui {

CliOutcome parse_cli(const std::vector<std::string>& args) {
  CLI::App app{std::string(kDescription), std::string(kProgramName)};
  Cli cli;
  std::string config;
  std::string debug_log;
  auto* config_opt =
      app.add_option("-c,--config", config, "Path to config file")->option_text("CONFIG");
  auto* log_opt = app.add_option("--debug-log", debug_log,
                                 "Write debug logs to this file (overrides config tui.debug_log)")
                      ->option_text("DEBUG_LOG");
  std::string record;
  std::string replay;
  auto* record_opt =
      app.add_option("--record", record, "Record the session to this file (JSON lines)")
          ->option_text("FILE");
  auto* replay_opt =
      app.add_option("--replay", replay, "Replay a recorded session, with no broker")
          ->option_text("FILE");
  auto* speed_opt = app.add_option("--speed", cli.speed,
                                   "Replay speed: 1 as recorded, N times faster, 0 at once")
                        ->option_text("N")
                        ->check(CLI::Validator(
                            [](std::string& text) -> std::string {
                              // A NaN or infinite pace has no time to wait for.
                              double value = 0;
                              // stod throws for text without a number and for one outside double's
                              // range, so "abc" and "1e999" both end in the catch. "nan" and "inf"
                              // do convert and are refused by isfinite below.
                              try {
                                value = std::stod(text);
                              } catch (const std::exception&) {
                                return "not a number: " + text;
                              }
                              return std::isfinite(value) && value >= 0
                                         ? std::string()
                                         : "must be a number from 0 up: " + text;
                            },
                            "N"));
  // A replay shows the session with the configuration it was recorded with.
  record_opt->excludes(replay_opt);
  config_opt->excludes(replay_opt);
  speed_opt->needs(replay_opt);
  app.set_version_flag("-V,--version",
                       std::string(kProgramName) + " " + std::string(version_text()));

  // CLI11's vector overload takes the arguments last first. Reversing puts the program name at the
  // back, where pop_back drops it: {"prog", "--speed", "2"} becomes {"2", "--speed"}.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!reversed.empty()) reversed.pop_back();  // program name
  try {
    app.parse(reversed);
  } catch (const CLI::Success& e) {
    // Help and version requests arrive as Success, which derives from ParseError, so this handler
    // must come first or they would be reported as usage errors. The string streams catch what
    // exit() would otherwise print.
    std::ostringstream out, err;
    app.exit(e, out, err);
    return {std::nullopt, {0, out.str()}};
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    app.exit(e, out, err);
    return {std::nullopt, {2, err.str()}};
  }
  // Copied only when the option was given, so an omitted one stays absent rather than becoming an
  // empty string.
  if (config_opt->count() > 0) cli.config = config;
  if (log_opt->count() > 0) cli.debug_log = debug_log;
  if (record_opt->count() > 0) cli.record = record;
  if (replay_opt->count() > 0) cli.replay = replay;
  return {cli, {}};
}

std::string error_line(std::string_view message) {
  std::string out;
  // Blank lines are dropped: "a\n\nb" gives two prefixed lines, and an empty message gives an
  // empty string.
  while (!message.empty()) {
    const std::size_t end = message.find('\n');
    const std::string_view line = message.substr(0, end);
    if (!line.empty()) {
      out += kProgramName;
      out += ": ";
      out += line;
      out += '\n';
    }
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace quilldesk::tui

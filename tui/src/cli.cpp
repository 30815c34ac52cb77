#include "cli.hpp"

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
  app.set_version_flag("-V,--version",
                       std::string(kProgramName) + " " + std::string(version_text()));

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  if (!reversed.empty()) reversed.pop_back();  // program name
  try {
    app.parse(reversed);
  } catch (const CLI::Success& e) {
    std::ostringstream out, err;
    app.exit(e, out, err);
    return {std::nullopt, {0, out.str()}};
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    app.exit(e, out, err);
    return {std::nullopt, {2, err.str()}};
  }
  if (config_opt->count() > 0) cli.config = config;
  if (log_opt->count() > 0) cli.debug_log = debug_log;
  return {cli, {}};
}

std::string error_line(std::string_view message) {
  std::string out;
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

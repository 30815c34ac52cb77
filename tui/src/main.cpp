// quilldesk-tui entry point.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.hpp"

int main(int argc, char** argv) {
  using namespace quilldesk::tui;
  const std::vector<std::string> args(argv, argv + argc);
  const CliOutcome outcome = parse_cli(args);
  if (!outcome.cli) {
    std::fputs(outcome.exit.output.c_str(), outcome.exit.status == 0 ? stdout : stderr);
    return outcome.exit.status;
  }
  return 0;
}

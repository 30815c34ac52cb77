// quilldesk-journal: reads the terminal's order journal back.
#include <cstdio>
#include <string>
#include <vector>

#include "journal_cli.hpp"

// The program name stays in the arguments as the first element. If stdout cannot be flushed, the
// exit status is 1 whatever the command returned.
int main(int argc, char** argv) {
  const auto result =
      quilldesk::journal::run_journal_cli(std::vector<std::string>(argv, argv + argc));
  std::fwrite(result.out.data(), 1, result.out.size(), stdout);
  std::fwrite(result.err.data(), 1, result.err.size(), stderr);
  return std::fflush(stdout) == 0 ? result.status : 1;
}

// Command line of quilldesk-journal: `export` and `summary` over the order
// journal (the terminal's orders.db unless --db names another file).
//
// Exit statuses: 0 success (also --help, --version); 1 a missing or foreign
// journal file or a bad date, with one line "quilldesk-journal: {error}" on
// standard error; 2 a bad command line, with the parser's message.
//
// Thread-safety: run_journal_cli reads the environment (HOME, TZ) and is
// otherwise self-contained.
#pragma once

#include <string>
#include <vector>

namespace quilldesk::journal {

struct JournalCliResult {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// `args` includes the program name first.
[[nodiscard]] JournalCliResult run_journal_cli(const std::vector<std::string>& args);

}  // namespace quilldesk::journal

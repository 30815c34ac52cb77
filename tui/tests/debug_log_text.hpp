// Reading a debug log back in tests: every line must begin with its time
// stamp ("HH:MM:SS.mmm "); the text comes back without the stamps, so
// expectations are about what was logged.
#pragma once

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_files.hpp"

namespace quilldesk::testing {

inline std::string read_debug_log(const std::filesystem::path& path) {
  static const std::regex stamp(R"(^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3} )");
  std::istringstream in(test_support::read_file(path));
  std::string text;
  for (std::string line; std::getline(in, line);) {
    std::smatch found;
    if (!std::regex_search(line, found, stamp)) {
      ADD_FAILURE() << "debug log line without a time stamp: " << line;
      text += line + "\n";
      continue;
    }
    text += line.substr(found.length()) + "\n";
  }
  return text;
}

}  // namespace quilldesk::testing

// IoError: how a terminal operation failed.
//
// `operation` names what was attempted ("write to terminal"), `code` is the
// operating system's error. Plain value; safe to copy between threads.
#pragma once

#include <string>
#include <system_error>

namespace term {

struct IoError {
  std::string operation{};
  std::error_code code{};

  // "<operation>: <system message>"
  std::string message() const { return operation + ": " + code.message(); }

  // From the current errno.
  static IoError from_errno(std::string operation);
};

}  // namespace term

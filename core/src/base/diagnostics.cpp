/*
 * Writes text to standard error as one escaped, newline-terminated line; diag_line never consults
 * the environment switch itself, so callers test it first.
 */
#include "base/diagnostics.hpp"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "base/debug_form.hpp"

namespace quilldesk {

bool debug_switch_from_environment() { return std::getenv("QUILLDESK_DEBUG") != nullptr; }

void diag_line(std::string_view line) {
  std::string buffer = escape_controls(line);
  buffer.push_back('\n');
  const char* data = buffer.data();
  std::size_t left = buffer.size();
  // A short write resumes at the first unwritten byte.
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n <= 0) return;  // diagnostics are best effort
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace quilldesk

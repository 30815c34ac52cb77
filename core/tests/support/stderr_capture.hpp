// capture_stderr(run): everything written to file descriptor 2 while `run`
// executes, for tests of the diagnostic lines. The output goes to a temporary
// file rather than a pipe so that a long output cannot block the writer.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quilldesk::test_support {

template <typename F>
std::string capture_stderr(F&& run) {
  std::FILE* sink = std::tmpfile();
  if (sink == nullptr) std::abort();
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(::fileno(sink), STDERR_FILENO);
  run();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string out;
  std::rewind(sink);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0) out.append(buffer, n);
  std::fclose(sink);
  return out;
}

}  // namespace quilldesk::test_support

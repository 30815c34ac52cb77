// Capturing standard error (file descriptor 2), for tests of the diagnostic
// lines the code writes there.
//
// The output goes to a temporary file rather than a pipe, so a long output
// cannot block the writer. StderrCapture redirects from construction until
// text() or the end of its scope, whichever comes first; the original
// descriptor 2 is always put back. Process-wide, like descriptor 2 itself:
// one capture at a time.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace quilldesk::test_support {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the redirection and returns everything written to descriptor 2
  // since construction; "" on a second call.
  std::string text();

 private:
  void restore();

  std::FILE* sink_ = nullptr;
  int saved_ = -1;
};

// Everything written to descriptor 2 while `run` executes.
std::string capture_stderr(const std::function<void()>& run);

}  // namespace quilldesk::test_support

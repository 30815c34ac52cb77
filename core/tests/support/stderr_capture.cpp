/*
 * Descriptor 2 itself is pointed at an unnamed temporary file, so stdio output and raw writes land
 * in one sink.
 */
#include "support/stderr_capture.hpp"

#include <unistd.h>

#include <cstdlib>

namespace quilldesk::test_support {

StderrCapture::StderrCapture() {
  sink_ = std::tmpfile();
  if (sink_ == nullptr) std::abort();  // a test that cannot capture must not pass
  // Text from before the capture goes to the old target, not the sink.
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(::fileno(sink_), STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  restore();
  if (sink_ != nullptr) std::fclose(sink_);
}

void StderrCapture::restore() {
  // saved_ is -1 once restored, so the destructor's call after text() does nothing.
  if (saved_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
}

std::string StderrCapture::text() {
  restore();
  if (sink_ == nullptr) return {};
  std::string out;
  std::rewind(sink_);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, sink_)) > 0) out.append(buffer, n);
  std::fclose(sink_);
  sink_ = nullptr;
  return out;
}

std::string capture_stderr(const std::function<void()>& run) {
  StderrCapture capture;
  run();
  return capture.text();
}

}  // namespace quilldesk::test_support

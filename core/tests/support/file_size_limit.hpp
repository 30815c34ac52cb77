// FileSizeLimit: for its scope, no file this process writes may grow past
// `bytes` (RLIMIT_FSIZE), and a write that would fails with EFBIG instead
// of raising SIGXFSZ: a real file that fills up mid-write, as on a full
// disk. Process-wide; the tests that use it run one at a time.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace quilldesk::test_support {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t old_handler_{};
};

}  // namespace quilldesk::test_support

/*
 * Waits with poll until the input or an optional second descriptor is readable, or until the
 * timeout passes, when neither flag is set.
 */
#include "term/input_poll.hpp"

#include <cerrno>
#include <climits>

#include <poll.h>

namespace term {

std::expected<Readiness, IoError> wait_readable(int input_fd, int extra_fd,
                                                std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{input_fd, POLLIN, 0}, {extra_fd, POLLIN, 0}};
  // A negative second descriptor means there is none.
  const nfds_t count = extra_fd >= 0 ? 2 : 1;
  // poll takes an int: any negative timeout waits forever, and longer ones are capped.
  const int wait_ms = timeout.count() < 0         ? -1
                      : timeout.count() > INT_MAX ? INT_MAX
                                                  : static_cast<int>(timeout.count());
  const int n = ::poll(fds, count, wait_ms);
  Readiness readiness;
  if (n < 0) {
    if (errno == EINTR) {
      readiness.interrupted = true;
      return readiness;
    }
    return std::unexpected(IoError::from_errno("poll terminal input"));
  }
  // Hang-ups and errors count as ready so that the caller's next read reports them.
  constexpr short kReady = POLLIN | POLLHUP | POLLERR | POLLNVAL;
  readiness.input = (fds[0].revents & kReady) != 0;
  readiness.extra = count == 2 && (fds[1].revents & kReady) != 0;
  return readiness;
}

}  // namespace term

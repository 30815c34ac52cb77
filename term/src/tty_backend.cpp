#include "term/tty_backend.hpp"

#include <atomic>
#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace term {
namespace {

constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// The session in force, readable from a signal handler: the globals below are
// written only by the enter() that moved `g_state` from Idle to Claimed, and
// published by its store of Entered.
enum SessionState : int { kIdle, kClaimed, kEntered };
std::atomic<int> g_state{kIdle};
static_assert(std::atomic<int>::is_always_lock_free, "needed inside signal handlers");
termios g_saved{};
int g_input_fd = -1;
int g_output_fd = -1;

// Only async-signal-safe calls: write and poll. Returns 0 or an errno value.
int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

// Takes the session (so nothing restores twice) and restores it. Returns 0 or
// an errno value; -1 when there was no session.
int restore_session() noexcept {
  int expected = kEntered;
  if (!g_state.compare_exchange_strong(expected, kIdle)) return -1;
  const int saved_errno = errno;
  int result = write_all(g_output_fd, kLeaveSequence, sizeof kLeaveSequence - 1);
  if (::tcsetattr(g_input_fd, TCSANOW, &g_saved) != 0 && result == 0) result = errno;
  errno = saved_errno;
  return result;
}

}  // namespace

void restore_terminal() noexcept { restore_session(); }

std::expected<TtyBackend, IoError> TtyBackend::open(int input_fd, int output_fd) {
  if (!::isatty(input_fd)) return std::unexpected(IoError::from_errno("open terminal input"));
  if (!::isatty(output_fd)) return std::unexpected(IoError::from_errno("open terminal output"));
  return TtyBackend(input_fd, output_fd);
}

TtyBackend::TtyBackend(TtyBackend&& other) noexcept
    : input_fd_(other.input_fd_), output_fd_(other.output_fd_), owns_session_(other.owns_session_) {
  other.owns_session_ = false;
}

TtyBackend::~TtyBackend() {
  // A destructor has no one to report a failure to; the terminal is as
  // restored as it can be either way.
  if (owns_session_) static_cast<void>(leave());
}

bool TtyBackend::entered() const { return owns_session_ && g_state.load() == kEntered; }

std::expected<void, IoError> TtyBackend::enter() {
  termios saved{};
  if (::tcgetattr(input_fd_, &saved) != 0) {
    return std::unexpected(IoError::from_errno("read terminal settings"));
  }
  int idle = kIdle;
  if (!g_state.compare_exchange_strong(idle, kClaimed)) {
    return std::unexpected(
        IoError{"enter terminal", std::make_error_code(std::errc::device_or_resource_busy)});
  }
  g_saved = saved;
  g_input_fd = input_fd_;
  g_output_fd = output_fd_;
  // Published before raw mode is set, so a signal arriving from here on
  // already finds the settings to restore.
  g_state.store(kEntered);
  termios raw = saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(input_fd_, TCSAFLUSH, &raw) != 0) {
    const IoError error = IoError::from_errno("set raw mode");
    int entered = kEntered;
    g_state.compare_exchange_strong(entered, kIdle);
    return std::unexpected(error);
  }
  owns_session_ = true;
  if (const int error = write_all(output_fd_, kEnterSequence, sizeof kEnterSequence - 1);
      error != 0) {
    restore_session();
    owns_session_ = false;
    return std::unexpected(
        IoError{"write to terminal", std::error_code(error, std::system_category())});
  }
  return {};
}

std::expected<void, IoError> TtyBackend::leave() {
  if (!owns_session_) return {};
  owns_session_ = false;
  const int error = restore_session();
  if (error > 0) {
    return std::unexpected(
        IoError{"restore terminal", std::error_code(error, std::system_category())});
  }
  return {};
}

std::expected<Size, IoError> TtyBackend::size() const {
  winsize ws{};
  if (::ioctl(output_fd_, TIOCGWINSZ, &ws) != 0 && ::ioctl(input_fd_, TIOCGWINSZ, &ws) != 0) {
    return std::unexpected(IoError::from_errno("read terminal size"));
  }
  return Size{ws.ws_col, ws.ws_row};
}

std::expected<void, IoError> TtyBackend::write(std::string_view bytes) {
  if (const int error = write_all(output_fd_, bytes.data(), bytes.size()); error != 0) {
    return std::unexpected(
        IoError{"write to terminal", std::error_code(error, std::system_category())});
  }
  return {};
}

}  // namespace term

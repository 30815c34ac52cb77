#include "debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "base/debug_form.hpp"

namespace quilldesk::tui {

namespace {

struct DebugLog {
  std::mutex mutex;
  // Guarded by mutex.
  int fd = -1;
  bool stderr_follows = false;
};

// Points standard error at `fd`, or at /dev/null when it is negative.
// Called with the log's lock held, so stderr and the log change together.
void point_stderr_at(int fd) {
  if (fd >= 0) {
    ::dup2(fd, STDERR_FILENO);
    return;
  }
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  ::dup2(null_fd, STDERR_FILENO);
  ::close(null_fd);
}

DebugLog& debug_log_file() {
  static DebugLog log;
  return log;
}

}  // namespace

std::string expand_home(std::string_view path) {
  if (!path.starts_with("~/")) return std::string(path);
  const char* home = std::getenv("HOME");
  return fmt::format("{}/{}", home ? home : ".", path.substr(2));
}

void init_debug_log(std::string_view path) {
  if (path.empty()) return;
  const std::filesystem::path file = expand_home(path);
  std::error_code ignored;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  auto& log = debug_log_file();
  std::lock_guard lock(log.mutex);
  if (log.fd >= 0) ::close(log.fd);
  log.fd = fd;
  if (log.stderr_follows) point_stderr_at(fd);
}

std::string debug_log_stamp(std::chrono::system_clock::time_point when) {
  const auto second = std::chrono::floor<std::chrono::seconds>(when);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when - second).count();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(second);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return fmt::format("{:02}:{:02}:{:02}.{:03}", local.tm_hour, local.tm_min, local.tm_sec, millis);
}

void debug_log_line(std::string_view line) {
  const std::string stamp = debug_log_stamp(std::chrono::system_clock::now());
  auto& log = debug_log_file();
  std::lock_guard lock(log.mutex);
  if (log.fd < 0) return;
  // Lines quote server texts (error bodies, symbols): one line stays one line.
  std::string buffer = stamp + " " + escape_controls(line);
  buffer.push_back('\n');
  [[maybe_unused]] auto n = ::write(log.fd, buffer.data(), buffer.size());
}

void make_stderr_follow_debug_log() {
  auto& log = debug_log_file();
  std::lock_guard lock(log.mutex);
  log.stderr_follows = true;
  point_stderr_at(log.fd);
}

void stop_stderr_following_debug_log() {
  auto& log = debug_log_file();
  std::lock_guard lock(log.mutex);
  log.stderr_follows = false;
}

void close_debug_log() {
  auto& log = debug_log_file();
  std::lock_guard lock(log.mutex);
  if (log.fd >= 0) ::close(log.fd);
  log.fd = -1;
}

}  // namespace quilldesk::tui

/*
 * Writes client messages to a file, one JSON object per line, numbered from 1. Until open() has
 * succeeded, write() returns at once and uses up no number, so callers need not ask whether
 * logging is on.
 */
#include "request_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "requests.hpp"

namespace quilldesk::twssim {

RequestLog::~RequestLog() {
  if (file_) std::fclose(file_);
}

std::expected<void, std::string> RequestLog::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(
        fmt::format("cannot open request log {}: {}", path, std::strerror(errno)));
  }
  file_ = ::fdopen(fd, "w");
  // A failed fdopen leaves the descriptor open, so it is closed here; after success file_ owns it
  // and the destructor closes both.
  if (!file_) {
    ::close(fd);
    return std::unexpected(fmt::format("cannot open request log {}", path));
  }
  return {};
}

void RequestLog::write(std::uint64_t conn, std::optional<int> client_id, int msg_id,
                       const Fields& fields) {
  if (!file_) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  nlohmann::json line{
      {"seq", ++seq_},
      {"timeUs", std::chrono::duration_cast<std::chrono::microseconds>(now).count()},
      {"conn", conn},
      {"clientId", client_id ? nlohmann::json(*client_id) : nlohmann::json(nullptr)},
      {"msgId", msg_id},
      {"name", request_name(msg_id)},
      {"fields", fields},
  };
  // The default error handler would throw on bytes that are not UTF-8, and a client may send such
  // bytes.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fputs(text.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace quilldesk::twssim

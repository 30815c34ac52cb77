#include "config/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "base/write_all.hpp"

namespace quilldesk::config {

namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

// The file a write through `path` would reach: links are followed so that a
// dotfile managed as a link is updated rather than replaced by a plain file.
fs::path resolve_links(fs::path path) {
  constexpr int kMaxHops = 40;  // the kernel's own limit (ELOOP)
  for (int hop = 0; hop < kMaxHops; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) break;
    fs::path link = fs::read_symlink(path, ec);
    if (ec) break;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return path;
}

std::uint64_t random_suffix() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine();
}

// Makes the rename itself durable. Failing here cannot be reported usefully:
// the new file is already in place and readable.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<void, std::error_code> replace_file_atomically(const fs::path& path,
                                                             std::string_view contents) {
  const fs::path target = resolve_links(path);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";

  std::optional<mode_t> old_mode;
  if (struct stat st{}; ::stat(target.c_str(), &st) == 0) old_mode = st.st_mode & 07777;

  // A new file is private (0600): the configuration names the trader's
  // account and server. An existing file's mode is copied onto the temporary
  // file below, before any contents are written to it.
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = dir / fmt::format(".{}.{:016x}.tmp", target.filename().string(), random_suffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(last_error());
  }
  if (fd < 0) return std::unexpected(last_error());

  auto abandon = [&](std::error_code error) -> std::expected<void, std::error_code> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  };

  if (old_mode && ::fchmod(fd, *old_mode) != 0) return abandon(last_error());
  if (!write_all(fd, contents)) return abandon(last_error());
  if (::fsync(fd) != 0) return abandon(last_error());
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon(last_error());
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(last_error());
  sync_directory(dir);
  return {};
}

}  // namespace quilldesk::config

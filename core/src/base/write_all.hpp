// write_all: all of a text written to a file descriptor, through short
// writes and EINTR. False, with errno set, when the system refuses (a full
// disk: ENOSPC; a file grown to its limit: EFBIG). Thread-safe as write(2).
#pragma once

#include <string_view>

namespace quilldesk {

[[nodiscard]] bool write_all(int fd, std::string_view data);

}  // namespace quilldesk

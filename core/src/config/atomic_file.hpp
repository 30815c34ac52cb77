// Replacing a file's contents so that a crash or a full disk never leaves a
// half-written file: the new contents go to a temporary file in the same
// directory, which is flushed to disk and renamed over the old file.
//
// Internal to module config. Thread-safe (no shared state); two concurrent
// replacements of the same file each leave one complete version.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quilldesk::config {

// Replaces `path` with `contents`. An existing file keeps its permission bits
// (owner and group become the caller's); a new file gets 0600, readable and
// writable by its owner only, whatever the umask.
// A symbolic link at `path` is followed and the file it points to is
// replaced, so a linked configuration stays linked. On failure the old file is
// unchanged and no temporary file is left behind; the error is the system's.
[[nodiscard]] std::expected<void, std::error_code> replace_file_atomically(
    const std::filesystem::path& path, std::string_view contents);

}  // namespace quilldesk::config

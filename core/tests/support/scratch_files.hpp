// Scratch files for tests: a private temporary directory that goes away at
// the end of its scope, and small whole-file reads and writes.
// Nothing here touches the user's real files. Not synchronised; one test's
// thread uses a TempDir.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace quilldesk::test_support {

// A fresh directory under the system temporary directory, named
// "<prefix>-XXXXXX", removed with everything in it when the TempDir goes out
// of scope. A directory that cannot be made fails the running test; path()
// is then empty.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "qd-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The file's bytes; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file's contents with `text`; a failed write fails the running
// test.
void write_file(const std::filesystem::path& path, std::string_view text);

// The file's permission bits (mode & 07777); 0 when it cannot be examined.
mode_t permission_bits(const std::filesystem::path& path);

}  // namespace quilldesk::test_support

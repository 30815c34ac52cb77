// The shared fixtures' own promises: what a test changes in the process
// (files, environment, descriptor 2) is back as it was when the scope ends.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/scratch_files.hpp"
#include "support/stderr_capture.hpp"

namespace quilldesk::test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "QD_TEST_SUPPORT_VARIABLE";

// Keeps unset apart from set but empty: getenv gives null for the first and a pointer to "" for
// the second.
std::optional<std::string> variable() {
  const char* value = ::getenv(kName);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(TempDir, IsFreshAndPrivateAndGoesWithItsTree) {
  // Declared outside the inner scope so that the path can still be checked once the TempDir is
  // gone.
  fs::path kept;
  {
    const TempDir dir("qd-support");
    kept = dir.path();
    ASSERT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(fs::is_empty(kept));
    EXPECT_EQ(permission_bits(kept), 0700u);
    EXPECT_TRUE(kept.filename().string().starts_with("qd-support-")) << kept;
    fs::create_directories(dir / "a" / "b");
    write_file(dir / "a" / "b" / "file", "text");
    EXPECT_EQ(read_file(dir / "a" / "b" / "file"), "text");
    const TempDir other("qd-support");
    EXPECT_NE(other.path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(ScopedEnv, RestoresTheValueOrTheAbsenceInReverseOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
  };
  const Case cases[] = {{"was set", "old"}, {"was empty", ""}, {"was unset", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the state the case starts from, and is itself undone at the end of each pass, so no
    // case leaks into the next.
    const ScopedEnv at_start(kName, c.before);
    {
      const ScopedEnv first(kName, "one");
      EXPECT_EQ(variable(), "one");
      const ScopedEnv second(kName, std::nullopt);
      EXPECT_EQ(variable(), std::nullopt);
      // Unwinding runs third, second, first: back to unset, then "one", then c.before. In the
      // opposite order the "was set" case would end unset, because that is the value third saved.
      const ScopedEnv third(kName, "three");
      EXPECT_EQ(variable(), "three");
    }
    EXPECT_EQ(variable(), c.before);
  }
  EXPECT_EQ(::getenv(kName), nullptr) << "the variable is unset again";
}

TEST(StderrCapture, TakesWhatDescriptorTwoGetsAndPutsItBack) {
  // Writes to the descriptor directly, bypassing stdio, as a library or child process might.
  const auto write_two = [](std::string_view text) {
    ASSERT_EQ(::write(STDERR_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  // A second descriptor for the original target, kept to compare with descriptor 2 at the end.
  const int before = ::dup(STDERR_FILENO);
  ASSERT_GE(before, 0);
  const std::string big(100000, 'x');  // more than a pipe would hold
  EXPECT_EQ(capture_stderr([&] {
              // This comes out ahead of the raw write because stderr is normally unbuffered.
              std::fputs("buffered ", stderr);
              write_two("raw\n");
              write_two(big);
            }),
            "buffered raw\n" + big);

  {
    StderrCapture capture;
    write_two("once");
    EXPECT_EQ(capture.text(), "once");
    EXPECT_EQ(capture.text(), "") << "a second call";
  }
  // Descriptor 2 is the same file again: both name one open file description.
  struct stat now {};
  struct stat saved {};
  ASSERT_EQ(::fstat(STDERR_FILENO, &now), 0);
  ASSERT_EQ(::fstat(before, &saved), 0);
  EXPECT_EQ(now.st_ino, saved.st_ino);
  EXPECT_EQ(now.st_dev, saved.st_dev);
  ::close(before);
}

}  // namespace
}  // namespace quilldesk::test_support

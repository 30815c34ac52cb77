/*
 * Starts detached threads and checks their name, that the body runs, and that an exception leaving
 * the body does not end the process. There is no handle to join, so the tests watch the threads
 * from outside through the names Linux lists under /proc/self/task. A latch reports that the body
 * has started, and a semaphore keeps it alive until its name has been looked up.
 */
#include "base/detached_thread.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quilldesk {
namespace {

// A thread may end during the walk; its comm file then yields no line and is skipped.
std::vector<std::string> thread_names_of_this_process() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

bool thread_named(const std::string& name) {
  const auto names = thread_names_of_this_process();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A detached thread cannot be joined: the test awaits its end by watching its
// name leave the process's task list.
bool thread_ends_within(const std::string& name, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (thread_named(name)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

enum class BodyEnd { Returns, ThrowsStdException, ThrowsOther };

// `visible_name` is what the kernel keeps, 15 bytes at most: "qd-test-too-long-a-name" shows as
// "qd-test-too-lon".
struct SpawnCase {
  const char* name;
  std::string thread_name;
  std::string visible_name;
  BodyEnd end;
};

TEST(SpawnDetached, NamesTheThreadRunsTheBodyAndSurvivesItsFailure) {
  const SpawnCase cases[] = {
      {"plain body", "qd-test-plain", "qd-test-plain", BodyEnd::Returns},
      {"name of exactly 15 bytes", "qd-test-15bytes", "qd-test-15bytes", BodyEnd::Returns},
      {"longer name cut to 15 bytes", "qd-test-too-long-a-name", "qd-test-too-lon",
       BodyEnd::Returns},
      {"body throws std::exception", "qd-test-throws", "qd-test-throws",
       BodyEnd::ThrowsStdException},
      {"body throws something else", "qd-test-throws2", "qd-test-throws2", BodyEnd::ThrowsOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A thread still carrying this name would let the later check pass without the new one.
    ASSERT_FALSE(thread_named(c.visible_name));
    std::latch running(1);
    std::binary_semaphore may_finish(0);
    bool ran = false;
    // The body uses the latch, the semaphore and `ran` by reference, so they must outlive it; the
    // wait at the end of the round covers that.
    spawn_detached(c.thread_name, [&, end = c.end] {
      ran = true;
      running.count_down();
      may_finish.acquire();
      if (end == BodyEnd::ThrowsStdException) throw std::runtime_error("body failed");
      if (end == BodyEnd::ThrowsOther) throw 42;
    });
    running.wait();
    // `ran` can be a plain bool because count_down and wait order its write before this read.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread_named(c.visible_name));
    may_finish.release();
    // Reaching the end at all shows the process outlived a throwing body.
    EXPECT_TRUE(thread_ends_within(c.visible_name, std::chrono::seconds(5)));
  }
}

TEST(SpawnDetached, TryVariantStartsTheThreadAndReportsSuccess) {
  std::latch done(1);
  auto started = try_spawn_detached("qd-test-try", [&] { done.count_down(); });
  ASSERT_TRUE(started.has_value());
  done.wait();
  EXPECT_TRUE(thread_ends_within("qd-test-try", std::chrono::seconds(5)));
}

}  // namespace
}  // namespace quilldesk

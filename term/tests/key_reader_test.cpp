/*
 * Drives KeyReader through a real pipe and eventfd, so the waits, wake-ups and end of input tested
 * here come from the kernel. Most tests put bytes in the pipe first, then call read or read_key
 * and check both the result and the time it took. One test replaces the wait itself with a lambda,
 * because its timeouts are far too long to sit through. The last test leaves the reader out and
 * calls wait_readable directly. Results are asserted to hold a value before they are dereferenced.
 */
#include "term/key_reader.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "term/input_poll.hpp"

namespace term {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pipe stands in for the terminal's input; an eventfd for the event
// channel's wake-up descriptor.
class KeyReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(pipe_), 0);
    event_fd_ = ::eventfd(0, EFD_NONBLOCK);
    ASSERT_GE(event_fd_, 0);
  }
  void TearDown() override {
    // The write end may already be closed: a test that needs end of input closes it and stores -1
    // here.
    if (pipe_[1] >= 0) ::close(pipe_[1]);
    ::close(pipe_[0]);
    ::close(event_fd_);
  }
  // Writes to the pipe as if the user had typed. The bytes sit in the pipe until a reader takes
  // them, so this can run before the read without a second thread.
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(pipe_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Index 0 is the read end given to the reader, index 1 the write end used by type(). A write end
  // of -1 means there is nothing left to close.
  int pipe_[2] = {-1, -1};
  int event_fd_ = -1;
};

// Both bytes are in the pipe before the first call, so the second key must come back at once. The
// 100 ms bound lies well below the 1 s timeout, which tells the two outcomes apart even on a slow
// machine.
TEST_F(KeyReaderTest, KeysAlreadyReadComeWithoutWaiting) {
  KeyReader reader(pipe_[0]);
  type("ab");
  auto first = reader.read_key(1s);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, KeyEvent{KeyCode::character(U'a')});
  const auto before = Clock::now();
  auto second = reader.read(1s, event_fd_);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->key, KeyEvent{KeyCode::character(U'b')});
  EXPECT_LT(Clock::now() - before, 100ms);
}

// An escape byte may be the start of a longer sequence, so the decoder holds it for its 30 ms wait
// before reporting Esc. The lower bound of 25 ms leaves some slack for timer rounding; the upper
// bound of 1 s shows that the call did not sit out its 2 s timeout.
TEST_F(KeyReaderTest, LoneEscapeArrivesAfterTheEscapeWait) {
  KeyReader reader(pipe_[0], KeyDecoder("xterm", 30ms));
  type("\x1b");
  const auto before = Clock::now();
  auto result = reader.read_key(2s);
  const auto waited = Clock::now() - before;
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, KeyEvent{KeyCode(Key::Esc)});
  EXPECT_GE(waited, 25ms);
  EXPECT_LT(waited, 1s);
}

TEST_F(KeyReaderTest, ExtraDescriptorWakesTheWait) {
  KeyReader reader(pipe_[0]);
  // An eventfd takes writes of exactly eight bytes and adds the value to its counter; a counter
  // above zero makes it readable.
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(event_fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  auto result = reader.read(5s, event_fd_);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->extra_ready);
  EXPECT_EQ(result->key, std::nullopt);
}

// Running out of time is a successful result with no key and no flag set, not an error.
TEST_F(KeyReaderTest, TimeOutWithNothingToRead) {
  KeyReader reader(pipe_[0]);
  const auto before = Clock::now();
  auto result = reader.read(40ms, event_fd_);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->key, std::nullopt);
  EXPECT_FALSE(result->extra_ready);
  EXPECT_FALSE(result->input_closed);
  EXPECT_GE(Clock::now() - before, 40ms);
}

TEST_F(KeyReaderTest, EndOfInputAfterTheLastKey) {
  KeyReader reader(pipe_[0]);
  type("q");
  ::close(pipe_[1]);
  // Keeps TearDown from closing the same number twice; by then it could belong to another
  // descriptor.
  pipe_[1] = -1;
  auto key = reader.read(1s);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->key, KeyEvent{KeyCode::character(U'q')});
  auto end = reader.read(1s);
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->input_closed);
}

// A timeout too long for the clock's nanoseconds must still wait: an
// overflowed deadline lies in the past, and the reader would return at once,
// over and over (an event loop configured with such a refresh spins). The
// stand-in wait records how long the reader meant to wait, then types a key.
TEST_F(KeyReaderTest, TimeoutBeyondTheClocksRangeStillWaits) {
  const struct {
    const char* name;
    std::chrono::milliseconds timeout;
  } cases[] = {
      {"ten trillion milliseconds", std::chrono::milliseconds(10'000'000'000'000)},
      {"the largest timeout", std::chrono::milliseconds::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::chrono::milliseconds> waits;
    KeyReader reader(pipe_[0], KeyDecoder(),
                     [&](int input_fd, int,
                         std::chrono::milliseconds timeout) -> std::expected<Readiness, IoError> {
                       waits.push_back(timeout);
                       type("x");
                       // Input counts as ready only if the reader passed on the descriptor it was
                       // built with.
                       return Readiness{.input = input_fd == pipe_[0]};
                     });
    auto result = reader.read(c.timeout, event_fd_);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->key, KeyEvent{KeyCode::character(U'x')});
    // Exactly one wait means that the reader did not spin. It must be an ASSERT, since front() on
    // an empty vector is undefined.
    ASSERT_EQ(waits.size(), 1u);
    // The test asks for a year or more, not for the exact timeout, which leaves the reader free to
    // cap it.
    EXPECT_GE(waits.front(), std::chrono::hours(24 * 365));
  }
}

TEST(InputPoll, ReportsWhichDescriptorIsReady) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int event = ::eventfd(0, 0);
  // A zero timeout polls without blocking, so this returns although neither descriptor has
  // anything to read.
  auto none = wait_readable(fds[0], event, 0ms);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->input || none->extra || none->interrupted);

  const std::uint64_t one = 1;
  ASSERT_EQ(::write(event, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  auto extra = wait_readable(fds[0], event, 0ms);
  ASSERT_TRUE(extra.has_value());
  EXPECT_FALSE(extra->input);
  EXPECT_TRUE(extra->extra);

  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  // The eventfd is still readable from the write above, so a false extra shows that -1 leaves it
  // out of the poll.
  auto both = wait_readable(fds[0], -1, 0ms);  // no extra descriptor
  ASSERT_TRUE(both.has_value());
  EXPECT_TRUE(both->input);
  EXPECT_FALSE(both->extra);

  ::close(fds[0]);
  ::close(fds[1]);
  ::close(event);
}

}  // namespace
}  // namespace term

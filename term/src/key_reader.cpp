/*
 * Reads key events from a descriptor with a timeout, while optionally watching a second
 * descriptor. Each round first asks the decoder for a finished key, then waits, reads the
 * available bytes and feeds them back to the decoder. The wait also ends when the decoder's held
 * prefix is due, so a lone Esc is delivered without further input. Reaching the end of input is
 * remembered across calls.
 */
#include "term/key_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace term {

using Clock = KeyDecoder::Clock;

namespace {

// `now` + `timeout`, or the clock's last instant when the sum would not fit:
// the clock counts nanoseconds, so a timeout of a few hundred years would
// overflow into a deadline in the past, and the wait would return at once.
Clock::time_point deadline_after(Clock::time_point now, std::chrono::milliseconds timeout) {
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  return timeout >= room ? Clock::time_point::max() : now + timeout;
}

}  // namespace

KeyReader::KeyReader(int input_fd, KeyDecoder decoder, WaitForReadable wait)
    : input_fd_(input_fd), decoder_(std::move(decoder)), wait_(std::move(wait)) {}

// A negative timeout waits without limit. An empty result means that the time ran out or a signal
// interrupted the wait.
std::expected<ReadResult, IoError> KeyReader::read(std::chrono::milliseconds timeout,
                                                   int extra_fd) {
  const bool unlimited = timeout.count() < 0;
  const auto deadline =
      unlimited ? Clock::time_point::max() : deadline_after(Clock::now(), timeout);
  for (bool waited = false;; waited = true) {
    const auto now = Clock::now();
    // Comes before the check for closed input, so keys already decoded are handed out before the
    // end is reported.
    if (auto key = decoder_.next(now)) return ReadResult{key, false, false};
    if (closed_) return ReadResult{std::nullopt, false, true};
    // Checked only after one wait, so a timeout of zero still polls the input once.
    if (waited && !unlimited && now >= deadline) return ReadResult{};

    // Rounds up: with 0.4 ms left, rounding down would give a wait of 0 and spin until the
    // deadline.
    std::chrono::milliseconds wait = unlimited
                                         ? std::chrono::milliseconds(-1)
                                         : std::chrono::ceil<std::chrono::milliseconds>(
                                               std::max(deadline - now, Clock::duration::zero()));
    if (const auto pending = decoder_.pending_deadline()) {
      const auto until_pending = std::chrono::ceil<std::chrono::milliseconds>(
          std::max(*pending - now, Clock::duration::zero()));
      // Waking for the held prefix is not a timeout. The loop goes round again, and the decoder
      // then settles the prefix.
      wait = wait.count() < 0 ? until_pending : std::min(wait, until_pending);
    }

    const auto ready = wait_(input_fd_, extra_fd, wait);
    if (!ready) return std::unexpected(ready.error());
    if (ready->interrupted) return ReadResult{};
    if (ready->input) {
      char bytes[4096];
      const ssize_t n = ::read(input_fd_, bytes, sizeof bytes);
      if (n > 0) {
        decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(n)), Clock::now());
      } else if (n == 0) {
        closed_ = true;
      } else if (errno == EINTR) {
        return ReadResult{};
      } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return std::unexpected(IoError::from_errno("read terminal input"));
      }
    }
    // Input is read first, so a key that arrived together with the second descriptor's event is
    // returned along with it.
    if (ready->extra) return ReadResult{decoder_.next(Clock::now()), true, false};
  }
}

std::expected<std::optional<KeyEvent>, IoError> KeyReader::read_key(
    std::chrono::milliseconds timeout) {
  auto result = read(timeout);
  if (!result) return std::unexpected(result.error());
  return result->key;
}

}  // namespace term

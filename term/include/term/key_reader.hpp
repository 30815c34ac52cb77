// KeyReader: the next key from a terminal's input descriptor.
//
// read() returns as soon as one of these holds: a key is decoded (keys already
// decoded come first, without waiting), `extra_fd` became readable, the
// input ended, a signal interrupted the wait, or `timeout` passed. It reads
// whatever bytes are available into its KeyDecoder (key_decoder.hpp) and
// waits no longer than the decoder's Esc deadline, so a lone Esc arrives
// `escape_wait` after it was typed. Time comes from the steady clock; a
// timeout longer than the clock can count waits as long as it can.
//
// Owns its decoder, borrows the descriptor. Used from one thread.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include "term/input_poll.hpp"
#include "term/io_error.hpp"
#include "term/key_decoder.hpp"
#include "term/key_event.hpp"

namespace term {

struct ReadResult {
  std::optional<KeyEvent> key{};
  bool extra_ready = false;   // extra_fd is readable (nothing read from it)
  bool input_closed = false;  // the input reached its end; no key will come
};

// How a KeyReader waits for its descriptors: wait_readable (input_poll.hpp),
// or a stand-in that tests use to see how long each wait was meant to be.
using WaitForReadable = std::function<std::expected<Readiness, IoError>(
    int input_fd, int extra_fd, std::chrono::milliseconds timeout)>;

class KeyReader {
 public:
  explicit KeyReader(int input_fd, KeyDecoder decoder = KeyDecoder(),
                     WaitForReadable wait = wait_readable);

  // Waits up to `timeout` (a negative one: without limit). A result with no
  // key and neither flag means the time ran out or a signal arrived.
  [[nodiscard]] std::expected<ReadResult, IoError> read(std::chrono::milliseconds timeout,
                                                        int extra_fd = -1);

  // read() without an extra descriptor, for callers that only want keys.
  [[nodiscard]] std::expected<std::optional<KeyEvent>, IoError> read_key(
      std::chrono::milliseconds timeout);

 private:
  int input_fd_;
  KeyDecoder decoder_;
  WaitForReadable wait_;
  bool closed_ = false;
};

}  // namespace term

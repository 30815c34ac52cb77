// Waiting for terminal input or another descriptor, whichever is first.
//
// The event loop waits on the terminal's input and on the wake-up descriptor
// of its event channel at once; wait_readable() reports which became ready.
// A descriptor that hung up or failed counts as ready, so the following read
// reports the end or the error instead of the wait spinning.
//
// Stateless; safe from any thread.
#pragma once

#include <chrono>
#include <expected>

#include "term/io_error.hpp"

namespace term {

struct Readiness {
  bool input = false;
  bool extra = false;
  // A signal arrived first; the caller checks what its handlers recorded.
  bool interrupted = false;
};

// Waits up to `timeout` (a negative one: without limit) for `input_fd` or
// `extra_fd` to be readable; a negative `extra_fd` is not waited on. On a
// time-out every field is false.
[[nodiscard]] std::expected<Readiness, IoError> wait_readable(int input_fd, int extra_fd,
                                                              std::chrono::milliseconds timeout);

}  // namespace term

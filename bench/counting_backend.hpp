// CountingBackend: a terminal for benchmarks that only counts the bytes it
// is sent, so that a frame's cost is its drawing, not a device's.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "term/terminal.hpp"

namespace quilldesk::bench {

struct CountingBackend {
  term::Size screen;
  std::size_t bytes = 0;
  std::expected<term::Size, term::IoError> size() const { return screen; }
  std::expected<void, term::IoError> write(std::string_view data) {
    bytes += data.size();
    return {};
  }
};

}  // namespace quilldesk::bench

// TestBackend: an in-memory terminal for tests of anything drawn with
// Terminal.
//
// Everything written goes through a VirtualScreen, so buffer() is what a real
// terminal would show after those bytes, with colours and bold per cell:
// screen tests compare it with Buffer::with_lines(...) plus styles set on
// exact cells, and byte and sequence counts come from screen().counters().
// writes() keeps each write as it came, for measuring bytes per frame.
// resize() changes the reported size as a terminal window would, and
// fail_writes() makes writes fail with EIO, for testing error paths.
//
// Not synchronised.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "term/buffer.hpp"
#include "term/geometry.hpp"
#include "term/io_error.hpp"
#include "term/virtual_screen.hpp"

namespace term {

class TestBackend {
 public:
  TestBackend(std::uint16_t width, std::uint16_t height);

  std::expected<Size, IoError> size() const;
  std::expected<void, IoError> write(std::string_view bytes);

  void resize(std::uint16_t width, std::uint16_t height);
  void fail_writes(bool fail) { fail_writes_ = fail; }

  const Buffer& buffer() const { return screen_.buffer(); }
  const VirtualScreen& screen() const { return screen_; }
  const std::vector<std::string>& writes() const { return writes_; }
  // Forget the recorded writes and counters (the screen stays).
  void clear_record();

 private:
  VirtualScreen screen_;
  std::vector<std::string> writes_;
  bool fail_writes_ = false;
};

}  // namespace term

/*
 * Acts as an in-memory terminal: successful writes are recorded and also fed to a virtual screen,
 * whose buffer supplies the size.
 */
#include "term/test_backend.hpp"

#include <cerrno>

namespace term {

TestBackend::TestBackend(std::uint16_t width, std::uint16_t height)
    : screen_(Size{width, height}) {}

std::expected<Size, IoError> TestBackend::size() const { return screen_.buffer().area().size(); }

std::expected<void, IoError> TestBackend::write(std::string_view bytes) {
  // Returns before the bytes are recorded or fed, so a failed write leaves both the record and the
  // screen as they were.
  if (fail_writes_) {
    return std::unexpected(
        IoError{"write to terminal", std::error_code(EIO, std::system_category())});
  }
  writes_.emplace_back(bytes);
  screen_.feed(bytes);
  return {};
}

void TestBackend::resize(std::uint16_t width, std::uint16_t height) {
  screen_.resize(Size{width, height});
}

void TestBackend::clear_record() {
  writes_.clear();
  screen_.reset_counters();
}

}  // namespace term

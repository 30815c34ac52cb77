// Terminal: double-buffered drawing onto a backend.
//
// Each draw() hands the callback a Frame over a blank back buffer, compares
// the result with the front buffer (what the screen shows) and writes only
// the cells that changed, as cursor moves, SGR sequences and symbols (see
// ansi_encoder.hpp), in a single write to the backend; then the buffers swap.
// An unchanged frame writes nothing at all.
//
// The size is asked of the backend on every draw. When it changed, on the
// first draw, after clear() and after a failed write (when the screen's
// content is unknown), the screen is erased and the whole frame written.
//
// A Backend provides:
//   std::expected<Size, IoError> size() const;  the screen size in cells
//   std::expected<void, IoError> write(std::string_view bytes);
// TtyBackend (tty_backend.hpp) is the real terminal, TestBackend
// (test_backend.hpp) an in-memory one for tests.
//
// Alerts (alert.hpp) queued with ring_bell or notify go out with the next
// draw, before its cells and in the same write, so that an alert is never
// half-way into a frame's escapes.
//
// Not synchronised: draw from one thread (the event loop's).
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "term/alert.hpp"
#include "term/ansi_encoder.hpp"
#include "term/buffer.hpp"
#include "term/frame.hpp"
#include "term/geometry.hpp"
#include "term/io_error.hpp"

namespace term {

template <typename B>
concept Backend = requires(B& backend, const B& const_backend, std::string_view bytes) {
  { const_backend.size() } -> std::same_as<std::expected<Size, IoError>>;
  { backend.write(bytes) } -> std::same_as<std::expected<void, IoError>>;
};

// What one draw() did.
struct FrameStats {
  std::size_t bytes = 0;     // written to the backend
  std::size_t cells = 0;     // cells written
  bool full_redraw = false;  // the screen was erased first
};

template <Backend B>
class Terminal {
 public:
  explicit Terminal(B backend, ColorMode colors = ColorMode::Color)
      : backend_(std::move(backend)), encoder_(colors) {}

  B& backend() { return backend_; }
  const B& backend() const { return backend_; }

  // The size of the last frame drawn.
  Size size() const { return front_.area().size(); }

  // The next draw erases the screen and writes every cell, for when something
  // else may have written to the terminal.
  void clear() { needs_clear_ = true; }

  // Queue an alert for the next draw.
  void ring_bell() { append_bell(alerts_); }
  void notify(NotifySequence sequence, std::string_view title, std::string_view body) {
    append_notification(alerts_, sequence, title, body);
  }

  // Draws one frame. On failure nothing is known about the screen any more,
  // so the next draw starts from an erased screen.
  template <typename Render>
  requires std::invocable<Render&, Frame&>
  [[nodiscard]] std::expected<FrameStats, IoError> draw(Render&& render) {
    const auto size = backend_.size();
    if (!size) return std::unexpected(size.error());

    FrameStats stats;
    std::string out = std::exchange(alerts_, std::string());
    if (needs_clear_ || *size != front_.area().size()) {
      front_.resize(Rect::of_size(*size));
      back_.resize(Rect::of_size(*size));
      encoder_.clear_screen(out, *size);
      needs_clear_ = false;
      stats.full_redraw = true;
    } else {
      back_.reset();
    }

    Frame frame(back_);
    render(frame);
    const auto updates = front_.diff(back_);
    for (const auto& update : updates) encoder_.draw(out, update.x, update.y, *update.cell);
    encoder_.finish_frame(out, frame.cursor());
    stats.cells = updates.size();
    stats.bytes = out.size();

    if (!out.empty()) {
      if (auto written = backend_.write(out); !written) {
        needs_clear_ = true;
        encoder_.forget();
        return std::unexpected(written.error());
      }
    }
    std::swap(front_, back_);
    return stats;
  }

 private:
  B backend_;
  Buffer front_;
  Buffer back_;
  AnsiEncoder encoder_;
  bool needs_clear_ = true;
  std::string alerts_;  // queued alert bytes for the next draw
};

}  // namespace term

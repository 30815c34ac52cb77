// Frame: what a draw callback draws one screen with.
//
// A Frame wraps the terminal's back buffer for the length of one draw call.
// Widgets are rendered into areas clipped to the screen. The cursor stays
// hidden unless the callback calls set_cursor (a form's text field does), in
// which case the terminal shows it at that cell after the frame is written.
//
// Lives only inside Terminal::draw; used from that call's thread.
#pragma once

#include <cstdint>
#include <optional>

#include "term/buffer.hpp"
#include "term/geometry.hpp"
#include "term/widget.hpp"

namespace term {

class Frame {
 public:
  explicit Frame(Buffer& buffer) : buffer_(buffer) {}

  // The whole screen.
  Rect area() const { return buffer_.area(); }

  template <Widget W>
  void render_widget(const W& widget, Rect area) {
    widget.render(area.intersection(buffer_.area()), buffer_);
  }

  template <typename W, typename State>
  requires StatefulWidget<W, State>
  void render_stateful_widget(const W& widget, Rect area, State& state) {
    widget.render(area.intersection(buffer_.area()), buffer_, state);
  }

  // Shows the cursor at (x, y) once this frame is on screen; the last call
  // wins. A position off the screen keeps the cursor hidden.
  void set_cursor(std::uint16_t x, std::uint16_t y) { cursor_ = Position{x, y}; }
  std::optional<Position> cursor() const { return cursor_; }

  // Direct access for drawing that no widget covers.
  Buffer& buffer() { return buffer_; }

 private:
  Buffer& buffer_;
  std::optional<Position> cursor_;
};

}  // namespace term

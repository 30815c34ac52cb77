// What a widget is: anything that draws itself into an area of a Buffer.
//
// A widget only writes cells of the buffer it is given: it never writes escape
// sequences, reads the clock or keeps state of its own between frames. State
// that outlives a frame (a table's selection) is passed in by the caller and
// may be corrected by the widget. Widgets are plain values built for each
// frame and rendered on the thread that draws.
#pragma once

#include "term/buffer.hpp"
#include "term/geometry.hpp"

namespace term {

template <typename W>
concept Widget = requires(const W& widget, Rect area, Buffer& buffer) {
  widget.render(area, buffer);
};

template <typename W, typename State>
concept StatefulWidget = requires(const W& widget, Rect area, Buffer& buffer, State& state) {
  widget.render(area, buffer, state);
};

}  // namespace term

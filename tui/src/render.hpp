// render: draws one whole frame of the screen from App.
// Reads App; changes only the two table selection states (scroll offsets),
// which the table widget keeps. Event-loop thread only.
#pragma once

#include "app.hpp"
#include "term/frame.hpp"

namespace quilldesk::tui {

void render(term::Frame& frame, App& app);

}  // namespace quilldesk::tui

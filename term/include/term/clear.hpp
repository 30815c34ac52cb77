// Clear: resets every cell of an area to a blank in the default style.
//
// Drawn before a popup so that nothing of what lies underneath shows through
// the popup's unpainted cells. Stateless; safe to share.
#pragma once

#include "term/buffer.hpp"
#include "term/geometry.hpp"

namespace term {

struct Clear {
  void render(Rect area, Buffer& buffer) const;
};

}  // namespace term

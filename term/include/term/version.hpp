// Placeholder header of the terminal widget layer; the layer's real headers
// (buffer, widgets, terminal, backends, key input) live beside this one.
#pragma once

namespace term {
inline constexpr int kLayerVersion = 1;
}

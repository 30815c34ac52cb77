// The help overlay (`?` on the main screen): every key of the main screen,
// each configured hotkey with its action and quantity, and the risk limits
// in force, in a popup over the screen. Esc or `?` closes it; when its lines
// do not fit, ↑↓ (k j) scroll them, and its title says so.
//
// help_lines is a pure function of the configuration; render_help_overlay
// (render.hpp) draws it into a popup from App::help_scroll, which it keeps
// inside the lines; help_key handles the keys while it is open. Event-loop
// thread only.
#pragma once

#include <vector>

#include "app.hpp"
#include "config/config.hpp"
#include "term/key_event.hpp"
#include "term/text.hpp"

namespace quilldesk::tui {

// The overlay's lines: "Keys" (two to a line), then "Hotkeys" (one line per
// binding, in the order they are tried: the key as the legend shows it, the
// action, the quantity and any price offset), then "Risk limits" (each
// limit that is set, or "none").
std::vector<term::Line> help_lines(const Config& config);

// `?` on the main screen: the overlay from its first line.
void open_help(App& app);

// Esc or `?` returns to the main screen; ↑↓ and k j scroll; every other key
// is ignored.
void help_key(App& app, const term::KeyEvent& key);

}  // namespace quilldesk::tui

// Colours and styles of cells.
//
// Color is one of the terminal's 16 named colours or Reset (the terminal's own
// default). A Style is a partial style: each of fg, bg and bold is either set
// or left to whatever lies underneath, so styles layer like the text they
// describe (a span's style patched over its line's style patched over the
// cell's). A cell itself always holds a complete style (see buffer.hpp).
//
// Plain values; safe to copy between threads.
#pragma once

#include <optional>
#include <string_view>

namespace term {

enum class Color : unsigned char {
  Reset,
  Black,
  Red,
  Green,
  Yellow,
  Blue,
  Magenta,
  Cyan,
  Gray,
  DarkGray,
  LightRed,
  LightGreen,
  LightYellow,
  LightBlue,
  LightMagenta,
  LightCyan,
  White,
};

// The colour's name as written above ("DarkGray"); for test output and logs.
std::string_view color_name(Color color);

struct Style {
  std::optional<Color> fg{};
  std::optional<Color> bg{};
  std::optional<bool> bold{};

  friend constexpr bool operator==(const Style&, const Style&) = default;

  // This style with every field that `over` sets replaced by `over`'s.
  constexpr Style patch(const Style& over) const {
    return Style{over.fg ? over.fg : fg, over.bg ? over.bg : bg, over.bold ? over.bold : bold};
  }
};

}  // namespace term

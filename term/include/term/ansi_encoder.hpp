// AnsiEncoder: turns cell updates into the escape sequences that draw them.
//
// It remembers what the terminal was last told (cursor position, colours,
// bold, cursor visibility) so that it writes a cursor move only where the next
// cell is not already under the cursor, picking the shortest of an absolute
// move, a relative move along the row and a carriage return, and an SGR
// sequence only when the style changes, with only the attributes that change
// (or a reset plus the new attributes, when that is shorter). Anything it does
// not know (at start, after forget()) it states in full the next time.
//
// Colours are the 16 ANSI colours: Black..Gray as 30-37 / 40-47, DarkGray..
// White as 90-97 / 100-107, Reset as 39 / 49. In ColorMode::Monochrome (the
// NO_COLOR convention) no colour code is ever written: a cell with a
// background colour is drawn in reverse video (SGR 7) instead, so what a
// background marks (a selection, a badge, a focused field, a chosen option)
// stays visible; bold stays bold, and foreground colours are dropped.
//
// Not synchronised: owned and used by one Terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "term/buffer.hpp"
#include "term/geometry.hpp"

namespace term {

enum class ColorMode { Color, Monochrome };

class AnsiEncoder {
 public:
  explicit AnsiEncoder(ColorMode mode = ColorMode::Color) : mode_(mode) {}

  // Forget everything known about the terminal's state.
  void forget();

  // Resets the colours, erases the whole screen and homes the cursor.
  void clear_screen(std::string& out, Size screen);

  // Moves to (x, y) if needed, sets the cell's style if needed and writes its
  // symbol (a continuation cell writes nothing).
  void draw(std::string& out, std::uint16_t x, std::uint16_t y, const Cell& cell);

  // Ends a frame: colours back to the default, then the cursor shown at
  // `cursor` when it is on the screen, hidden otherwise.
  void finish_frame(std::string& out, std::optional<Position> cursor);

 private:
  struct Pen {
    Color fg = Color::Reset;
    Color bg = Color::Reset;
    bool bold = false;
    bool reverse = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };

  void move_to(std::string& out, Position target);
  void set_pen(std::string& out, const Pen& pen);

  ColorMode mode_;
  Size screen_;
  std::optional<Position> cursor_;
  std::optional<Pen> pen_;
  std::optional<bool> cursor_visible_;
};

}  // namespace term

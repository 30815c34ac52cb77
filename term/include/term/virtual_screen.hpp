// VirtualScreen: a small terminal emulator for tests.
//
// It reads the bytes a terminal would receive and keeps what a real terminal
// would then show, as a Buffer plus cursor state, so tests assert on the
// screen rather than on escape strings. It understands what this library
// writes and a little more: printable UTF-8 (zero-width code points join the
// previous glyph, wide glyphs take two cells, writing past the right margin
// wraps), carriage return, CSI H/f (position), A/B/C/D (relative moves),
// J with 2 (erase, in the current background), m (SGR: 0, 1, 7, 22, 27,
// 30-37, 39, 40-47, 49, 90-97, 100-107; reverse video, 7 / 27, is kept per
// cell beside the buffer, see reversed()), ?25h/l (cursor) and ?1049h/l (alternate
// screen), the bell (BEL, counted) and OSC strings (ESC ], ended by BEL or
// ESC \, counted and kept: osc_strings()). Anything else is counted as
// unknown and otherwise ignored, so a test can insist on zero.
//
// Not synchronised.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/buffer.hpp"
#include "term/geometry.hpp"
#include "term/style.hpp"

namespace term {

struct ScreenCounters {
  std::size_t bytes = 0;
  std::size_t glyphs = 0;        // printed glyphs (a wide one counts once)
  std::size_t cursor_moves = 0;  // CSI H/f/A/B/C/D and carriage returns
  std::size_t sgr = 0;           // SGR sequences
  std::size_t colour_codes = 0;  // SGR parameters that set a colour, 39 and 49 included
  std::size_t erases = 0;        // whole-screen erases
  std::size_t wraps = 0;         // prints that went past the right margin
  std::size_t unknown = 0;       // bytes or sequences not understood
  std::size_t bells = 0;         // BEL outside an OSC string
  std::size_t osc = 0;           // OSC strings, ended
};

class VirtualScreen {
 public:
  explicit VirtualScreen(Size size);

  void feed(std::string_view bytes);

  // Changes the size, keeping the cells that still fit, as a terminal that
  // does not reflow would.
  void resize(Size size);

  const Buffer& buffer() const { return buffer_; }
  // Whether the cell at (x, y) was written in reverse video; false outside.
  bool reversed(std::uint16_t x, std::uint16_t y) const;
  Position cursor() const { return cursor_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool alternate_screen() const { return alternate_screen_; }
  const ScreenCounters& counters() const { return counters_; }
  // Every ended OSC string, what came between ESC ] and its end.
  const std::vector<std::string>& osc_strings() const { return osc_strings_; }
  void reset_counters() {
    counters_ = ScreenCounters{};
    osc_strings_.clear();
  }

 private:
  enum class State { Ground, Escape, Csi, Osc, OscEscape };

  void ground(unsigned char byte);
  void print(const std::string& code_point);
  void dispatch_csi(char final_byte);
  void end_osc();

  Buffer buffer_;
  Position cursor_;
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
  Style pen_{Color::Reset, Color::Reset, false};
  bool pen_reversed_ = false;
  std::vector<bool> reversed_;  // row by row, one per cell of buffer_
  // The cell a following zero-width code point belongs to.
  std::optional<Position> last_glyph_;
  ScreenCounters counters_;

  State state_ = State::Ground;
  std::string utf8_;        // bytes of an incomplete code point
  std::string csi_params_;  // parameter and intermediate bytes of a CSI
  std::string osc_;         // the OSC string being read
  std::vector<std::string> osc_strings_;
};

}  // namespace term

/*
 * Turns cell updates into cursor moves, SGR sequences and symbols appended to a caller's string,
 * leaving out what the terminal already has in force. Cursor position, pen and cursor visibility
 * are remembered between calls as optionals, where empty means unknown and leads to an explicit
 * sequence. clear_screen records the screen size that draw and finish_frame test against, so it
 * has to run before them whenever the size changes.
 */
#include "term/ansi_encoder.hpp"

#include <string_view>
#include <vector>

#include "term/glyph.hpp"

namespace term {
namespace {

int fg_code(Color c) {
  switch (c) {
    case Color::Reset:
      return 39;
    case Color::Black:
      return 30;
    case Color::Red:
      return 31;
    case Color::Green:
      return 32;
    case Color::Yellow:
      return 33;
    case Color::Blue:
      return 34;
    case Color::Magenta:
      return 35;
    case Color::Cyan:
      return 36;
    case Color::Gray:
      return 37;
    case Color::DarkGray:
      return 90;
    case Color::LightRed:
      return 91;
    case Color::LightGreen:
      return 92;
    case Color::LightYellow:
      return 93;
    case Color::LightBlue:
      return 94;
    case Color::LightMagenta:
      return 95;
    case Color::LightCyan:
      return 96;
    case Color::White:
      return 97;
  }
  return 39;
}

// Background codes sit 10 above the foreground ones: 39 gives 49, 97 gives 107.
int bg_code(Color c) { return fg_code(c) + 10; }

std::string sgr(const std::vector<int>& params) {
  std::string text = "\x1b[";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) text += ';';
    text += std::to_string(params[i]);
  }
  text += 'm';
  return text;
}

}  // namespace

void AnsiEncoder::forget() {
  cursor_.reset();
  pen_.reset();
  cursor_visible_.reset();
}

void AnsiEncoder::clear_screen(std::string& out, Size screen) {
  screen_ = screen;
  // The reset comes first because erasing paints with the current background.
  out += "\x1b[0m\x1b[2J\x1b[H";
  pen_ = Pen{};
  cursor_ = Position{0, 0};
}

void AnsiEncoder::move_to(std::string& out, Position target) {
  if (cursor_ == target) return;
  std::string best =
      "\x1b[" + std::to_string(target.y + 1) + ";" + std::to_string(target.x + 1) + "H";
  if (target.x == 0 && target.y == 0) best = "\x1b[H";
  // A relative move needs a known position on the same row. From column 10 to 12 on row 5, ESC[2C
  // (4 bytes) beats ESC[6;13H (7 bytes); on a tie the absolute form stays.
  if (cursor_ && cursor_->y == target.y) {
    std::string relative;
    if (target.x == 0) {
      relative = "\r";
    } else if (target.x > cursor_->x) {
      const int n = target.x - cursor_->x;
      relative = n == 1 ? "\x1b[C" : "\x1b[" + std::to_string(n) + "C";
    } else {
      const int n = cursor_->x - target.x;
      relative = n == 1 ? "\x1b[D" : "\x1b[" + std::to_string(n) + "D";
    }
    if (relative.size() < best.size()) best = relative;
  }
  out += best;
  cursor_ = target;
}

void AnsiEncoder::set_pen(std::string& out, const Pen& pen) {
  if (pen_ == pen) return;
  // The leading 0 resets everything, so this form is right even when the current pen is unknown.
  std::vector<int> full{0};
  if (pen.bold) full.push_back(1);
  if (pen.reverse) full.push_back(7);
  if (pen.fg != Color::Reset) full.push_back(fg_code(pen.fg));
  if (pen.bg != Color::Reset) full.push_back(bg_code(pen.bg));
  std::string best = sgr(full);
  // From bold red to plain red, ESC[22m is shorter than ESC[0;31m and wins.
  if (pen_) {
    std::vector<int> changes;
    if (pen_->bold != pen.bold) changes.push_back(pen.bold ? 1 : 22);
    if (pen_->reverse != pen.reverse) changes.push_back(pen.reverse ? 7 : 27);
    if (pen_->fg != pen.fg) changes.push_back(fg_code(pen.fg));
    if (pen_->bg != pen.bg) changes.push_back(bg_code(pen.bg));
    std::string incremental = sgr(changes);
    if (incremental.size() < best.size()) best = std::move(incremental);
  }
  out += best;
  pen_ = pen;
}

void AnsiEncoder::draw(std::string& out, std::uint16_t x, std::uint16_t y, const Cell& cell) {
  if (cell.is_continuation()) return;
  move_to(out, Position{x, y});
  if (mode_ == ColorMode::Monochrome) {
    // Without colours, a background other than Reset shows as reverse video and the foreground is
    // dropped.
    set_pen(out, Pen{.bold = cell.bold, .reverse = cell.bg != Color::Reset});
  } else {
    set_pen(out, Pen{cell.fg, cell.bg, cell.bold});
  }
  out += drawable_symbol(cell.symbol);
  // A two-cell symbol at x 78 on an 80-column screen gives 80, which counts as the margin.
  const unsigned next = x + symbol_width(cell.symbol);
  // At the right margin terminals differ in where the cursor stays (pending
  // wrap), so the next move there must be absolute.
  if (next >= screen_.width) {
    cursor_.reset();
  } else {
    cursor_ = Position{static_cast<std::uint16_t>(next), y};
  }
}

void AnsiEncoder::finish_frame(std::string& out, std::optional<Position> cursor) {
  // An unknown pen also compares unequal, so it is reset too.
  if (pen_ != Pen{}) set_pen(out, Pen{});
  const bool show = cursor && cursor->x < screen_.width && cursor->y < screen_.height;
  if (show) {
    move_to(out, *cursor);
    if (cursor_visible_ != true) out += "\x1b[?25h";
  } else if (cursor_visible_ != false) {
    out += "\x1b[?25l";
  }
  cursor_visible_ = show;
}

}  // namespace term

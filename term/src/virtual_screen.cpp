/*
 * Replays a stream of terminal output bytes and keeps the screen they would leave behind. feed()
 * runs a state machine one byte at a time; ground() gathers UTF-8 and hands complete characters to
 * print(), while dispatch_csi() applies finished control sequences to the cursor, the pen and the
 * buffer. The parser state lives in members, so a character or a sequence may be split between two
 * feed() calls. reversed_ holds one flag per cell, row by row at the buffer's width, so it must
 * change size together with buffer_. What is not understood is counted in counters_.unknown.
 */
#include "term/virtual_screen.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "term/glyph.hpp"

namespace term {
namespace {

// The high bits of the lead byte give the length: 0xE4 & 0xF0 is 0xE0, so three bytes. A stray
// continuation byte (0x80..0xBF) matches none of the masks and counts as one, which makes ground()
// print it at once instead of waiting for more.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // invalid lead byte: printed as U+FFFD on its own
}

// Splits at ';' and keeps empty places, so "5;;7" gives 5, -1, 7. The result is never empty: the
// loop also runs when start equals the size, so an empty text gives a single -1, and a bare "m"
// still carries one code to act on.
std::vector<int> parse_params(std::string_view text) {
  std::vector<int> params;
  std::size_t start = 0;
  while (start <= text.size()) {
    // find() returns npos after the last ';', and min() turns that into the end of the text.
    const std::size_t end = std::min(text.find(';', start), text.size());
    int value = -1;  // absent
    // from_chars leaves value alone when there are no digits or the number overflows, so both
    // cases stay -1.
    std::from_chars(text.data() + start, text.data() + end, value);
    params.push_back(value);
    start = end + 1;
  }
  return params;
}

// Zero falls back as well as an absent value, so "0A" moves up one row just as "A" does.
int param_or(const std::vector<int>& params, std::size_t i, int fallback) {
  return i < params.size() && params[i] > 0 ? params[i] : fallback;
}

// The colour an SGR code selects, counted from `base` (30 for the foreground,
// 40 for the background): base+0..7 the normal colours, base+9 the default,
// base+60..67 the bright ones; nothing for any other code. A lookup in a table
// of offsets rather than an index computed from the code, so that every access
// is visibly in bounds.
std::optional<Color> sgr_color(int code, int base) {
  struct Entry {
    int offset;
    Color color;
  };
  static constexpr Entry kColors[] = {
      {0, Color::Black},        {1, Color::Red},        {2, Color::Green},
      {3, Color::Yellow},       {4, Color::Blue},       {5, Color::Magenta},
      {6, Color::Cyan},         {7, Color::Gray},       {9, Color::Reset},
      {60, Color::DarkGray},    {61, Color::LightRed},  {62, Color::LightGreen},
      {63, Color::LightYellow}, {64, Color::LightBlue}, {65, Color::LightMagenta},
      {66, Color::LightCyan},   {67, Color::White},
  };
  // Code 94 with base 30 gives 64, LightBlue, and so does 104 with base 40. Code 41 with base 30
  // gives 11, which is not in the table, so the caller can try one base after the other without a
  // background code passing for a foreground one.
  const int offset = code - base;
  for (const Entry& entry : kColors) {
    if (entry.offset == offset) return entry.color;
  }
  return std::nullopt;
}

}  // namespace

VirtualScreen::VirtualScreen(Size size)
    : buffer_(Rect::of_size(size)), reversed_(std::size_t{size.width} * size.height, false) {}

bool VirtualScreen::reversed(std::uint16_t x, std::uint16_t y) const {
  const Size size = buffer_.area().size();
  // Column x must be checked on its own: with x equal to the width, the index below would land on
  // the first flag of the next row.
  if (x >= size.width || y >= size.height) return false;
  return reversed_[std::size_t{y} * size.width + x];
}

// Keeps the part that the old and the new screen share, anchored at the top left. Continuation
// cells are skipped, as a wide glyph is rewritten from its first cell.
void VirtualScreen::resize(Size size) {
  Buffer resized(Rect::of_size(size));
  const Rect kept = resized.area().intersection(buffer_.area());
  for (std::uint16_t y = kept.top(); y < kept.bottom(); ++y) {
    for (std::uint16_t x = kept.left(); x < kept.right(); ++x) {
      const Cell& old = buffer_.at(x, y);
      if (!old.is_continuation()) resized.set_symbol(x, y, old.symbol, old.style());
    }
  }
  // The new flags are filled before buffer_ and reversed_ are replaced, since this->reversed()
  // looks them up with the old width.
  std::vector<bool> reversed(std::size_t{size.width} * size.height, false);
  for (std::uint16_t y = kept.top(); y < kept.bottom(); ++y) {
    for (std::uint16_t x = kept.left(); x < kept.right(); ++x) {
      reversed[std::size_t{y} * size.width + x] = this->reversed(x, y);
    }
  }
  buffer_ = std::move(resized);
  reversed_ = std::move(reversed);
  // An empty screen puts the cursor at 0; a plain size - 1 would be -1 there and wrap to 65535.
  cursor_.x = std::min<std::uint16_t>(cursor_.x, size.width > 0 ? size.width - 1 : 0);
  cursor_.y = std::min<std::uint16_t>(cursor_.y, size.height > 0 ? size.height - 1 : 0);
  // The remembered cell may have been cut off, so a combining mark that comes next has nothing to
  // join.
  last_glyph_.reset();
}

void VirtualScreen::feed(std::string_view bytes) {
  counters_.bytes += bytes.size();
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::Ground:
        ground(byte);
        break;
      case State::Escape:
        if (byte == '[') {
          state_ = State::Csi;
          csi_params_.clear();
        } else if (byte == ']') {
          state_ = State::Osc;
          osc_.clear();
        } else {
          ++counters_.unknown;
          state_ = State::Ground;
        }
        break;
      case State::Csi:
        // 0x40..0x7E ends a sequence, and 0x20..0x3F (digits, ';', '?' and intermediates) is
        // collected for it. Other bytes abandon it.
        if (byte >= 0x40 && byte <= 0x7E) {
          dispatch_csi(static_cast<char>(byte));
          state_ = State::Ground;
        } else if (byte >= 0x20 && byte <= 0x3F) {
          csi_params_ += static_cast<char>(byte);
        } else {
          ++counters_.unknown;
          state_ = State::Ground;
        }
        break;
      case State::Osc:
        if (byte == 0x07) {
          end_osc();
        } else if (byte == 0x1B) {
          state_ = State::OscEscape;
        } else {
          osc_ += static_cast<char>(byte);
        }
        break;
      // An OSC string ends with BEL or with ESC and a backslash; this state has seen the ESC and
      // waits for the second half.
      case State::OscEscape:
        if (byte == '\\') {
          end_osc();
        } else {
          ++counters_.unknown;  // an OSC string cut by another sequence
          state_ = State::Ground;
        }
        break;
    }
  }
}

void VirtualScreen::end_osc() {
  ++counters_.osc;
  osc_strings_.push_back(std::move(osc_));
  // A moved-from string has an unspecified value, hence the explicit clear.
  osc_.clear();
  state_ = State::Ground;
}

// Collects a multi-byte character in utf8_ until it has the length its lead byte announced. A byte
// that is no continuation ends an unfinished character: what was gathered is printed first, then
// the byte is handled as if it came alone.
void VirtualScreen::ground(unsigned char byte) {
  if (!utf8_.empty()) {
    if ((byte & 0xC0) == 0x80) {
      utf8_ += static_cast<char>(byte);
      if (utf8_.size() == utf8_length(static_cast<unsigned char>(utf8_[0]))) {
        print(utf8_);
        utf8_.clear();
      }
      return;
    }
    print(utf8_);  // truncated sequence: shows as U+FFFD
    utf8_.clear();
  }
  if (byte == 0x1B) {
    state_ = State::Escape;
  } else if (byte == 0x07) {
    ++counters_.bells;
  } else if (byte == '\r') {
    cursor_.x = 0;
    ++counters_.cursor_moves;
    // Once the cursor has jumped, a combining mark no longer belongs to the glyph printed before.
    last_glyph_.reset();
  } else if (byte < 0x20 || byte == 0x7F) {
    // ESC, BEL and CR also lie below 0x20, so this catch-all has to come after them.
    ++counters_.unknown;
  } else if (utf8_length(byte) > 1) {
    utf8_ += static_cast<char>(byte);
  } else {
    print(std::string(1, static_cast<char>(byte)));
  }
}

// Draws at most one glyph, the first that GlyphReader finds in the argument. A zero-width one is
// appended to the last printed cell, or dropped if the cursor was moved or a CSI sequence came in
// between.
void VirtualScreen::print(const std::string& code_point) {
  GlyphReader reader(code_point);
  auto glyph = reader.next();
  if (!glyph) return;
  if (glyph->width == 0) {
    if (last_glyph_) {
      if (Cell* cell = buffer_.cell(last_glyph_->x, last_glyph_->y)) {
        cell->symbol += glyph->symbol;
      }
    }
    return;
  }
  const Size size = buffer_.area().size();
  // On 80 columns, a narrow glyph at column 79 fits and leaves the cursor at 80; the next one
  // gives 81 > 80 and wraps. A wide glyph wraps already at 79. On the bottom row the cursor
  // returns to column 0 of the same row.
  if (cursor_.x + glyph->width > size.width) {
    ++counters_.wraps;
    cursor_.x = 0;
    if (cursor_.y + 1 < size.height) ++cursor_.y;
  }
  buffer_.set_symbol(cursor_.x, cursor_.y, glyph->symbol, pen_);
  // A wide glyph marks both its cells; the min() keeps the loop inside the row when the screen is
  // narrower than the glyph.
  for (unsigned x = cursor_.x; x < std::min<unsigned>(cursor_.x + glyph->width, size.width); ++x) {
    reversed_[std::size_t{cursor_.y} * size.width + x] = pen_reversed_;
  }
  last_glyph_ = cursor_;
  ++counters_.glyphs;
  // Like a terminal, stay on the last column (pending wrap) rather than leave
  // the screen.
  cursor_.x = static_cast<std::uint16_t>(std::min<unsigned>(cursor_.x + glyph->width, size.width));
}

void VirtualScreen::dispatch_csi(char final_byte) {
  const Size size = buffer_.area().size();
  const bool is_private = !csi_params_.empty() && csi_params_[0] == '?';
  const auto params = parse_params(is_private ? std::string_view(csi_params_).substr(1)
                                              : std::string_view(csi_params_));
  // Takes an int so that a move past the left edge arrives as a negative number and becomes 0. The
  // max() keeps the upper bound from falling below 0 on an empty screen, where std::clamp would be
  // undefined.
  const auto clamp_x = [&](int x) {
    return static_cast<std::uint16_t>(std::clamp(x, 0, std::max(0, size.width - 1)));
  };
  const auto clamp_y = [&](int y) {
    return static_cast<std::uint16_t>(std::clamp(y, 0, std::max(0, size.height - 1)));
  };
  last_glyph_.reset();
  if (is_private) {
    // Only the first parameter is looked at; 0 stands for a missing one and matches neither mode.
    const int mode = param_or(params, 0, 0);
    const bool on = final_byte == 'h';
    if ((final_byte == 'h' || final_byte == 'l') && mode == 25) {
      cursor_visible_ = on;
    } else if ((final_byte == 'h' || final_byte == 'l') && mode == 1049) {
      alternate_screen_ = on;
    } else {
      ++counters_.unknown;
    }
    return;
  }
  switch (final_byte) {
    case 'H':
    case 'f':
      // The parameters are row, then column, both counted from 1: "5;10H" gives x = 9, y = 4, and
      // a bare "H" the top left corner.
      cursor_ = Position{clamp_x(param_or(params, 1, 1) - 1), clamp_y(param_or(params, 0, 1) - 1)};
      ++counters_.cursor_moves;
      break;
    case 'A':
      cursor_.y = clamp_y(cursor_.y - param_or(params, 0, 1));
      ++counters_.cursor_moves;
      break;
    case 'B':
      cursor_.y = clamp_y(cursor_.y + param_or(params, 0, 1));
      ++counters_.cursor_moves;
      break;
    case 'C':
      cursor_.x = clamp_x(cursor_.x + param_or(params, 0, 1));
      ++counters_.cursor_moves;
      break;
    case 'D':
      cursor_.x = clamp_x(cursor_.x - param_or(params, 0, 1));
      ++counters_.cursor_moves;
      break;
    case 'J':
      if (param_or(params, 0, 0) == 2) {
        const Rect area = buffer_.area();
        buffer_.resize(area);
        // The erased cells take the pen's background, and below its reverse flag too. The cursor
        // stays where it is.
        buffer_.set_style(area, Style{.bg = pen_.bg});
        reversed_.assign(reversed_.size(), pen_reversed_);
        ++counters_.erases;
      } else {
        ++counters_.unknown;
      }
      break;
    case 'm':
      ++counters_.sgr;
      // Codes take effect from left to right, so "0;1;31" resets the pen and then makes it bold
      // red. An absent code is -1 and resets like 0.
      for (const int code : params) {
        if (code <= 0) {
          pen_ = Style{Color::Reset, Color::Reset, false};
          pen_reversed_ = false;
        } else if (code == 1) {
          pen_.bold = true;
        } else if (code == 7 || code == 27) {
          pen_reversed_ = code == 7;
        } else if (code == 22) {
          pen_.bold = false;
        } else if (const auto fg = sgr_color(code, 30)) {
          pen_.fg = fg;
          ++counters_.colour_codes;
        } else if (const auto bg = sgr_color(code, 40)) {
          pen_.bg = bg;
          ++counters_.colour_codes;
        } else {
          ++counters_.unknown;
        }
      }
      break;
    default:
      ++counters_.unknown;
      break;
  }
}

}  // namespace term

/*
 * Turns buffers into plain text for test failures and debugging. One function gives the symbols
 * row by row; the full dump adds the styled runs beneath them, and the comparison lists differing
 * cells instead. All of them read cells through the bounds-checked at(), so their loops stay
 * within the buffer's own area, whose origin need not be (0, 0).
 */
#include "term/buffer_debug.hpp"

#include <ostream>

namespace term {
namespace {

std::string rect_text(Rect r) {
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict overlap
  // inside the inlined operator+(const char*, string&&).
  std::string text = "(";
  text += std::to_string(r.x);
  text += ", ";
  text += std::to_string(r.y);
  text += ") ";
  text += std::to_string(r.width);
  text += 'x';
  text += std::to_string(r.height);
  return text;
}

std::string style_text(const Cell& cell) {
  std::string text =
      "fg=" + std::string(color_name(cell.fg)) + " bg=" + std::string(color_name(cell.bg));
  if (cell.bold) text += " bold";
  return text;
}

std::string cell_text(const Cell& cell) { return "\"" + cell.symbol + "\" " + style_text(cell); }

}  // namespace

// The right half of a wide glyph has an empty symbol and adds nothing, so a row's text can hold
// fewer characters than the row has columns.
std::vector<std::string> buffer_lines(const Buffer& buffer) {
  const Rect area = buffer.area();
  std::vector<std::string> lines;
  for (std::uint16_t y = area.top(); y < area.bottom(); ++y) {
    std::string line;
    for (std::uint16_t x = area.left(); x < area.right(); ++x) line += buffer.at(x, y).symbol;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string describe(const Buffer& buffer) {
  const Rect area = buffer.area();
  std::string text = "buffer " + rect_text(area) + "\n";
  for (const auto& line : buffer_lines(buffer)) text += "  \"" + line + "\"\n";
  const Cell blank;
  for (std::uint16_t y = area.top(); y < area.bottom(); ++y) {
    std::uint16_t x = area.left();
    while (x < area.right()) {
      const Cell& first = buffer.at(x, y);
      // `end` is one past the run, which stops at the row's edge. Bold cells at columns 2 to 4
      // leave it at 5 and print as "x=2..4".
      std::uint16_t end = x + 1;
      while (end < area.right() && buffer.at(end, y).style() == first.style()) ++end;
      if (first.style() != blank.style()) {
        text += "  style y=" + std::to_string(y) + " x=" + std::to_string(x) + ".." +
                std::to_string(end - 1) + ": " + style_text(first) + "\n";
      }
      x = end;
    }
  }
  return text;
}

// Returns an empty string for equal buffers. Different areas are reported alone, because at()
// would throw for a cell that only one buffer has.
std::string describe_difference(const Buffer& actual, const Buffer& expected) {
  if (actual == expected) return {};
  if (actual.area() != expected.area()) {
    return "areas differ: actual " + rect_text(actual.area()) + ", expected " +
           rect_text(expected.area()) + "\n";
  }
  // Both loops test this limit, so the twelfth differing cell ends the whole scan, not just its
  // row.
  constexpr int kShown = 12;
  std::string text;
  int shown = 0;
  const Rect area = actual.area();
  for (std::uint16_t y = area.top(); y < area.bottom() && shown < kShown; ++y) {
    for (std::uint16_t x = area.left(); x < area.right() && shown < kShown; ++x) {
      if (actual.at(x, y) == expected.at(x, y)) continue;
      text += "  cell (" + std::to_string(x) + ", " + std::to_string(y) + "): actual " +
              cell_text(actual.at(x, y)) + ", expected " + cell_text(expected.at(x, y)) + "\n";
      ++shown;
    }
  }
  return text;
}

void PrintTo(const Buffer& buffer, std::ostream* out) { *out << "\n" << describe(buffer); }

}  // namespace term

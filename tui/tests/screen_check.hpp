// Drawing App into an in-memory terminal and checking what it shows: whole
// screens as literal lines, then the style of the cells under a piece of
// text. Failures print the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app.hpp"
#include "render.hpp"
#include "term/buffer.hpp"
#include "term/buffer_debug.hpp"
#include "term/style.hpp"
#include "term/terminal.hpp"
#include "term/test_backend.hpp"

namespace quilldesk::testing {

// The screen after one render() of `app` on a width x height terminal.
inline term::Buffer draw_screen(tui::App& app, std::uint16_t width, std::uint16_t height) {
  term::Terminal<term::TestBackend> terminal(term::TestBackend(width, height));
  auto drawn = terminal.draw([&](term::Frame& frame) { tui::render(frame, app); });
  EXPECT_TRUE(drawn.has_value());
  return terminal.backend().buffer();
}

// Each row of the screen, right-trimmed so that expected screens need no
// trailing blanks.
inline std::vector<std::string> screen_lines(const term::Buffer& screen) {
  std::vector<std::string> lines = term::buffer_lines(screen);
  for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

inline ::testing::AssertionResult ScreenShows(const term::Buffer& screen,
                                              const std::vector<std::string>& expected) {
  if (screen_lines(screen) == expected) return ::testing::AssertionSuccess();
  std::string want;
  for (const auto& line : expected) want += "  \"" + line + "\"\n";
  return ::testing::AssertionFailure()
         << "\nactual " << term::describe(screen) << "expected lines:\n"
         << want;
}

// The column where `text` starts on row `y` (counted in cells), or -1.
inline int column_of(const term::Buffer& screen, std::uint16_t y, std::string_view text,
                     int occurrence = 0) {
  std::string row;
  std::vector<int> column_at_byte;
  const term::Rect area = screen.area();
  for (std::uint16_t x = area.x; x < area.right(); ++x) {
    const std::string& symbol = screen.at(x, y).symbol;
    for (std::size_t i = 0; i < symbol.size(); ++i) column_at_byte.push_back(x);
    row += symbol;
  }
  std::size_t at = row.find(text);
  for (int i = 0; i < occurrence && at != std::string::npos; ++i) at = row.find(text, at + 1);
  return at == std::string::npos ? -1 : column_at_byte[at];
}

struct CellStyle {
  term::Color fg = term::Color::Reset;
  term::Color bg = term::Color::Reset;
  bool bold = false;
};

// Every cell under `text` on row `y` (its `occurrence`-th appearance) has
// exactly this style.
inline ::testing::AssertionResult TextStyled(const term::Buffer& screen, std::uint16_t y,
                                             std::string_view text, CellStyle want,
                                             int occurrence = 0) {
  const int start = column_of(screen, y, text, occurrence);
  if (start < 0) {
    return ::testing::AssertionFailure() << "\"" << text << "\" not on row " << y << "\n"
                                         << term::describe(screen);
  }
  std::size_t bytes = 0;
  for (std::uint16_t x = static_cast<std::uint16_t>(start);
       bytes < text.size() && x < screen.area().right(); ++x) {
    const term::Cell& cell = screen.at(x, y);
    if (cell.fg != want.fg || cell.bg != want.bg || cell.bold != want.bold) {
      return ::testing::AssertionFailure()
             << "\"" << text << "\" on row " << y << ": cell " << x << " ('" << cell.symbol
             << "') is " << term::color_name(cell.fg) << " on " << term::color_name(cell.bg)
             << (cell.bold ? " bold" : "") << ", want " << term::color_name(want.fg) << " on "
             << term::color_name(want.bg) << (want.bold ? " bold" : "") << "\n"
             << term::describe(screen);
    }
    bytes += cell.symbol.size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace quilldesk::testing

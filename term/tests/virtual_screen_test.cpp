#include "term/virtual_screen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "term/testing/screen_assert.hpp"

namespace term {
namespace {

// The emulator is what every terminal test trusts, so it gets its own check
// against sequences written by hand.
TEST(VirtualScreen, InterpretsMovesColoursAndGlyphs) {
  VirtualScreen screen(Size{8, 3});
  screen.feed("\x1b[2;3Hab\x1b[1;31mc\x1b[0m");  // row 2, column 3
  screen.feed(
      "\x1b[H\xE4\xB8\xAD"
      "e\xCC\x81");  // a wide glyph, then e + acute
  screen.feed("\x1b[3;8Hz\rq\x1b[2Cr\x1b[1Ds");
  screen.feed("\x1b[42m\x1b[22;97mW");

  Buffer expected = Buffer::with_lines({"中e\xCC\x81     ", "  abc   ", "q  s   z"});
  expected.set_style(Rect{4, 1, 1, 1}, Style{.fg = Color::Red, .bold = true});
  expected.set_style(Rect{4, 2, 1, 1}, Style{.fg = Color::White, .bg = Color::Green});
  expected.set_symbol(4, 2, "W", Style{});
  EXPECT_TRUE(ScreensEqual(screen.buffer(), expected));
  EXPECT_EQ(screen.cursor(), (Position{5, 2}));
  EXPECT_EQ(screen.counters().unknown, 0u);
  EXPECT_EQ(screen.counters().sgr, 4u);
}

TEST(VirtualScreen, EraseModesAndUnknownSequences) {
  VirtualScreen screen(Size{3, 1});
  screen.feed("abc\x1b[?1049h\x1b[?25l");
  EXPECT_TRUE(screen.alternate_screen());
  EXPECT_FALSE(screen.cursor_visible());
  screen.feed("\x1b[44m\x1b[2J");
  Buffer expected = Buffer::with_lines({"   "});
  expected.set_style(expected.area(), Style{.bg = Color::Blue});  // erase paints the background
  EXPECT_TRUE(ScreensEqual(screen.buffer(), expected));
  screen.feed("\x1b[5n\n\x1b(B");
  EXPECT_EQ(screen.counters().unknown, 3u);
}

// Every SGR colour form the encoder may write, and the codes next to them
// that select nothing (38/48 take arguments this emulator does not read).
TEST(VirtualScreen, ColourCodes) {
  struct Case {
    std::string_view sgr;
    std::optional<Color> fg;
    std::optional<Color> bg;
    bool unknown;
  };
  const Case cases[] = {
      {"30", Color::Black, {}, false},
      {"37", Color::Gray, {}, false},
      {"39", Color::Reset, {}, false},
      {"40", {}, Color::Black, false},
      {"47", {}, Color::Gray, false},
      {"49", {}, Color::Reset, false},
      {"90", Color::DarkGray, {}, false},
      {"97", Color::White, {}, false},
      {"100", {}, Color::DarkGray, false},
      {"107", {}, Color::White, false},
      {"38", {}, {}, true},
      {"48", {}, {}, true},
      {"98", {}, {}, true},
      {"108", {}, {}, true},
      {"69", {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sgr);
    VirtualScreen screen(Size{1, 1});
    screen.feed("\x1b[35;45m\x1b[" + std::string(c.sgr) + "mW");
    const Cell& cell = screen.buffer().at(0, 0);
    EXPECT_EQ(cell.fg, c.fg.value_or(Color::Magenta));
    EXPECT_EQ(cell.bg, c.bg.value_or(Color::Magenta));
    EXPECT_EQ(screen.counters().unknown, c.unknown ? 1u : 0u);
  }
}

TEST(VirtualScreen, PrintingPastTheMarginWraps) {
  VirtualScreen screen(Size{3, 2});
  screen.feed("abcd");
  EXPECT_EQ(screen.counters().wraps, 1u);
  EXPECT_TRUE(ScreensEqual(screen.buffer(), Buffer::with_lines({"abc", "d  "})));
}

}  // namespace
}  // namespace term

/*
 * Checks how styled text lands in a buffer, first for single lines and then for paragraphs inside
 * a block or on top of one another. Tests render into a blank buffer and compare it whole with an
 * expected one, so cells that should have stayed untouched are checked too.
 */
#include <gtest/gtest.h>

#include "term/testing/screen_assert.hpp"
#include "term/buffer.hpp"
#include "term/paragraph.hpp"
#include "term/text.hpp"

namespace term {
namespace {

TEST(Line, AlignmentWithinTheRow) {
  struct Case {
    const char* name;
    Line line;
    Alignment fallback;
    std::string_view expected;
  };
  // The row has 7 cells. Two letters leave 5 spare, so right alignment starts at column 5 and
  // centring at 5 / 2 = 2. The wide glyph takes two cells and also starts at column 5. Text that
  // is too long keeps its beginning, even when aligned right.
  const Case cases[] = {
      {"left by default", Line("ab"), Alignment::Left, "ab     "},
      {"right", Line("ab").aligned(Alignment::Right), Alignment::Left, "     ab"},
      {"center rounds down", Line("ab").aligned(Alignment::Center), Alignment::Left, "  ab   "},
      {"fallback applies without an own alignment", Line("ab"), Alignment::Right, "     ab"},
      {"own alignment beats the fallback", Line("ab").aligned(Alignment::Left), Alignment::Right,
       "ab     "},
      {"wider than the row: cut on the right", Line("abcdefghij").aligned(Alignment::Right),
       Alignment::Left, "abcdefg"},
      {"wide glyphs count twice", Line("中").aligned(Alignment::Right), Alignment::Left, "     中"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buffer(Rect{0, 0, 7, 1});
    c.line.render(buffer.area(), buffer, c.fallback);
    EXPECT_TRUE(ScreensEqual(buffer, Buffer::with_lines({c.expected})));
  }
}

TEST(Line, SpanStylesLayerOverTheLineStyle) {
  Buffer buffer(Rect{0, 0, 6, 1});
  // The line's style fills the full row, and a span changes just the fields it sets: ab keeps the
  // blue background and c keeps the white foreground.
  const Line line(
      {Span{"ab", Style{.fg = Color::Red}}, Span{"c", Style{.bg = Color::Cyan, .bold = true}}},
      Style{.fg = Color::White, .bg = Color::Blue});
  line.render(buffer.area(), buffer);

  Buffer expected = Buffer::with_lines({"abc   "});
  expected.set_style(Rect{0, 0, 6, 1}, Style{.fg = Color::White, .bg = Color::Blue});
  expected.set_style(Rect{0, 0, 2, 1}, Style{.fg = Color::Red});
  expected.set_style(Rect{2, 0, 1, 1}, Style{.bg = Color::Cyan, .bold = true});
  EXPECT_TRUE(ScreensEqual(buffer, expected));
}

TEST(Paragraph, LinesInsideABlockWithMixedAlignment) {
  Buffer buffer(Rect{0, 0, 10, 5});
  // The border leaves 8 by 3 cells, so the fourth line is dropped. The second line's own alignment
  // wins over the paragraph's centring, and mid starts (8 - 3) / 2 = 2 cells in.
  const Paragraph paragraph{
      .lines = {Line("left"), Line("right").aligned(Alignment::Right), Line("mid"),
                Line("cut off")},
      .block = Block{.borders = Borders::All, .title = Line("T")},
      .alignment = Alignment::Center,
  };
  paragraph.render(buffer.area(), buffer);
  EXPECT_TRUE(ScreensEqual(buffer, Buffer::with_lines({
                                       "┌T───────┐",
                                       "│  left  │",
                                       "│   right│",
                                       "│  mid   │",
                                       "└────────┘",
                                   })));
}

TEST(Paragraph, DrawnOverAnotherKeepsTheCellsItDoesNotCover) {
  Buffer buffer(Rect{0, 0, 12, 1});
  Paragraph{.lines = {Line(" status", Style{.fg = Color::Gray})}}.render(buffer.area(), buffer);
  // Three cells aligned right in 12 start at column 9. The status text ends at column 6, so it
  // stays as drawn, with its own colour.
  Paragraph{.lines = {Line("v1 ", Style{.fg = Color::DarkGray})}, .alignment = Alignment::Right}
      .render(buffer.area(), buffer);

  Buffer expected = Buffer::with_lines({" status  v1 "});
  expected.set_style(Rect{0, 0, 7, 1}, Style{.fg = Color::Gray});
  // The trailing space belongs to the text, so it is styled as well.
  expected.set_style(Rect{9, 0, 3, 1}, Style{.fg = Color::DarkGray});
  EXPECT_TRUE(ScreensEqual(buffer, expected));
}

}  // namespace
}  // namespace term

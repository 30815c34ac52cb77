/*
 * Checks how blocks and Clear draw into a buffer, comparing each result with an expected buffer
 * built by hand. The block cases cover title clipping, the layering of styles and areas too small
 * for a full frame. Expected styles are applied in sequence, since a later set_style overrides the
 * fields it shares with an earlier one.
 */
#include "term/block.hpp"

#include <gtest/gtest.h>

#include "term/testing/screen_assert.hpp"
#include "term/clear.hpp"

namespace term {
namespace {

TEST(Block, BordersTitleAndStyles) {
  // The title is 12 cells wide but only 10 fit between the corners, so its closing parenthesis and
  // trailing space are cut.
  Buffer buffer(Rect{0, 0, 12, 3});
  const Block block{.borders = Borders::All,
                    .title = Line(" Orders (2) "),
                    .border_style = Style{.fg = Color::Cyan}};
  block.render(buffer.area(), buffer);

  Buffer expected = Buffer::with_lines({
      "┌ Orders (2┐",
      "│          │",
      "└──────────┘",
  });
  expected.set_style(Rect{0, 0, 12, 3}, Style{.fg = Color::Cyan});
  // The line above colored the interior too; this puts it back, since border_style must reach only
  // the border and the title on it.
  expected.set_style(Rect{1, 1, 10, 1}, Style{.fg = Color::Reset});
  EXPECT_TRUE(ScreensEqual(buffer, expected));
  EXPECT_EQ(block.inner(buffer.area()), (Rect{1, 1, 10, 1}));
}

TEST(Block, StyledTitleSpansAndBlockStyle) {
  Buffer buffer(Rect{0, 0, 8, 3});
  const Block block{.borders = Borders::All,
                    .title = Line({Span{"A", Style{.fg = Color::Yellow, .bold = true}}}),
                    .border_style = Style{.fg = Color::Gray},
                    .style = Style{.bg = Color::Black}};
  block.render(buffer.area(), buffer);

  Buffer expected = Buffer::with_lines({"┌A─────┐", "│      │", "└──────┘"});
  // The block's background covers the interior as well as the frame. The title cell is patched
  // last because its yellow has to win over the border's gray.
  expected.set_style(expected.area(), Style{.bg = Color::Black});
  expected.set_style(Rect{0, 0, 8, 1}, Style{.fg = Color::Gray});
  expected.set_style(Rect{0, 2, 8, 1}, Style{.fg = Color::Gray});
  expected.set_style(Rect{0, 1, 1, 1}, Style{.fg = Color::Gray});
  expected.set_style(Rect{7, 1, 1, 1}, Style{.fg = Color::Gray});
  expected.set_style(Rect{1, 0, 1, 1}, Style{.fg = Color::Yellow, .bold = true});
  EXPECT_TRUE(ScreensEqual(buffer, expected));
}

// Each side of the border takes one cell and the inner size stops at 0: a 3 by 1 area gives an
// inner width of 1 and height of 0, with the origin still moved to 1, 1.
TEST(Block, TinyAreasDrawWhatFits) {
  struct Case {
    const char* name;
    Rect area;
    std::vector<std::string_view> expected;
    Rect inner;
  };
  const Case cases[] = {
      {"two by two", {0, 0, 2, 2}, {"┌┐ ", "└┘ ", "   "}, {1, 1, 0, 0}},
      {"one row", {0, 0, 3, 1}, {"┌─┐", "   ", "   "}, {1, 1, 1, 0}},
      {"one column", {0, 0, 1, 3}, {"┌  ", "│  ", "└  "}, {1, 1, 0, 1}},
      {"empty", {1, 1, 0, 0}, {"   ", "   ", "   "}, {1, 1, 0, 0}},
      {"reaching past the buffer: borders at the clipped edges",
       {1, 1, 5, 5},
       {"   ", " ┌┐", " └┘"},
       {2, 2, 3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buffer(Rect{0, 0, 3, 3});
    const Block block = Block::bordered();
    block.render(c.area, buffer);
    EXPECT_TRUE(ScreensEqual(buffer, Buffer::with_lines({c.expected.begin(), c.expected.end()})));
    // inner works on the area as given, while render clips it to the buffer. For 5 by 5 at 1, 1
    // the frame drawn is 2 by 2, yet inner is 3 by 3 at 2, 2.
    EXPECT_EQ(block.inner(c.area), c.inner);
  }
}

TEST(Clear, BlanksTheAreaIncludingStylesAndStraddlingWideGlyphs) {
  Buffer buffer = Buffer::with_lines({"abc中", "defgh"});
  buffer.set_style(buffer.area(), Style{.fg = Color::Red, .bg = Color::Blue, .bold = true});
  // Covers columns 1 to 3, and column 3 is the first half of a wide glyph that reaches into column
  // 4. Half a glyph can't be shown, so both of its cells turn blank.
  Clear{}.render(Rect{1, 0, 3, 1}, buffer);

  Buffer expected = Buffer::with_lines({"a    ", "defgh"});
  expected.set_style(expected.area(), Style{.fg = Color::Red, .bg = Color::Blue, .bold = true});
  // Column 4 lost its symbol but lies outside the area, so it keeps the old colors and bold.
  expected.set_style(Rect{1, 0, 3, 1}, Style{Color::Reset, Color::Reset, false});
  EXPECT_TRUE(ScreensEqual(buffer, expected));
}

}  // namespace
}  // namespace term

/*
 * Renders tables into small buffers and compares the whole result, text and styles, with a buffer
 * built by hand. A render also corrects the TableState passed to it, so many tests check the state
 * together with the screen. The state tests cover the same correction on its own, for callers that
 * need the visible range before they build any rows. Together they pin down one rule: selection
 * and offset stay inside the row count, and the selected row stays in view whenever there is room
 * for a body row.
 */
#include "term/table.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term/testing/screen_assert.hpp"
#include "term/buffer_debug.hpp"

namespace term {
namespace {

const Style kHighlight{.fg = Color::White, .bg = Color::Blue, .bold = true};

// The second row has a cell with a colour of its own, to be overridden by the highlight, and the
// third starts with wide glyphs, which must not shift the columns after them.
Table positions_like_table() {
  return Table{
      .rows = {Row{{Line("AAPL"), Line("10", Style{.fg = Color::Green}), Line("1.5")}},
               Row{{Line("MSFT"), Line("-3", Style{.fg = Color::Red}), Line("2.25")}},
               Row{{Line("中文"), Line("0"), Line("x")}}},
      .header = Row{{Line("Symbol"), Line("Qty"), Line("Cost")},
                    Style{.fg = Color::Yellow, .bold = true}},
      .widths = {Constraint::percentage(50), Constraint::percentage(25),
                 Constraint::percentage(25)},
      .block = Block{.borders = Borders::All, .title = Line(" Pos (3) ")},
      .highlight_style = kHighlight,
  };
}

TEST(Table, HeaderPercentColumnsAndHighlightedSelection) {
  // The border leaves 20 columns and two gaps take 2, so 18 are shared as 9, 5 and 4. Qty
  // therefore starts at x = 1 + 9 + 1 = 11 and Cost at x = 17.
  Buffer buffer(Rect{0, 0, 22, 6});
  TableState state{.selected = 1};
  positions_like_table().render(buffer.area(), buffer, state);

  Buffer expected = Buffer::with_lines({
      "┌ Pos (3) ───────────┐",
      "│Symbol    Qty   Cost│",
      "│AAPL      10    1.5 │",
      "│MSFT      -3    2.25│",
      "│中文      0     x   │",
      "└────────────────────┘",
  });
  // The header style covers the full inner width, gaps included, while the green below covers just
  // the two cells of its text.
  expected.set_style(Rect{1, 1, 20, 1}, Style{.fg = Color::Yellow, .bold = true});
  expected.set_style(Rect{11, 2, 2, 1}, Style{.fg = Color::Green});
  // The highlight covers the whole row, gaps included, over the Red cell.
  expected.set_style(Rect{1, 3, 20, 1}, kHighlight);
  EXPECT_TRUE(ScreensEqual(buffer, expected));
  EXPECT_EQ(state, (TableState{.selected = 1, .offset = 0}));
}

// A highlight is laid over the cells as a patch: this one sets only the background, so the red and
// bold of the text must survive.
TEST(Table, HighlightKeepsCellFieldsItDoesNotSet) {
  Buffer buffer(Rect{0, 0, 6, 1});
  const Table table{.rows = {Row{{Line("ab", Style{.fg = Color::Red, .bold = true})}}},
                    .widths = {Constraint::percentage(100)},
                    .highlight_style = Style{.bg = Color::Blue}};
  TableState state{.selected = 0};
  table.render(buffer.area(), buffer, state);
  Buffer expected = Buffer::with_lines({"ab    "});
  expected.set_style(expected.area(), Style{.bg = Color::Blue});
  expected.set_style(Rect{0, 0, 2, 1}, Style{.fg = Color::Red, .bold = true});
  EXPECT_TRUE(ScreensEqual(buffer, expected));
}

// Of the 9 columns, 4 go to the first cell and 1 to the gap, which leaves 4 for the second
// although it asks for 100 percent. The third cell has no width and is not drawn.
TEST(Table, ColumnsBeyondTheWidthsAndTextBeyondAColumnAreCut) {
  Buffer buffer(Rect{0, 0, 9, 1});
  const Table table{.rows = {Row{{Line("abcdefgh"), Line("xyz"), Line("never")}}},
                    .widths = {Constraint::length(4), Constraint::percentage(100)}};
  table.render(buffer.area(), buffer);
  EXPECT_TRUE(ScreensEqual(buffer, Buffer::with_lines({"abcd xyz "})));
}

// One column of rows "r0", "r1", ...; a header and three body rows.
struct ScrollCase {
  // The state in after serves twice: it is compared with the corrected state, and the expected
  // screen is built from it.
  const char* name;
  std::size_t rows;
  TableState before;
  TableState after;
};

TEST(Table, RenderCorrectsTheStateAndKeepsTheSelectionVisible) {
  // The view holds three body rows. Selecting row 9 needs offset 9 - 3 + 1 = 7, and with ten rows
  // 7 is also the largest offset that leaves no empty tail. When two rows fit entirely, the offset
  // falls back to 0.
  const ScrollCase cases[] = {
      {"no selection stays at the top", 10, {std::nullopt, 0}, {std::nullopt, 0}},
      {"selection inside the view", 10, {2, 0}, {2, 0}},
      {"selection just below scrolls by one", 10, {3, 0}, {3, 1}},
      {"selection far below ends the view on it", 10, {9, 0}, {9, 7}},
      {"selection above the view starts it there", 10, {0, 5}, {0, 0}},
      {"selection visible: offset kept", 10, {4, 3}, {4, 3}},
      {"stale selection past the end is clamped", 10, {25, 0}, {9, 7}},
      {"stale offset leaves no empty tail", 10, {std::nullopt, 9}, {std::nullopt, 7}},
      {"everything fits", 2, {1, 1}, {1, 0}},
      {"no rows: no selection", 0, {3, 4}, {std::nullopt, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table table{.header = Row{{Line("H")}},
                .widths = {Constraint::percentage(100)},
                .highlight_style = Style{.bold = true}};
    for (std::size_t i = 0; i < c.rows; ++i)
      table.rows.push_back(Row{{Line("r" + std::to_string(i))}});
    Buffer buffer(Rect{0, 0, 3, 4});
    TableState state = c.before;
    table.render(buffer.area(), buffer, state);
    EXPECT_EQ(state.selected, c.after.selected);
    EXPECT_EQ(state.offset, c.after.offset);

    // Lines must be exactly three cells wide. With at most ten rows each index has one digit, so
    // the letter, the digit and a space fill the width.
    std::vector<std::string> lines{"H  "};
    for (std::size_t i = c.after.offset; i < c.after.offset + 3; ++i) {
      // Indexes past the last row become blank lines, as in the cases with two rows and none.
      lines.push_back(i < c.rows ? "r" + std::to_string(i) + " " : "   ");
    }
    Buffer expected = Buffer::with_lines(lines);
    if (c.after.selected) {
      expected.set_style(
          Rect{0, static_cast<std::uint16_t>(1 + *c.after.selected - c.after.offset), 3, 1},
          Style{.bold = true});
    }
    EXPECT_TRUE(ScreensEqual(buffer, expected));
  }
}

// The header takes the only line. The selection must still be clamped, from 7 to the last row, 1,
// even though no body row is drawn.
TEST(Table, NoRoomForBodyRowsStillCorrectsTheState) {
  Table table{.rows = {Row{{Line("a")}}, Row{{Line("b")}}},
              .header = Row{{Line("H")}},
              .widths = {Constraint::length(1)}};
  Buffer buffer(Rect{0, 0, 1, 1});
  TableState state{.selected = 7, .offset = 1};
  table.render(buffer.area(), buffer, state);
  EXPECT_EQ(state.selected, std::optional<std::size_t>(1));
  EXPECT_TRUE(ScreensEqual(buffer, Buffer::with_lines({"H"})));
}

// What an application that builds only the rows on screen relies on: the
// corrected state, the range it shows, and that correcting again (as render
// does) changes nothing.
TEST(TableState, CorrectReturnsTheRowsShown) {
  struct Case {
    const char* name;
    std::size_t rows;
    std::size_t visible;
    TableState before;
    TableState after;
    // Half-open: the second number is one past the last row shown.
    RowRange shown;
  };
  // Selection 15 with five visible rows moves the offset to 15 - 5 + 1 = 11 and shows 11 to 15.
  // With visible 0 there is no row to keep in view, so the offset is only limited to the row count
  // and the range is empty.
  const Case cases[] = {
      {"selection above the window", 20, 5, {2, 8}, {2, 2}, {2, 7}},
      {"selection inside the window", 20, 5, {10, 8}, {10, 8}, {8, 13}},
      {"selection below the window", 20, 5, {15, 8}, {15, 11}, {11, 16}},
      {"no selection keeps the offset", 20, 5, {std::nullopt, 8}, {std::nullopt, 8}, {8, 13}},
      {"rows shrank under the selection", 6, 5, {15, 11}, {5, 1}, {1, 6}},
      {"rows shrank under the offset", 3, 5, {std::nullopt, 11}, {std::nullopt, 0}, {0, 3}},
      {"zero rows", 0, 5, {4, 2}, {std::nullopt, 0}, {0, 0}},
      {"visible 0 keeps the offset inside the list", 20, 0, {15, 30}, {15, 20}, {20, 20}},
      {"visible 0 and zero rows", 0, 0, {1, 1}, {std::nullopt, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableState state = c.before;
    EXPECT_EQ(state.correct(c.rows, c.visible), c.shown);
    EXPECT_EQ(state, c.after);
    EXPECT_EQ(state.correct(c.rows, c.visible), c.shown) << "a second correction";
    EXPECT_EQ(state, c.after) << "a second correction";
  }
}

TEST(Table, VisibleRowsLeaveOutTheBorderAndTheHeader) {
  const Table bare{};
  // The border takes two lines and the header one, so a height of 6 leaves 3. A height of 2 is
  // used up by the border, and the count must stop at 0 instead of wrapping.
  const Table boxed_with_header{.header = Row{{Line("H")}}, .block = Block::bordered()};
  EXPECT_EQ(bare.visible_rows(Rect{0, 0, 4, 6}), 6u);
  EXPECT_EQ(boxed_with_header.visible_rows(Rect{0, 0, 4, 6}), 3u);
  EXPECT_EQ(boxed_with_header.visible_rows(Rect{0, 0, 4, 2}), 0u) << "no room for the header";
}

// A table holding only some of its rows counts them all: the state is
// corrected against row_count, held rows land at their own index and rows
// not held stay blank (the selection's highlight included).
TEST(Table, HoldingOnlySomeRowsDrawsThemAtTheirPlace) {
  const Table table{.rows = {Row{{Line("r5")}}, Row{{Line("r6")}}},
                    .first_row = 5,
                    .row_count = 100,
                    .widths = {Constraint::length(2)},
                    .highlight_style = Style{.bg = Color::Blue}};
  Buffer buffer(Rect{0, 0, 2, 3});
  // Offset 4 shows rows 4, 5 and 6. Row 4 is not held, so the first line stays blank and the two
  // held rows follow at y = 1 and 2.
  TableState state{.selected = 6, .offset = 4};
  table.render(buffer.area(), buffer, state);
  EXPECT_EQ(state, (TableState{.selected = 6, .offset = 4}));
  Buffer expected = Buffer::with_lines({"  ", "r5", "r6"});
  expected.set_style(Rect{0, 2, 2, 1}, Style{.bg = Color::Blue});
  EXPECT_TRUE(ScreensEqual(buffer, expected));

  // Clamping to the two held rows would give a selection near 6; clamping to row_count gives 99.
  // Row 99 is not held, so just the state is checked.
  TableState past_the_end{.selected = 500, .offset = 0};
  table.render(buffer.area(), buffer, past_the_end);
  EXPECT_EQ(past_the_end.selected, std::optional<std::size_t>(99))
      << "corrected against all the rows";
}

}  // namespace
}  // namespace term

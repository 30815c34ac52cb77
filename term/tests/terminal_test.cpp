/*
 * Checks a Terminal from both ends: what the emulated screen shows after each frame, and what it
 * took to get there in bytes, cells, SGR sequences and erases. A draw hands a Frame to a callback
 * that paints it; the terminal writes the difference to the TestBackend, whose virtual screen
 * interprets those bytes into the buffer the tests compare with one built by hand. Fixture tests
 * start after a blank frame, while the tests that need a first frame, a colour mode or another
 * size build their own terminal.
 */
#include "term/terminal.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term/testing/screen_assert.hpp"
#include "term/paragraph.hpp"
#include "term/test_backend.hpp"
#include "term/text.hpp"

namespace term {
namespace {

// A terminal whose first (blank) frame is already on screen and whose record
// is cleared, so each test sees only what its own frames wrote.
class TerminalTest : public ::testing::Test {
 protected:
  // The order matters: the first frame erases the screen, so the record is cleared after it.
  // Otherwise that erase would be counted in tests such as the resize one, which expects exactly
  // one.
  TerminalTest() : terminal_(TestBackend(20, 4)) {
    EXPECT_TRUE(terminal_.draw([](Frame&) {}).has_value());
    terminal_.backend().clear_record();
  }

  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value; after a
  // failed draw the test goes on with default stats. A test that wants the failure itself must
  // call terminal_.draw directly.
  template <typename Render>
  FrameStats draw(Render&& render) {
    auto stats = terminal_.draw(render);
    EXPECT_TRUE(stats.has_value()) << (stats ? "" : stats.error().message());
    return stats.value_or(FrameStats{});
  }

  const Buffer& screen() const { return terminal_.backend().buffer(); }
  const ScreenCounters& counters() const { return terminal_.backend().screen().counters(); }

  Terminal<TestBackend> terminal_;
};

// Captures by value, so the returned callback owns its text and can be drawn after the arguments
// are gone.
auto text_at(std::uint16_t x, std::uint16_t y, std::string text, Style style = {}) {
  return [=](Frame& frame) { frame.buffer().set_string(x, y, text, style); };
}

TEST_F(TerminalTest, FirstFrameClearsAndDrawsEverything) {
  Terminal<TestBackend> fresh(TestBackend(6, 2));
  auto stats = fresh.draw([](Frame& frame) {
    frame.render_widget(Paragraph{.lines = {Line("ab", Style{.fg = Color::Red}), Line("中")}},
                        frame.area());
  });
  ASSERT_TRUE(stats.has_value());
  EXPECT_TRUE(stats->full_redraw);
  // The first write alone accounts for all the frame's bytes, so a frame is not split over several
  // writes.
  EXPECT_EQ(stats->bytes, fresh.backend().writes().at(0).size());
  // The wide glyph takes two columns, so four spaces fill its row of six.
  Buffer expected = Buffer::with_lines({"ab    ", "中    "});
  expected.set_style(Rect{0, 0, 2, 1}, Style{.fg = Color::Red});
  EXPECT_TRUE(ScreensEqual(fresh.backend().buffer(), expected));
  EXPECT_FALSE(fresh.backend().screen().cursor_visible());
  EXPECT_EQ(fresh.backend().screen().counters().erases, 1u);
  EXPECT_EQ(fresh.backend().screen().counters().unknown, 0u);
}

TEST_F(TerminalTest, UnchangedFrameWritesNothing) {
  draw(text_at(1, 1, "hello", Style{.fg = Color::Cyan}));
  // Counted after the first draw, so the comparison below also catches an empty write, which the
  // byte count would miss.
  const std::size_t writes = terminal_.backend().writes().size();
  const FrameStats again = draw(text_at(1, 1, "hello", Style{.fg = Color::Cyan}));
  EXPECT_EQ(again.bytes, 0u);
  EXPECT_EQ(again.cells, 0u);
  EXPECT_EQ(terminal_.backend().writes().size(), writes);
}

TEST_F(TerminalTest, OneChangedCellCostsAHandfulOfBytes) {
  draw(text_at(0, 2, "hello world"));
  const FrameStats stats = draw(text_at(0, 2, "hello World"));
  EXPECT_EQ(stats.cells, 1u);
  // A move such as ESC [ 3 ; 7 H takes 6 bytes and the letter 1, which fits; rewriting the 11
  // characters of the text would not.
  EXPECT_LE(stats.bytes, 10u);
  EXPECT_TRUE(
      ScreensEqual(screen(), Buffer::with_lines({"                    ", "                    ",
                                                 "hello World         ", "                    "})));
}

TEST_F(TerminalTest, SgrOnlyWhereTheStyleChanges) {
  const FrameStats stats = draw([](Frame& frame) {
    Buffer& b = frame.buffer();
    b.set_string(0, 0, "aaaa", Style{.fg = Color::Red});
    b.set_string(4, 0, "bbbb", Style{.fg = Color::Red, .bold = true});
    b.set_string(8, 0, "cccc", Style{});
  });
  EXPECT_EQ(stats.cells, 12u);
  // Red, then bold added, then back to the default; nothing per cell, and the
  // cells follow each other without cursor moves.
  EXPECT_EQ(counters().sgr, 3u);
  EXPECT_EQ(counters().cursor_moves, 0u);
  Buffer expected(Rect{0, 0, 20, 4});
  expected.set_string(0, 0, "aaaabbbbcccc", Style{});
  expected.set_style(Rect{0, 0, 8, 1}, Style{.fg = Color::Red});
  // Adds bold on top of the red set above: columns 4 to 7 end up red and bold, 8 to 11 keep the
  // default.
  expected.set_style(Rect{4, 0, 4, 1}, Style{.bold = true});
  EXPECT_TRUE(ScreensEqual(screen(), expected));
}

// NO_COLOR: not one colour code reaches the terminal, and what a background
// marked (a highlight, a badge) is drawn in reverse video, bold kept, also
// across frames that change only the colours.
TEST(MonochromeTerminal, WritesNoColourAndReversesBackgrounds) {
  Terminal<TestBackend> terminal(TestBackend(12, 2), ColorMode::Monochrome);
  const auto frame_with = [](Color highlight) {
    return [=](Frame& frame) {
      Buffer& b = frame.buffer();
      b.set_string(0, 0, "plain", Style{.fg = Color::Red});
      b.set_string(6, 0, "badge", Style{.fg = Color::Black, .bg = highlight, .bold = true});
      b.set_string(0, 1, "row", Style{.fg = Color::White, .bg = Color::Blue});
      b.set_string(4, 1, "bold", Style{.fg = Color::Green, .bold = true});
    };
  };
  for (const Color highlight : {Color::Green, Color::Yellow}) {
    SCOPED_TRACE(color_name(highlight));
    ASSERT_TRUE(terminal.draw(frame_with(highlight)).has_value());
    const VirtualScreen& shown = terminal.backend().screen();
    EXPECT_EQ(shown.counters().colour_codes, 0u);
    EXPECT_EQ(shown.counters().unknown, 0u);
    // The expected cells carry no colour and no reversal; the buffer comparison does not show
    // reverse video, so the loop below checks it column by column.
    Buffer expected = Buffer::with_lines({"plain badge ", "row bold    "});
    expected.set_style(Rect{6, 0, 5, 1}, Style{.bold = true});
    expected.set_style(Rect{4, 1, 4, 1}, Style{.bold = true});
    EXPECT_TRUE(ScreensEqual(terminal.backend().buffer(), expected));
    for (std::uint16_t x = 0; x < 12; ++x) {
      // Only "badge" (columns 6 to 10) and "row" (0 to 2) have a background; "plain" and "bold"
      // set just a foreground and must stay unreversed.
      EXPECT_EQ(shown.reversed(x, 0), x >= 6 && x < 11) << "column " << x;
      EXPECT_EQ(shown.reversed(x, 1), x < 3) << "column " << x;
    }
  }
}

TEST_F(TerminalTest, ResizeClearsAndRedrawsTheWholeFrame) {
  const auto centred = [](Frame& frame) {
    frame.render_widget(Paragraph{.lines = {Line("mid")}, .alignment = Alignment::Center},
                        frame.area());
  };
  draw(centred);
  // Only the backend is told of the new size; the terminal has to notice it in the next draw.
  // There "mid" gets (9 - 3) / 2 = 3 blanks on each side.
  terminal_.backend().resize(9, 2);
  const FrameStats stats = draw(centred);
  EXPECT_TRUE(stats.full_redraw);
  EXPECT_EQ(counters().erases, 1u);
  EXPECT_EQ(terminal_.size(), (Size{9, 2}));
  EXPECT_TRUE(ScreensEqual(screen(), Buffer::with_lines({"   mid   ", "         "})));
}

TEST_F(TerminalTest, ClearForcesAFullRedrawOfTheSameFrame) {
  draw(text_at(2, 1, "abc"));
  terminal_.clear();
  const FrameStats stats = draw(text_at(2, 1, "abc"));
  EXPECT_TRUE(stats.full_redraw);
  // Even a full redraw counts only the three letters, not all 80 cells, because blanks need no
  // writing on a cleared screen.
  EXPECT_EQ(stats.cells, 3u);
}

TEST_F(TerminalTest, CursorShownOnlyWhenAFrameSetsIt) {
  draw([](Frame& frame) { frame.set_cursor(3, 1); });
  EXPECT_TRUE(terminal_.backend().screen().cursor_visible());
  EXPECT_EQ(terminal_.backend().screen().cursor(), (Position{3, 1}));

  draw([](Frame& frame) {
    frame.buffer().set_string(0, 0, "typing", Style{});
    frame.set_cursor(6, 0);
  });
  EXPECT_TRUE(terminal_.backend().screen().cursor_visible());
  EXPECT_EQ(terminal_.backend().screen().cursor(), (Position{6, 0}));

  // Column 99 is beyond the last column, 19. The cursor is hidden rather than moved to the edge,
  // although the previous frame had it visible.
  draw([](Frame& frame) { frame.set_cursor(99, 0); });  // off the screen
  EXPECT_FALSE(terminal_.backend().screen().cursor_visible());
}

TEST_F(TerminalTest, FailedWriteIsReportedAndFollowedByAFullRedraw) {
  draw(text_at(0, 0, "before"));
  terminal_.backend().fail_writes(true);
  const auto failed = terminal_.draw(text_at(0, 0, "after"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().operation, "write to terminal");

  terminal_.backend().fail_writes(false);
  const FrameStats stats = draw(text_at(0, 0, "after"));
  // After a failed write the screen's contents are unknown, so a diff against the last frame could
  // not be relied on.
  EXPECT_TRUE(stats.full_redraw);
  // "after" is one letter shorter than "before", so a leftover cell would show as "aftere".
  EXPECT_EQ(buffer_lines(screen()).at(0), "after               ");
}

// Random frames with wide and combining glyphs and random styles, one after
// another: whatever the diff chose to write, the emulated screen must equal
// the frame drawn, with no stray sequences and no wrapping.
TEST(TerminalDiff, ScreenAlwaysMatchesTheFrameDrawn) {
  // The fixed seed makes a failing frame number reproducible from run to run.
  std::mt19937 random(1234);
  const std::vector<std::string> pieces = {
      "a", "b", " ", "中", "文", "e\xCC\x81", "─", "xyz", "\xF0\x9F\x98\x80"};
  const Color colors[] = {Color::Reset, Color::Red,   Color::Green,
                          Color::Blue,  Color::White, Color::DarkGray};
  // Returns 0 to n - 1; n must not be 0, or n - 1 would wrap around.
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };

  Terminal<TestBackend> terminal(TestBackend(17, 5));
  for (int frame_number = 0; frame_number < 200; ++frame_number) {
    SCOPED_TRACE("frame " + std::to_string(frame_number));
    // Narrower but taller, so the frames that follow also cover a size change in the middle of a
    // sequence.
    if (frame_number == 120) terminal.backend().resize(13, 6);
    Buffer drawn;
    const auto result = terminal.draw([&](Frame& frame) {
      for (int i = 0; i < 12; ++i) {
        std::string text;
        for (std::size_t n = pick(4) + 1; n > 0; --n) text += pieces[pick(pieces.size())];
        const Style style{.fg = colors[pick(6)], .bg = colors[pick(6)], .bold = pick(2) == 1};
        // The start can be the last column, so text often runs past the right edge; it has to be
        // cut there, as the final check for zero wraps requires.
        frame.buffer().set_string(static_cast<std::uint16_t>(pick(frame.area().width)),
                                  static_cast<std::uint16_t>(pick(frame.area().height)), text,
                                  style);
      }
      // Copied inside the callback, while the frame is at hand, to compare with the screen after
      // the draw.
      drawn = frame.buffer();
    });
    ASSERT_TRUE(result.has_value());
    // Stops at the first mismatch, since each later frame is drawn over this one's screen.
    ASSERT_TRUE(ScreensEqual(terminal.backend().buffer(), drawn));
  }
  EXPECT_EQ(terminal.backend().screen().counters().unknown, 0u);
  EXPECT_EQ(terminal.backend().screen().counters().wraps, 0u);
}

}  // namespace
}  // namespace term

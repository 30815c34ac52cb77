/*
 * Checks how text is split into glyphs, how the glyphs land in the cells of a Buffer, and how two
 * buffers are compared. Most tests run a table of cases whose name goes into SCOPED_TRACE, so a
 * failure tells which row broke. Screens are often compared as lines of text, where blanks count
 * and a wide glyph stands for two columns. The last test holds the results for common characters
 * against utf8proc itself.
 */
#include "term/buffer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <utf8proc.h>

#include "term/testing/screen_assert.hpp"
#include "term/buffer_debug.hpp"
#include "term/glyph.hpp"

namespace term {
namespace {

const Style kRed{.fg = Color::Red};

// Runs GlyphReader and display_width over the same text, so the two must agree on what a glyph is.
// "中a" is two glyphs but 2 + 1 = 3 columns. A character that is not to be drawn turns into U+FFFD
// and takes one column, while a combining mark adds none.
TEST(Glyph, WidthsAndSplitting) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> symbols;
    std::size_t width;
  };
  // Some literals are cut in two because a hex escape takes in every hex digit that follows:
  // "\xFFb" would be read as one escape, too large for a char. The truncated sequence gives one
  // U+FFFD for each of its two bytes.
  const Case cases[] = {
      {"ascii", "ab", {"a", "b"}, 2},
      {"wide CJK", "中a", {"中", "a"}, 3},
      {"emoji is wide", "\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80"}, 2},
      {"combining mark joins its base", "e\xCC\x81x", {"e\xCC\x81", "x"}, 2},
      {"several marks", "a\xCC\x81\xCC\xA3", {"a\xCC\x81\xCC\xA3"}, 1},
      {"leading mark is a zero-width glyph",
       "\xCC\x81"
       "a",
       {"\xCC\x81", "a"},
       1},
      {"invalid byte",
       "a\xFF"
       "b",
       {"a", "\xEF\xBF\xBD", "b"},
       3},
      {"truncated sequence", "\xE4\xB8", {"\xEF\xBF\xBD", "\xEF\xBF\xBD"}, 2},
      {"control characters", "a\nb\x1b", {"a", "\xEF\xBF\xBD", "b", "\xEF\xBF\xBD"}, 4},
      {"box drawing and dashes are narrow", "─—…", {"─", "—", "…"}, 3},
      // Bidi controls would reorder what follows them on a real terminal.
      {"right-to-left override",
       "A\u202E"
       "B",
       {"A", "\uFFFD", "B"},
       3},
      {"every bidi embedding, override and isolate",
       "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069",
       {"\uFFFD", "\uFFFD", "\uFFFD", "\uFFFD", "\uFFFD", "\uFFFD", "\uFFFD", "\uFFFD"},
       8},
      {"a bidi control never joins the glyph before it",
       "e\u0301\u202Ex",
       {"e\u0301", "\uFFFD", "x"},
       3},
      {"marks next to the bidi controls stay zero-width", "a\u200E\u2060", {"a\u200E\u2060"}, 1},
      // Terminals give these no cell where utf8proc counts one or two.
      {"noncharacters", "\uFFFF\uFDD0\U0010FFFE", {"\uFFFD", "\uFFFD", "\uFFFD"}, 3},
      {"unassigned code points", "\U000103FF\u0378", {"\uFFFD", "\uFFFD"}, 2},
      {"Hangul fillers and conjoining vowels",
       "\u115F\u1160\u11A8\u3164\uFFA0\uD7B0",
       {"\uFFFD", "\uFFFD", "\uFFFD", "\uFFFD", "\uFFFD", "\uFFFD"},
       6},
      {"Hangul syllables and private use stay", "\uD55C\uE000", {"\uD55C", "\uE000"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> symbols;
    GlyphReader reader(c.text);
    while (auto glyph = reader.next()) symbols.push_back(glyph->symbol);
    EXPECT_EQ(symbols, c.symbols);
    EXPECT_EQ(display_width(c.text), c.width);
  }
}

// The answer is either the whole input or U+FFFD, never a part of it. To pass, the text must be
// exactly one glyph that takes up a column: a lone combining mark and an empty string fail as
// well.
TEST(Glyph, DrawableSymbolRejectsWhatWouldMoveTheCursor) {
  EXPECT_EQ(drawable_symbol("a"), "a");
  EXPECT_EQ(drawable_symbol("e\xCC\x81"), "e\xCC\x81");
  EXPECT_EQ(drawable_symbol("中"), "中");
  EXPECT_EQ(drawable_symbol("\n"), "\xEF\xBF\xBD");
  EXPECT_EQ(drawable_symbol("ab"), "\xEF\xBF\xBD");  // two glyphs in one cell
  EXPECT_EQ(drawable_symbol("\xCC\x81"), "\xEF\xBF\xBD");
  EXPECT_EQ(drawable_symbol(""), "\xEF\xBF\xBD");
  EXPECT_EQ(drawable_symbol("a\u202E"), "\xEF\xBF\xBD");  // a base with a bidi override
  EXPECT_EQ(drawable_symbol("\uFFFF"), "\xEF\xBF\xBD");
}

// Each case writes into a fresh row of six columns. The expected line has to show the untouched
// cells as blanks, so it also catches a write in the wrong place.
TEST(Buffer, SetStringPlacesGlyphsAndClips) {
  struct Case {
    const char* name;
    std::uint16_t x;
    std::string text;
    // Counted in columns, not bytes or glyphs: with a limit of 2, "a中" stops after the "a", as 1 +
    // 2 would be 3.
    std::size_t max_width;
    std::vector<std::string_view> expected;
    // The column after the last glyph written, where further text could go on. It is the start
    // column when nothing fits: "中" at 5 would need columns 5 and 6, but the row ends at 5.
    std::uint16_t returned;
  };
  const Case cases[] = {
      {"plain", 1, "abc", Buffer::kNoLimit, {" abc  "}, 4},
      {"cut at the right edge", 3, "abcdef", Buffer::kNoLimit, {"   abc"}, 6},
      {"cut at max width", 0, "abcdef", 2, {"ab    "}, 2},
      {"wide glyphs take two cells", 0, "中文x", Buffer::kNoLimit, {"中文x "}, 5},
      {"a wide glyph that does not fit stops the text", 5, "中", Buffer::kNoLimit, {"      "}, 5},
      {"wide glyph stops at max width", 0, "a中", 2, {"a     "}, 1},
      {"combining marks never shift the line",
       0,
       "e\xCC\x81"
       "e\xCC\x81"
       "x",
       Buffer::kNoLimit,
       {"e\xCC\x81"
        "e\xCC\x81"
        "x   "},
       3},
      {"invalid UTF-8 shows the replacement character",
       0,
       "a\xC3(",
       Buffer::kNoLimit,
       {"a\xEF\xBF\xBD(   "},
       3},
      {"outside the area writes nothing", 6, "abc", Buffer::kNoLimit, {"      "}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buffer(Rect{0, 0, 6, 1});
    EXPECT_EQ(buffer.set_string(c.x, 0, c.text, Style{}, c.max_width), c.returned);
    EXPECT_TRUE(ScreensEqual(buffer, Buffer::with_lines({c.expected.begin(), c.expected.end()})));
  }
}

// The glyph starts at column 1, so column 2 is its continuation and column 3 must stay untouched.
TEST(Buffer, WideGlyphCellsAndStyle) {
  Buffer buffer(Rect{0, 0, 4, 1});
  buffer.set_string(1, 0, "中", kRed);
  EXPECT_EQ(buffer.at(1, 0).symbol, "中");
  EXPECT_TRUE(buffer.at(2, 0).is_continuation());
  EXPECT_EQ(buffer.at(2, 0).fg, Color::Red);  // both halves draw in one style
  EXPECT_EQ(buffer.at(3, 0).symbol, " ");
}

// The row starts as "中中" in columns 1 to 4. Half a wide glyph cannot be shown, so hitting one half
// must blank the other. "文" at column 2 covers the second half of one glyph and the first half of
// the next, which leaves blanks in columns 1 and 4.
TEST(Buffer, OverwritingHalfAWideGlyphBlanksTheOtherHalf) {
  struct Case {
    const char* name;
    std::uint16_t x;
    std::string text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"over the first half", 1, "a", " a 中 "},
      {"over the second half", 2, "b", "  b中 "},
      {"a wide glyph straddling two others", 2, "文", "  文  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer buffer(Rect{0, 0, 6, 1});
    buffer.set_string(1, 0, "中中", Style{});
    buffer.set_string(c.x, 0, c.text, Style{});
    EXPECT_TRUE(ScreensEqual(buffer, Buffer::with_lines({c.expected})));
  }
}

// The mark is written at column 1 but has no base in its own string, so it goes to the cell at
// column 0. It uses up no column: the "x" after it still lands at 1.
TEST(Buffer, LeadingCombiningMarkJoinsTheGlyphOnTheLeft) {
  Buffer buffer(Rect{0, 0, 4, 1});
  buffer.set_string(0, 0, "e", Style{});
  buffer.set_string(1, 0,
                    "\xCC\x81"
                    "x",
                    Style{});
  EXPECT_EQ(buffer.at(0, 0).symbol, "e\xCC\x81");
  EXPECT_EQ(buffer.at(1, 0).symbol, "x");
  buffer.set_string(0, 0, "\xCC\x81", Style{});  // nothing on the left: dropped
  EXPECT_EQ(buffer.at(0, 0).symbol, "e\xCC\x81");
}

TEST(Buffer, SetStylePatchesOnlyTheFieldsItSets) {
  Buffer buffer(Rect{0, 0, 3, 1});
  buffer.set_style(Rect{0, 0, 3, 1}, Style{.fg = Color::Red, .bg = Color::Blue});
  // This rectangle reaches beyond the 3x1 buffer, and only the part inside may be touched. It sets
  // no foreground, so the red from the first call must survive.
  buffer.set_style(Rect{1, 0, 5, 5}, Style{.bg = Color::Green, .bold = true});
  EXPECT_EQ(buffer.at(0, 0).style(), (Style{Color::Red, Color::Blue, false}));
  EXPECT_EQ(buffer.at(1, 0).style(), (Style{Color::Red, Color::Green, true}));
  EXPECT_EQ(buffer.at(2, 0).style(), (Style{Color::Red, Color::Green, true}));
}

// The area covers columns 10 to 12 and rows 5 to 6, so (0, 0) lies outside it. From column 11 only
// "xy" fits, and the returned 13 is the first column past the edge. Outside the area cell() gives
// a null pointer, while at() throws.
TEST(Buffer, AreaWithOffsetUsesAbsoluteCoordinates) {
  Buffer buffer(Rect{10, 5, 3, 2});
  EXPECT_EQ(buffer.cell(0, 0), nullptr);
  EXPECT_EQ(buffer.set_string(11, 6, "xyz", Style{}), 13);
  EXPECT_EQ(buffer_lines(buffer), (std::vector<std::string>{"   ", " xy"}));
  EXPECT_THROW(static_cast<void>(buffer.at(13, 6)), std::out_of_range);
}

// Turns a diff into values gtest can compare and print. The row is left out, so it suits buffers
// of one line. The symbols are copied, so the result does not depend on the buffers, which the
// table test passes as temporaries.
std::vector<std::pair<int, std::string>> updates_of(const Buffer& before, const Buffer& after) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& u : before.diff(after)) out.emplace_back(u.x, u.cell->symbol);
  return out;
}

// An update names the first cell of a glyph and carries its new content. Going from "a中d" to
// "axyd" lists columns 1 and 2, since both now hold a glyph of their own. When "中" moves from
// column 0 to 1, the cell it left is listed as a blank, but its new second half at column 2 is
// not.
TEST(BufferDiff, ListsOnlyChangedCellsAndNeverSplitsWideGlyphs) {
  using Updates = std::vector<std::pair<int, std::string>>;
  struct Case {
    const char* name;
    std::string_view before;
    std::string_view after;
    Updates expected;
  };
  const Case cases[] = {
      {"unchanged", "abcd", "abcd", {}},
      {"one cell", "abcd", "abXd", {{2, "X"}}},
      {"wide glyph appears: its second cell is not listed", "abcd", "a中d", {{1, "中"}}},
      {"wide glyph replaced by narrow ones", "a中d", "axyd", {{1, "x"}, {2, "y"}}},
      {"wide glyph replaced by another", "a中d", "a文d", {{1, "文"}}},
      {"wide glyph moves right", "中  ", " 中 ", {{0, " "}, {1, "中"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(updates_of(Buffer::with_lines({c.before}), Buffer::with_lines({c.after})),
              c.expected);
  }
}

// The text is the same in both buffers; only the bold flag of column 1 tells them apart.
TEST(BufferDiff, StyleChangeAloneIsAnUpdate) {
  const Buffer before = Buffer::with_lines({"ab"});
  Buffer after = before;
  after.set_style(Rect{1, 0, 1, 1}, Style{.bold = true});
  EXPECT_EQ(updates_of(before, after), (std::vector<std::pair<int, std::string>>{{1, "b"}}));
}

// Looks for fragments instead of comparing the whole description, so other text around them may
// change. Row 1 has the same style in both cells and must come out as one run, x=0..1. Equal
// buffers must give an empty string, which lets a caller use it as the test for equality.
TEST(BufferDebug, DescribesTextStylesAndDifferences) {
  Buffer a = Buffer::with_lines({"ab", "cd"});
  a.set_style(Rect{0, 1, 2, 1}, Style{.fg = Color::Cyan, .bold = true});
  const std::string text = describe(a);
  EXPECT_NE(text.find("\"ab\"\n  \"cd\""), std::string::npos) << text;
  EXPECT_NE(text.find("style y=1 x=0..1: fg=Cyan bg=Reset bold"), std::string::npos) << text;
  const Buffer b = Buffer::with_lines({"ab", "cx"});
  EXPECT_EQ(describe_difference(a, a), "");
  EXPECT_NE(describe_difference(a, b).find("cell (1, 1)"), std::string::npos);
}

}  // namespace
}  // namespace term

namespace term {
namespace {

// The short cuts for printable ASCII and the box-drawing and block
// characters give what utf8proc gives.
TEST(GlyphShortCuts, AgreeWithUtf8proc) {
  std::vector<std::int32_t> code_points;
  // Stops before 0x7F, as DEL is a control character and not printable.
  for (std::int32_t cp = 0x20; cp < 0x7F; ++cp) code_points.push_back(cp);
  for (std::int32_t cp = 0x2500; cp <= 0x259F; ++cp) code_points.push_back(cp);
  for (const std::int32_t cp : code_points) {
    SCOPED_TRACE(cp);
    utf8proc_uint8_t bytes[4];
    const auto n = utf8proc_encode_char(cp, bytes);
    // utf8proc_encode_char writes no terminating zero, so the length has to come from its return
    // value. Four bytes are enough for any code point.
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    // Confirms first that utf8proc itself gives one column and an assigned character; the checks
    // below rest on that. ASSERT ends the test here, as they would mean nothing otherwise.
    ASSERT_EQ(utf8proc_charwidth(cp), 1);
    ASSERT_NE(utf8proc_category(cp), UTF8PROC_CATEGORY_CN);
    EXPECT_EQ(display_width(text), 1u);
    EXPECT_EQ(drawable_symbol(text), text);
    // A base character handled by a short cut must still look at what follows it, or the mark
    // would become a glyph of its own.
    EXPECT_EQ(display_width(text + "\xcc\x81"), 1u) << "a combining mark joins it";
    Buffer buffer(Rect{0, 0, 4, 1});
    // Two glyphs, the first with a mark: the text must end at column 2, with the mark stored in
    // cell 0.
    EXPECT_EQ(buffer.set_string(0, 0, text + "\xcc\x81" + text, Style{}, 4), 2u);
    EXPECT_EQ(buffer.at(0, 0).symbol, text + "\xcc\x81");
    EXPECT_EQ(buffer.at(1, 0).symbol, text);
  }
}

}  // namespace
}  // namespace term

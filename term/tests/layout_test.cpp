/*
 * Checks the arithmetic that places things on screen: solve_lengths turns constraints and a total
 * into part lengths, Layout::split turns those into rectangles, and Rect does the clipping.
 * Expected values are written out by hand, so a change in rounding or in the order of cutting
 * shows up as a failed case.
 */
#include "term/layout.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "term/geometry.hpp"

namespace term {
namespace {

using C = Constraint;

TEST(Layout, SplitsByConstraints) {
  struct Case {
    const char* name;
    std::vector<Constraint> constraints;
    std::uint16_t total;
    std::vector<std::uint16_t> expected;
  };
  // With 30 rows the fixed parts use 7 and min gets 23. With 8 rows the parts need 13, so 5 must
  // go: the last gives up 1 and min gives up 4, leaving 2. The 101 case matches rounding the
  // running ends: 28.28, 43.43, 63.63, 85.85 and 101 become 28, 43, 64, 86 and 101, hence the 21
  // in the middle.
  const Case cases[] = {
      {"screen rows: min takes the rest",
       {C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)},
       30,
       {1, 4, 1, 23, 1}},
      {"screen rows at the minimum",
       {C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)},
       13,
       {1, 4, 1, 6, 1}},
      {"too small: cut from the last part backwards",
       {C::length(1), C::length(4), C::length(1), C::min(6), C::length(1)},
       8,
       {1, 4, 1, 2, 0}},
      {"nothing at all", {C::length(1), C::min(6)}, 0, {0, 0}},
      {"40/60 of an even length", {C::percentage(40), C::percentage(60)}, 20, {8, 12}},
      {"40/60 rounds without losing a row", {C::percentage(40), C::percentage(60)}, 7, {3, 4}},
      {"50/50 of an odd length", {C::percentage(50), C::percentage(50)}, 5, {3, 2}},
      {"percent columns summing to 100 fill exactly",
       {C::percentage(28), C::percentage(15), C::percentage(20), C::percentage(22),
        C::percentage(15)},
       101,
       {28, 15, 21, 22, 15}},
      {"percentages below 100 leave the rest unused",
       {C::percentage(10), C::percentage(20)},
       50,
       {5, 10}},
      {"lengths only: the rest unused", {C::length(2), C::length(3)}, 10, {2, 3}},
      {"two min parts share the rest, earlier first",
       {C::min(1), C::length(2), C::min(1)},
       9,
       {4, 2, 3}},
      {"six one-line rows in five",
       {C::length(1), C::length(1), C::length(1), C::length(1), C::length(1), C::length(1)},
       5,
       {1, 1, 1, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(solve_lengths(c.constraints, c.total), c.expected);
  }
}

TEST(Layout, RectanglesFollowEachOtherInsideTheArea) {
  // Of the 8 rows, 1 and 2 are fixed and min gets 5, so the parts start at y = 3, 4 and 9.
  const Rect area{2, 3, 10, 8};
  const auto rows = Layout::vertical({C::length(1), C::min(2), C::length(2)}).split(area);
  EXPECT_EQ(rows, (std::vector<Rect>{{2, 3, 10, 1}, {2, 4, 10, 5}, {2, 9, 10, 2}}));
  const auto columns = Layout::horizontal({C::percentage(50), C::percentage(50)}).split(area);
  EXPECT_EQ(columns, (std::vector<Rect>{{2, 3, 5, 8}, {7, 3, 5, 8}}));
}

TEST(Rect, GeometrySaturatesInsteadOfWrapping) {
  // 65530 + 100 does not fit in 16 bits, so the right edge stops at 65535 and 5 cells remain.
  const Rect edge{65530, 65530, 100, 100};
  EXPECT_EQ(edge.right(), 65535);
  EXPECT_EQ(edge.size(), (Size{5, 5}));
  EXPECT_EQ(edge.inner(1, 1), (Rect{65531, 65531, 3, 3}));
  // Margins larger than the rectangle give a zero size instead of a wrapped one, though the origin
  // still moves.
  EXPECT_EQ((Rect{0, 0, 3, 1}).inner(2, 1), (Rect{2, 1, 0, 0}));
  EXPECT_TRUE((Rect{0, 0, 3, 1}).inner(2, 1).is_empty());
  EXPECT_EQ((Rect{0, 0, 4, 4}).intersection(Rect{2, 2, 4, 4}), (Rect{2, 2, 2, 2}));
  EXPECT_TRUE((Rect{0, 0, 2, 2}).intersection(Rect{5, 5, 1, 1}).is_empty());
  // Rows are counted from the rectangle's own top: row 1 lies at y = 2, and row 2 is past its
  // height.
  EXPECT_EQ((Rect{1, 1, 3, 2}).row(1), (Rect{1, 2, 3, 1}));
  EXPECT_TRUE((Rect{1, 1, 3, 2}).row(2).is_empty());
}

}  // namespace
}  // namespace term

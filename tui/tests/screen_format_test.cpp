/*
 * Checks the helpers that turn values into screen text and layout: number texts and their colours,
 * column widths, popup placement, whole numbers and order names. The tests call these functions
 * directly with literal inputs, without an App or a terminal, and share no state. Most run a table
 * of cases, with the case named in any failure.
 */
#include "screen_format.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quilldesk::tui {
namespace {

using term::Color;

TEST(ScreenFormat, NumbersWithTwoDecimalsAndSignColours) {
  struct Case {
    std::string name;
    std::optional<double> value;
    std::string text;
    Color color;
  };
  // The colour follows the value, not the rounded text: -0.004 prints with two zero decimals yet
  // stays red.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, "--", Color::DarkGray},
      {"zero counts as gain", 0.0, "0.00", Color::Green},
      {"positive, rounded", 1234.567, "1234.57", Color::Green},
      {"small loss", -0.004, "-0.00", Color::Red},
      {"loss", -12.5, "-12.50", Color::Red},
      {"not a number shows as none", std::nan(""), "--", Color::DarkGray},
      {"nor does infinity", std::numeric_limits<double>::infinity(), "--", Color::DarkGray},
      {"minus infinity", -std::numeric_limits<double>::infinity(), "--", Color::DarkGray},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fmt(c.value), c.text);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(fmt_colored(c.value), (ColoredText{c.text, c.color}));
  }
}

TEST(ScreenFormat, NumbersTooWideAreMarkedNotCut) {
  // Six characters fit six cells exactly. One cell less gives the mark alone, because a cut
  // "242.8" would read as a real price; with no cells even the mark is dropped.
  EXPECT_EQ(fit_number("242.81", 6), "242.81");
  EXPECT_EQ(fit_number("242.81", 5), "…");
  EXPECT_EQ(fit_number("242.81", 0), "");
  EXPECT_EQ(fit_number(fmt(1e308), kMetricWidth), "…");
}

TEST(ScreenFormat, NumericColumnsTakeTheirWidthFromTextFirst) {
  struct Case {
    std::string name;
    std::vector<std::uint16_t> wanted;
    std::vector<bool> numeric;
    // Cells the longest number takes; 0 for text columns, which may shrink to nothing.
    std::vector<std::uint16_t> needed;
    std::uint16_t room;
    std::vector<std::uint16_t> want;
  };
  // In the second case the numbers lack 2 + 1 cells and 23 - 21 = 2 are spare, so the widest text
  // gives one, 8 to 7. With room 21 nothing is spare and it gives all three, 8 to 5.
  const std::vector<Case> cases = {
      {"enough room: the percentages stand", {8, 5, 6}, {false, true, true}, {0, 5, 6}, 22,
       {8, 5, 6}},
      {"the room the percentages leave goes first", {8, 4, 5, 4}, {false, true, true, false},
       {0, 6, 6, 0}, 23, {7, 6, 6, 4}},
      {"then the widest text column gives", {8, 4, 5, 4}, {false, true, true, false},
       {0, 6, 6, 0}, 21, {5, 6, 6, 4}},
      {"text down to nothing, then the last number is cut", {2, 4, 4}, {false, true, true},
       {0, 6, 6}, 10, {0, 6, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fit_column_widths(c.wanted, c.numeric, c.needed, c.room), c.want);
  }
}

TEST(ScreenFormat, PopupRectIsCentredAndClipped) {
  struct Case {
    std::string name;
    std::uint16_t width, height;
    term::Rect area;
    term::Rect want;
  };
  // Half the spare room, rounded down, goes before the popup: (81 - 50) / 2 = 15 on the left, 16
  // on the right.
  const std::vector<Case> cases = {
      {"even spare room", 50, 10, {0, 0, 80, 20}, {15, 5, 50, 10}},
      {"odd spare room goes right and below", 50, 7, {0, 0, 81, 20}, {15, 6, 50, 7}},
      {"offset area", 10, 4, {5, 3, 20, 10}, {10, 6, 10, 4}},
      {"larger than the area", 66, 16, {0, 0, 40, 10}, {0, 0, 40, 10}},
      {"empty area", 50, 8, {3, 3, 0, 0}, {3, 3, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(popup_rect(c.width, c.height, c.area), c.want);
  }
}

// Casting NaN or an out-of-range double to an integer is undefined in C++, so these inputs need
// results of their own.
TEST(ScreenFormat, WholeNumberCutsTowardZeroAndSaturates) {
  using Limits = std::numeric_limits<std::int64_t>;
  EXPECT_EQ(whole_number(1.5), 1);
  EXPECT_EQ(whole_number(2.999), 2);
  EXPECT_EQ(whole_number(-2.7), -2);
  EXPECT_EQ(whole_number(std::nan("")), 0);
  EXPECT_EQ(whole_number(1e30), Limits::max());
  EXPECT_EQ(whole_number(-1e30), Limits::min());
  EXPECT_EQ(whole_number(std::numeric_limits<double>::infinity()), Limits::max());
}

// A status names the order by its id, not by the broker's JSON reply.
TEST(OrderReference, IdFromTheReplyElseItsText) {
  // The chain id wins over orderId unless it is empty; a fractional id does not count, and without
  // a usable id the reply comes back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"orderChainId":500003,"orderCode":"QD700003","orderId":700003})", "order 500003"},
      {R"({"orderChainId":"C-7","orderId":"7"})", "order C-7"},
      {R"({"orderChainId":"","orderId":700003})", "order 700003"},
      {R"({"orderId":700003,"status":"WORKING"})", "order 700003"},
      {R"({"status":"WORKING"})", R"({"status":"WORKING"})"},
      {R"({"orderChainId":1.5})", R"({"orderChainId":1.5})"},
      {"Order 12 submitted", "Order 12 submitted"},
      {"ORD-1", "ORD-1"},
      {"{", "{"},
      {"", ""},
  };
  for (const auto& [reply, want] : cases) EXPECT_EQ(order_reference(reply), want) << reply;
}

}  // namespace
}  // namespace quilldesk::tui

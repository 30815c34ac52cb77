// The positions table's worth columns: the same book read through either
// broker's mapping shows the same rows, and the rules behind them.
#include "trading/position_worth.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen_check.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using term::Color;

// The cost fields are optional so that a case can leave any of them empty; the IBKR rows below
// omit openCost and so carry none.
Position held(std::string symbol, double quantity, std::optional<double> cost,
              std::optional<double> cost_basis, std::optional<double> open_cost = std::nullopt) {
  Position p = position(std::move(symbol), quantity);
  p.cost = cost;
  p.costBasis = cost_basis;
  p.openCost = open_cost;
  return p;
}

// One book, long 100 AAPL at 185.20 and short 50 TSLA at 250.10, with MSFT
// held but unquoted, as each broker states it: DXtrade's cost fields are the
// position's signed total, IBKR's costBasis is per share and its cost an
// unsigned total.
struct BrokerBook {
  const char* name;
  BrokerType broker;
  std::vector<Position> positions;
};

// Both forms must come to one average and one signed cost. For TSLA, the DXtrade total gives
// -12505 / -50 = 250.10 a share, and the IBKR 250.10 a share times -50 gives -12505 back, a sign
// that IBKR's own cost field lacks.
const BrokerBook kBooks[] = {
    {"dxtrade",
     BrokerType::DxTrade,
     {held("AAPL", 100, 18520.0, 18520.0, 18520.0), held("TSLA", -50, -12505.0, -12505.0, -12505.0),
      held("MSFT", 10, 4000.0, 4000.0, 4000.0)}},
    {"ibkr",
     BrokerType::Ibkr,
     {held("AAPL", 100, 18520.0, 185.20), held("TSLA", -50, 12505.0, 250.10),
      held("MSFT", 10, 4000.0, 400.0)}},
};

TEST(PositionWorthScreen, BothBrokersShowTheSameRows) {
  for (const BrokerBook& book : kBooks) {
    SCOPED_TRACE(book.name);
    Config config{.broker = {.broker_type = book.broker, .base_url = "https://demo.invalid"}};
    App app = test_app(config);
    connect(app, book.name);
    app.state.positions = book.positions;
    // The third price fills the Last column and values the row: 190.00 * 100 = 19000.00, less
    // 18520.00 is +480.00. A short gains as its price falls: 245.00 * -50 = -12250.00, less
    // -12505.00 is +255.00.
    set_quote(app, "AAPL", 189.50, 189.60, 190.00);
    set_quote(app, "TSLA", 244.90, 245.10, 245.00);
    app.state.quotes["TSLA"].delayed = true;
    app.orders_focused = true;

    const term::Buffer screen = draw_screen(app, 100, 22);
    const auto lines = screen_lines(screen);
    // Rows 7 to 10 hold the column titles and the three positions; the style checks below use the
    // same row numbers.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.begin() + 11),
              (std::vector<std::string>{
                  // clang-format off
        "│Symbol       Qty       Avg/sh     Cost tot     Last         Mkt value    Unrl P&L                 │",
        "│AAPL         100.0     185.20     18520.00     190.00       19000.00     +480.00                  │",
        "│TSLA         -50.0     250.10     -12505.00    245.00 d     -12250.00    +255.00                  │",
        "│MSFT         10.0      400.00     4000.00      --           --           --                       │",
                  // clang-format on
              }))
        << term::describe(screen);
    EXPECT_TRUE(TextStyled(screen, 8, "+480.00", {Color::Green}));
    EXPECT_TRUE(TextStyled(screen, 9, " d", {Color::Yellow}));
    EXPECT_TRUE(TextStyled(screen, 10, "--", {Color::DarkGray}, 2));
  }
}

TEST(PositionWorthScreen, ALossIsSignedAndRed) {
  App app = test_app();
  connect(app);
  // This relies on the default config reading costs as totals: taken per share, 18520 * 100 would
  // be a cost of 1852000 and the loss would not be -520.
  app.state.positions = {held("AAPL", 100, 18520.0, 18520.0, 18520.0)};
  // A last price alone is enough to value the row.
  set_quote(app, "AAPL", std::nullopt, std::nullopt, 180.00);
  const term::Buffer screen = draw_screen(app, 100, 22);
  EXPECT_NE(screen_lines(screen)[8].find("18000.00     -520.00"), std::string::npos)
      << term::describe(screen);
  EXPECT_TRUE(TextStyled(screen, 8, "-520.00", {Color::Red}));
}

TEST(PositionWorth, WhatEachValueNeeds) {
  struct Case {
    const char* name;
    Position position;
    PositionCost cost;
    std::optional<double> last;
    PositionWorth want;
  };
  // Expected values run average, cost, last, market value, unrealized. In the first case -40 / -4
  // = 10, 9 * -4 = -36 and -36 - (-40) = 4. The flat position keeps a market value of 0, which is
  // not the same as an empty optional.
  const Case cases[] = {
      {"a total without openCost falls back on costBasis", held("A", -4, std::nullopt, -40.0),
       PositionCost::Total, 9.0, {10.0, -40.0, 9.0, -36.0, 4.0}},
      {"openCost comes first", held("A", 2, 30.0, 30.0, 20.0), PositionCost::Total, 11.0,
       {10.0, 20.0, 11.0, 22.0, 2.0}},
      {"a flat position has no average", held("A", 0, 5.0, 5.0), PositionCost::PerShare, 11.0,
       {std::nullopt, std::nullopt, 11.0, 0.0, std::nullopt}},
      {"no cost field", held("A", 3, std::nullopt, std::nullopt), PositionCost::PerShare, 11.0,
       {std::nullopt, std::nullopt, 11.0, 33.0, std::nullopt}},
      {"a last price that is not a number", held("A", 3, 30.0, 10.0), PositionCost::PerShare,
       std::nan(""), {10.0, 30.0, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PositionWorth got = position_worth(c.position, c.cost, c.last);
    // Exact comparison works because the cases use small whole numbers that divide evenly. A NaN
    // last must come back empty, since NaN is unequal even to itself.
    EXPECT_EQ(got.average, c.want.average);
    EXPECT_EQ(got.cost, c.want.cost);
    EXPECT_EQ(got.last, c.want.last);
    EXPECT_EQ(got.market_value, c.want.market_value);
    EXPECT_EQ(got.unrealized, c.want.unrealized);
  }
}

}  // namespace
}  // namespace quilldesk::testing

// The realized P&L rule: fills replayed against the running position, first
// in first out, whatever position effect the orders carried; lots from the
// connect snapshot; the trading day an order's P&L belongs to.
#include "trading/realized_pnl.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/record_builders.hpp"

namespace quilldesk::testing {
namespace {

using Realized = std::map<std::string, double>;

// Makes a partial fill out of a full one: the order keeps its 100 shares, but only `filled` of
// them may count. A sell of 30 at 11.0 against a lot at 10.0 realizes 30.0 whatever the status
// says.
Order with_status(Order order, std::string status, double filled) {
  order.status = std::move(status);
  order.filledQuantity = filled;
  return order;
}

// An IBKR order: no legs, so no position effect at all.
Order ibkr(Order order) {
  order.legs.reset();
  return order;
}

// An order whose realized P&L the broker stated (TWS's commission report).
Order stated(Order order, double realized) {
  order.realizedPnl = realized;
  return order;
}

// Each case replays its orders over the opening lots and compares the figure per closing order. In
// the flip case, SELL 15 @ 11 against 10 held at 10 closes 10 for 10.0 and opens a short of 5 at
// 11; BUY 5 @ 10.5 then covers it for 2.5. So one fill can both close and open, and only the
// closing part earns a figure.
TEST(RealizedPnl, ReplaysFillsAgainstTheRunningPosition) {
  struct Case {
    std::string name;
    // May stand in any order. The time case lists a sell first, yet by time the lots are 10 then
    // 20, so the sells at 15 give 50 and -50.
    std::vector<Order> orders;
    // Keyed by order, and complete: an order missing here must have no figure at all, which is not
    // the same as a figure of 0.
    Realized want;
    // Left empty, the replay starts flat. A lot without a price still takes part in the matching:
    // in the unknown price case the first sell of 10 uses that lot up without a figure, the second
    // opens a short at 22, and the buy of 5 at 21 realizes 5.0.
    OpeningPositions opening = {};
  };
  // The hotkeys, the form and close half all send OPENING: the effect must
  // not decide anything.
  const std::vector<Case> cases = {
      {"long, then reduce twice",
       {fill("1", "AAPL", "BUY", "OPENING", 100, 10.0, "2025-03-04T14:00:00Z"),
        fill("2", "AAPL", "SELL", "OPENING", 60, 10.5, "2025-03-04T14:05:00Z"),
        fill("3", "AAPL", "SELL", "OPENING", 40, 9.0, "2025-03-04T14:10:00Z")},
       {{"2", 30.0}, {"3", -40.0}}},
      {"a clean round trip",
       {fill("1", "AAPL", "BUY", "OPENING", 2, 189.52, "2025-03-04T14:00:00Z"),
        fill("2", "AAPL", "SELL", "OPENING", 2, 189.60, "2025-03-04T14:00:05Z")},
       {{"2", 0.16}}},
      {"short, then cover: lot price minus fill price",
       {fill("1", "TSLA", "SELL", "OPENING", 50, 20.0, "2025-03-04T14:00:00Z"),
        fill("2", "TSLA", "BUY", "CLOSING", 50, 18.0, "2025-03-04T14:01:00Z")},
       {{"2", 100.0}}},
      {"one reduce across two lots, oldest first",
       {fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
        fill("2", "AAPL", "BUY", "OPENING", 10, 12.0, "2025-03-04T14:01:00Z"),
        fill("3", "AAPL", "SELL", "OPENING", 15, 11.0, "2025-03-04T14:02:00Z")},
       {{"3", 10.0 - 5.0}}},
      {"a flip closes what is held and opens the rest",
       {fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
        fill("2", "AAPL", "SELL", "OPENING", 15, 11.0, "2025-03-04T14:01:00Z"),
        fill("3", "AAPL", "BUY", "OPENING", 5, 10.5, "2025-03-04T14:02:00Z")},
       {{"2", 10.0}, {"3", 2.5}}},
      {"fills that only open show nothing",
       {fill("1", "AAPL", "BUY", "CLOSING", 10, 10.0, "2025-03-04T14:00:00Z"),
        fill("2", "AAPL", "BUY", "CLOSING", 10, 11.0, "2025-03-04T14:01:00Z")},
       {}},
      {"partial fills count with what they filled, in any status",
       {fill("1", "AAPL", "BUY", "OPENING", 100, 10.0, "2025-03-04T14:00:00Z"),
        with_status(fill("2", "AAPL", "SELL", "OPENING", 100, 11.0, "2025-03-04T14:01:00Z"),
                    "WORKING", 30),
        with_status(fill("3", "AAPL", "SELL", "OPENING", 100, 12.0, "2025-03-04T14:02:00Z"),
                    "CANCELED", 20),
        with_status(fill("4", "AAPL", "SELL", "OPENING", 100, 13.0, "2025-03-04T14:03:00Z"),
                    "WORKING", 0)},
       {{"2", 30.0}, {"3", 40.0}}},
      {"orders without a position effect (IBKR) take part",
       {ibkr(fill("1", "AAPL", "BUY", "", 10, 10.0, "2025-03-04T14:00:00Z")),
        ibkr(fill("2", "AAPL", "SELL", "", 10, 10.25, "2025-03-04T14:01:00Z"))},
       {{"2", 2.5}}},
      {"time, not the given order, decides",
       {fill("c-late", "AAPL", "SELL", "OPENING", 10, 15.0, "2025-03-04T14:04:00Z"),
        fill("o-new", "AAPL", "BUY", "OPENING", 10, 20.0, "2025-03-04T14:02:00Z"),
        fill("c-early", "AAPL", "SELL", "OPENING", 10, 15.0, "2025-03-04T14:03:00Z"),
        fill("o-old", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:01:00Z")},
       {{"c-early", 50.0}, {"c-late", -50.0}}},
      {"instruments keep their own lots",
       {fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
        fill("2", "MSFT", "SELL", "OPENING", 10, 11.0, "2025-03-04T14:01:00Z")},
       {}},
      // Day 1 BUY 100 @ 10 held overnight; day 2 BUY 100 @ 20, SELL 100 @ 21:
      // the sell closes day 1's lot.
      {"a lot from before the session closes first",
       {fill("2", "AAPL", "BUY", "OPENING", 100, 20.0, "2025-03-05T14:00:00Z"),
        fill("3", "AAPL", "SELL", "OPENING", 100, 21.0, "2025-03-05T14:05:00Z")},
       {{"3", 1100.0}},
       {{"AAPL", OpeningPosition{100, 10.0, "2025-03-05T13:00:00Z"}}}},
      {"a short from before the session",
       {fill("2", "TSLA", "BUY", "OPENING", 50, 240.0, "2025-03-05T14:00:00Z")},
       {{"2", 500.0}},
       {{"TSLA", OpeningPosition{-50, 250.0, "2025-03-05T13:00:00Z"}}}},
      // The 150 held at the snapshot include the 100 bought at 12:00: 50
      // were held before, at the snapshot's average price.
      {"fills before the snapshot are in it already",
       {fill("1", "AAPL", "BUY", "OPENING", 100, 20.0, "2025-03-05T12:00:00Z"),
        fill("2", "AAPL", "SELL", "OPENING", 150, 21.0, "2025-03-05T14:00:00Z")},
       {{"2", 50 * (21.0 - 16.0) + 100 * 1.0}},
       {{"AAPL", OpeningPosition{150, 16.0, "2025-03-05T13:00:00Z"}}}},
      {"a lot of unknown price gives no figure rather than a wrong one",
       {fill("2", "AAPL", "SELL", "OPENING", 10, 21.0, "2025-03-05T14:00:00Z"),
        fill("3", "AAPL", "SELL", "OPENING", 10, 22.0, "2025-03-05T14:01:00Z"),
        fill("4", "AAPL", "BUY", "OPENING", 5, 21.0, "2025-03-05T14:02:00Z")},
       {{"4", 5.0}},
       {{"AAPL", OpeningPosition{10, std::nullopt, "2025-03-05T13:00:00Z"}}}},
      // TWS nets the commission: its figure, not the matching's 2.5.
      {"the broker's figure wins, and its fill still moves the lots",
       {ibkr(fill("1", "AAPL", "BUY", "", 20, 10.0, "2025-03-04T14:00:00Z")),
        stated(ibkr(fill("2", "AAPL", "SELL", "", 10, 10.25, "2025-03-04T14:01:00Z")), 1.5),
        ibkr(fill("3", "AAPL", "SELL", "", 10, 10.5, "2025-03-04T14:02:00Z"))},
       {{"2", 1.5}, {"3", 5.0}}},
      {"the broker's figure where no lot is known",
       {stated(ibkr(fill("2", "AAPL", "SELL", "", 10, 21.0, "2025-03-05T14:00:00Z")), -12.0)},
       {{"2", -12.0}},
       {{"AAPL", OpeningPosition{10, std::nullopt, "2025-03-05T13:00:00Z"}}}},
      {"the chain id is the key when there is one",
       {fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
        [] {
          // Built in place because the chain id has to be set after fill() returns. The 2.5 is
          // then expected under "chain-2", and the size check below rules out a second entry under
          // "2".
          Order o = fill("2", "AAPL", "SELL", "OPENING", 10, 10.25, "2025-03-04T14:01:00Z");
          o.orderChainId = "chain-2";
          return o;
        }()},
       {{"chain-2", 2.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Realized got = realized_pnl(c.orders, c.opening);
    // The loop below visits only the wanted keys, so an extra figure, such as one for an order
    // that only opened, would show up nowhere but in this count. An ASSERT ends the whole test, so
    // the cases after a failing one do not run.
    ASSERT_EQ(got.size(), c.want.size());
    for (const auto& [key, value] : c.want) {
      // Checked before at(), which throws on a missing key and would hide which one it was.
      ASSERT_TRUE(got.contains(key)) << key;
      // A tolerance, since prices like 189.52 and 189.60 have no exact binary form and their
      // difference times 2 need not be exactly 0.16.
      EXPECT_NEAR(got.at(key), value, 1e-9) << key;
    }
  }
}

// One lot of 10 at 10.0 shows whether the bad AAPL sells were skipped: had one of them taken its
// 10 shares, nothing would be left for orders 6 and 7 to close, and their figures would be
// missing.
TEST(RealizedPnl, IncompleteFillsAreSkipped) {
  // Each bad order starts as a complete fill and then loses or spoils one field, so that field
  // alone is the reason it is skipped.
  Order no_fill_quantity = fill("2", "AAPL", "SELL", "OPENING", 10, 11.0, "2025-03-04T14:01:00Z");
  no_fill_quantity.filledQuantity.reset();
  Order no_price = fill("3", "AAPL", "SELL", "OPENING", 10, 11.0, "2025-03-04T14:02:00Z");
  no_price.averagePrice.reset();
  Order unknown_side = fill("4", "AAPL", "SELL", "OPENING", 10, 11.0, "2025-03-04T14:03:00Z");
  // Begins with a valid side but goes on, so matching by prefix would wrongly accept it; the side
  // has to match as a whole.
  unknown_side.side = "SELL\x1b[0m";
  Order nameless = fill("5", "", "SELL", "OPENING", 10, 2.0, "2025-03-04T14:03:00Z");
  // Minus 5 with no side is a sell of 5: 5 * (12 - 10) = 10.0. The remaining 5 shares of the lot
  // go to order 7: 5 * (13 - 10) = 15.0.
  Order signed_sell = fill("6", "AAPL", "SELL", "OPENING", -5, 12.0, "2025-03-04T14:04:00Z");
  signed_sell.side.reset();  // the quantity's sign gives the side
  const std::vector<Order> orders = {
      fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
      no_fill_quantity,
      no_price,
      unknown_side,
      nameless,
      signed_sell,
      fill("7", "AAPL", "SELL", "OPENING", 5, 13.0, "2025-03-04T14:05:00Z")};
  // Exact comparison works here because whole prices and quantities give exact doubles. It also
  // covers the keys, so a figure for a skipped order fails the test.
  EXPECT_EQ(realized_pnl(orders), (Realized{{"6", 10.0}, {"7", 15.0}}));
}

// Totals are divided by the signed quantity, so a short's negative cost still gives a positive
// price: -12500 / -50 = 250. For AAPL openCost wins over costBasis, 189.5 and not 190. A flat
// position is left out, while NVDA, held at no known cost, stays in with no price. Two rows of one
// symbol merge: 100 at 189.5 and 100 at 190.5 become 200 at 190.
TEST(OpeningPositions, CostIsPerShare) {
  auto held = [](std::string symbol, double quantity, std::optional<double> open_cost,
                 std::optional<double> cost_basis) {
    Position p = position(std::move(symbol), quantity);
    p.openCost = open_cost;
    p.costBasis = cost_basis;
    return p;
  };
  // Carried unchanged into each entry; the replay needs it to tell fills already contained in the
  // snapshot from later ones.
  const std::string as_of = "2025-03-05T13:00:00Z";
  // DXtrade states totals: openCost, else costBasis.
  EXPECT_EQ(opening_positions({held("AAPL", 100, 18950.0, 19000.0),
                                    held("TSLA", -50, -12500.0, std::nullopt),
                                    held("MSFT", 10, std::nullopt, 4000.0),
                                    held("FLAT", 0, 0.0, 0.0), held("NVDA", 5, std::nullopt,
                                                                    std::nullopt)},
                                   PositionCost::Total, as_of),
            (OpeningPositions{{"AAPL", {100, 189.5, as_of}},
                              {"TSLA", {-50, 250.0, as_of}},
                              {"MSFT", {10, 400.0, as_of}},
                              {"NVDA", {5, std::nullopt, as_of}}}));
  // IBKR's costBasis is the average cost per share already.
  EXPECT_EQ(opening_positions({held("AAPL", 100, std::nullopt, 189.5),
                                    held("AAPL", 100, std::nullopt, 190.5)},
                                   PositionCost::PerShare, as_of),
            (OpeningPositions{{"AAPL", {200, 190.0, as_of}}}));
}

// New York is five hours behind UTC in March before the clocks change and four hours behind in
// July, so the day starts at 05:00Z and 04:00Z.
TEST(TradingDay, IsTheNewYorkCalendarDay) {
  EXPECT_EQ(trading_day("2025-03-05T03:00:00Z"), "2025-03-04") << "22:00 in New York";
  EXPECT_EQ(trading_day("2025-03-05T05:00:00Z"), "2025-03-05");
  EXPECT_EQ(trading_day("2025-07-05T03:59:59Z"), "2025-07-04") << "summer time";
  // The case a fixed five-hour offset would get wrong: it would read 23:00 on July 4.
  EXPECT_EQ(trading_day("2025-07-05T04:00:00Z"), "2025-07-05");
  // Empty, without a date, a day that does not exist, and a blank where the T belongs: each gives
  // "" and not a guessed day.
  for (const char* bad : {"", "12:00", "2025-02-30T10:00:00Z", "2025-03-05 10:00:00Z"})
    EXPECT_EQ(trading_day(bad), "") << bad;
}

}  // namespace
}  // namespace quilldesk::testing

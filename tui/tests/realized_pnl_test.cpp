/*
 * Checks the profit or loss that tui::realized_pnl gives each closing fill, using small order
 * lists whose results can be worked out by hand. Filled opening orders form lots per instrument,
 * and closing orders use them up oldest first, by time and not by list position. The result maps
 * the order's chain id, or its order id when it has no chain, to an amount. One table covers
 * matching and order status, and a second test covers fills that lack a quantity, a price or an
 * instrument.
 */
#include "realized_pnl.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using Realized = std::map<std::string, double>;

// This and the two helpers below take the order by value and return the changed copy, so they can
// be wrapped around a fill inside the table.
Order with_status(Order order, std::string status) {
  order.status = std::move(status);
  return order;
}

Order with_chain(Order order, std::string chain) {
  order.orderChainId = std::move(chain);
  return order;
}

Order without_legs(Order order) {
  order.legs.reset();
  return order;
}

TEST(RealizedPnl, MatchesClosingFillsFirstInFirstOut) {
  struct Case {
    std::string name;
    std::vector<Order> orders;
    // A missing key and a 0.0 mean different things: a close gets 0.0 when its instrument had lots
    // that are all used up, and no entry when the instrument never opened.
    Realized want;
  };
  // In the first case, order 2 earns 60 × (10.5 − 10) = 30; order 3 finds 40 shares left and earns
  // 40 × (9 − 10) = −40, and its other 20 shares count for nothing. The close across two lots
  // takes 10 × (11 − 10) = 10 and 5 × (11 − 12) = −5. A short is opened with quantity −50, yet
  // covering it gives 50 × (20 − 18) = 100, so the size of the lot counts and not its sign.
  const std::vector<Case> cases = {
      {"partial then the remainder: the second close only finds 40 shares",
       {fill("1", "AAPL", "BUY", "OPENING", 100, 10.0, "2025-03-04T14:00:00Z"),
        fill("2", "AAPL", "SELL", "CLOSING", 60, 10.5, "2025-03-04T14:05:00Z"),
        fill("3", "AAPL", "SELL", "CLOSING", 60, 9.0, "2025-03-04T14:10:00Z")},
       {{"2", 30.0}, {"3", -40.0}}},
      {"a buy that covers a short earns lot price minus fill price",
       {fill("1", "TSLA", "SELL", "OPENING", -50, 20.0, "2025-03-04T14:00:00Z"),
        fill("2", "TSLA", "BUY", "CLOSING", 50, 18.0, "2025-03-04T14:01:00Z")},
       {{"2", 100.0}}},
      {"one close across two lots at different prices",
       {fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
        fill("2", "AAPL", "BUY", "OPENING", 10, 12.0, "2025-03-04T14:01:00Z"),
        fill("3", "AAPL", "SELL", "CLOSING", 15, 11.0, "2025-03-04T14:02:00Z")},
       {{"3", 10.0 - 5.0}}},
      {"time, not the given order, decides which close takes the older lot",
       {fill("c-late", "AAPL", "SELL", "CLOSING", 10, 15.0, "2025-03-04T14:04:00Z"),
        fill("o-new", "AAPL", "BUY", "OPENING", 10, 20.0, "2025-03-04T14:02:00Z"),
        fill("c-early", "AAPL", "SELL", "CLOSING", 10, 15.0, "2025-03-04T14:03:00Z"),
        fill("o-old", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:01:00Z")},
       {{"c-early", 50.0}, {"c-late", -50.0}}},
      {"a close after every lot is used up still shows 0",
       {fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
        fill("2", "AAPL", "SELL", "CLOSING", 10, 11.0, "2025-03-04T14:01:00Z"),
        fill("3", "AAPL", "SELL", "CLOSING", 5, 12.0, "2025-03-04T14:02:00Z")},
       {{"2", 10.0}, {"3", 0.0}}},
      {"a close in an instrument that never opened gets nothing",
       {fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
        fill("2", "MSFT", "SELL", "CLOSING", 10, 11.0, "2025-03-04T14:01:00Z")},
       {}},
      {"working orders neither open lots nor get a result",
       {with_status(fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
                    "WORKING"),
        fill("2", "AAPL", "BUY", "OPENING", 10, 12.0, "2025-03-04T14:01:00Z"),
        with_status(fill("3", "AAPL", "SELL", "CLOSING", 5, 11.0, "2025-03-04T14:02:00Z"),
                    "WORKING"),
        fill("4", "AAPL", "SELL", "CLOSING", 5, 13.0, "2025-03-04T14:03:00Z")},
       {{"4", 5.0}}},
      {"orders without legs take no part",
       {without_legs(fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z")),
        fill("2", "AAPL", "BUY", "OPENING", 10, 12.0, "2025-03-04T14:01:00Z"),
        without_legs(fill("3", "AAPL", "SELL", "CLOSING", 10, 13.0, "2025-03-04T14:02:00Z"))},
       {}},
      {"the chain id is the key when there is one",
       {fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
        with_chain(fill("2", "AAPL", "SELL", "CLOSING", 10, 10.25, "2025-03-04T14:01:00Z"),
                   "chain-2")},
       {{"chain-2", 2.5}}},
      {"other final statuses count too",
       {with_status(fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
                    "COMPLETED"),
        with_status(fill("2", "AAPL", "SELL", "CLOSING", 4, 11.0, "2025-03-04T14:01:00Z"),
                    "CANCELED")},
       {{"2", 4.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole map is compared, so an unexpected extra entry fails too. The doubles must match
    // exactly, which works because the prices used here, such as 10.25, have exact binary values;
    // a price like 10.1 could fail through rounding.
    EXPECT_EQ(tui::realized_pnl(c.orders), c.want);
  }
}

TEST(RealizedPnl, IncompleteFillsAreSkipped) {
  // Comes before the last close in time: had it used up the lot, order 6 would find nothing left
  // and show 0.
  Order no_fill_quantity = fill("2", "AAPL", "SELL", "CLOSING", 10, 11.0, "2025-03-04T14:01:00Z");
  no_fill_quantity.filledQuantity.reset();
  Order zero_lot = fill("0", "AAPL", "BUY", "OPENING", 0, 9.0, "2025-03-04T13:59:00Z");
  Order no_price = fill("3", "AAPL", "SELL", "CLOSING", 10, 11.0, "2025-03-04T14:02:00Z");
  no_price.averagePrice.reset();
  // The nameless pair would match each other if an empty instrument were treated like any other,
  // adding 10 × (2 − 1) = 10 under "5".
  Order nameless_lot = fill("4", "", "BUY", "OPENING", 10, 1.0, "2025-03-04T13:58:00Z");
  Order nameless_close = fill("5", "", "SELL", "CLOSING", 10, 2.0, "2025-03-04T14:03:00Z");
  const std::vector<Order> orders = {
      fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"),
      no_fill_quantity,
      zero_lot,
      no_price,
      nameless_lot,
      nameless_close,
      fill("6", "AAPL", "SELL", "CLOSING", 10, 12.0, "2025-03-04T14:04:00Z")};
  // Only the last close matched, against the one real lot at 10.00.
  EXPECT_EQ(tui::realized_pnl(orders), (Realized{{"6", 20.0}}));
}

}  // namespace
}  // namespace quilldesk::testing

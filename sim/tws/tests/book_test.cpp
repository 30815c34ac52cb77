// Fills against positions and cash, and the figures derived from them.
#include <gtest/gtest.h>

#include "book.hpp"

namespace quilldesk::twssim {
namespace {

TEST(TwssimBookFill, PositionAverageCostAndRealisedProfit) {
  struct Case {
    std::string name;
    std::string symbol;  // position before: AAPL +100 @185.20, TSLA −50 @250.10, NVDA none
    std::string action;
    double quantity, limit;  // a limit at which the touch is taken
    double position, average_cost, realized;
  };
  // The quote is pinned at the limit on both sides, so the fill price is known.
  const Case cases[] = {
      {"add to a long", "AAPL", "BUY", 100, 195.20, 200, 190.20, 0},
      {"reduce a long", "AAPL", "SELL", 40, 195.20, 60, 185.20, 400},
      {"close a short", "TSLA", "BUY", 50, 240.10, 0, 0, 500},
      {"flip a short to long", "TSLA", "BUY", 80, 240.10, 30, 240.10, 500},
      {"open a new short", "NVDA", "SSHORT", 10, 480.00, -10, 480.00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new market and book for each case, so that every case starts from the positions listed in
    // Case.
    Market market(1);
    Book book({"DU1", "U1"});
    const Instrument* ins = market.find(c.symbol);
    Order o{.client_id = 1,
            .order_id = 1,
            .perm_id = 1,
            .account = "DU1",
            .symbol = c.symbol,
            .con_id = ins->con_id,
            .action = c.action,
            .quantity = c.quantity,
            .order_type = "LMT",
            .limit_price = c.limit,
            .tif = "DAY"};
    Quote at_limit;
    at_limit.bid = at_limit.ask = c.limit;
    const Fill f = book.fill(o, at_limit);
    EXPECT_DOUBLE_EQ(f.price, c.limit);
    EXPECT_NEAR(f.realized, c.realized, 1e-6);
    // A position that was closed completely is still found, with quantity and average cost 0, so a
    // null pointer is a failure in every case.
    const Position* p = book.position("DU1", ins->con_id);
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->quantity, c.position);
    EXPECT_NEAR(p->average_cost, c.average_cost, 1e-9);
    // fill() also updates the order it is given, not just the book.
    EXPECT_EQ(o.status, "Filled");
    EXPECT_DOUBLE_EQ(o.filled, c.quantity);
  }
}

TEST(TwssimBookSummary, FollowsFillsAndKeepsAccountsApart) {
  Market market(1);
  Book book({"DU1", "U1"});
  // Asks for a single tag and returns the first row that matches the account as well. A missing
  // row gives -1, which none of the amounts expected below equals.
  auto value = [&](std::string_view account, std::string_view tag) {
    for (const SummaryRow& r : book.summary(tag, market)) {
      if (r.account == account && r.tag == tag) return std::stod(r.value);
    }
    return -1.0;
  };
  EXPECT_DOUBLE_EQ(value("U1", "TotalCashValue"), 25000);
  EXPECT_DOUBLE_EQ(value("U1", "GrossPositionValue"), 0);
  const double cash = value("DU1", "TotalCashValue");
  Order o{.client_id = 1,
          .order_id = 1,
          .perm_id = 1,
          .account = "DU1",
          .symbol = "MSFT",
          .con_id = 272093,
          .action = "BUY",
          .quantity = 10,
          .order_type = "MKT",
          .limit_price = std::nullopt,
          .tif = "DAY"};
  const Quote& q = market.quote("MSFT");
  book.fill(o, q);
  // A market buy pays the ask: 10 shares cost 10 × ask, plus 1.00 commission. The tolerance leaves
  // room for rounding the reported amount to cents.
  EXPECT_NEAR(value("DU1", "TotalCashValue"), cash - 10 * q.ask - 1.0,
              0.006);  // price plus commission
  EXPECT_DOUBLE_EQ(value("U1", "TotalCashValue"), 25000);
  EXPECT_TRUE(book.summary("NoSuchTag", market).empty());
  EXPECT_EQ(book.summary("$LEDGER:ALL", market).size(),
            2u * 2u * 8u);  // accounts × currencies × tags
}

}  // namespace
}  // namespace quilldesk::twssim

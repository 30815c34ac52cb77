/*
 * Checks order handling, fills and account figures on a book driven by set quotes and passed-in
 * times. place() either rejects an order with a reason or leaves it working; match() then fills
 * working orders against the symbol's current quote, and set_quote moves the price between
 * matches. Quotes are given in whole cents, so 10002 stands for an order price of 100.02. Each
 * fixture test starts from a fresh book, and the closing tests call compute_metrics and book_fill
 * directly.
 */
#include "trading_book.hpp"

#include <gtest/gtest.h>

namespace quilldesk::sim {
namespace {

// A book over a market whose AAPL touch is fixed at 100.00 / 100.02 with
// 500 shares each side (paper account 4101, margin, long 100 AAPL and short
// 50 TSLA; live account 4102, cash, flat).
class BookTest : public ::testing::Test {
 protected:
  BookTest() : market(9, 0), book(market, 1'000'000) {
    market.set_quote("AAPL", 10000, 10002, 500, 500, 0);
  }

  // Callers give a positive size and this negates it for SELL, as the book wants the sign to agree
  // with the side.
  OrderRequest req(std::string side, double qty, std::string type = "MARKET",
                   std::optional<double> limit = {}, std::string effect = "OPENING",
                   std::int64_t account = 4101) {
    return OrderRequest{.account_id = account,
                        .symbol = "AAPL",
                        .side = side,
                        .quantity = side == "SELL" ? -qty : qty,
                        .type = type,
                        .limit_price = limit,
                        .tif = "DAY",
                        .position_effect = effect,
                        .request_id = "r"};
  }

  // Finds the order by id each time, so a test keeps the id and not a reference across match(). An
  // unknown id throws, which fails the test.
  const SimOrder& order(std::int64_t id) {
    for (const SimOrder& o : book.orders())
      if (o.order_id == id) return o;
    throw std::runtime_error("no order");
  }

  // Declared before book, whose constructor takes it; members are initialized in declaration
  // order.
  Market market;
  TradingBook book;
};

TEST_F(BookTest, RejectsInvalidOrdersWithAReason) {
  struct Case {
    const char* name;
    OrderRequest request;
    const char* reason;
  };
  auto r = [&](auto&&... args) { return req(args...); };
  OrderRequest unknown = r("BUY", 1);
  unknown.symbol = "XYZ";
  OrderRequest wrong_id = r("BUY", 1);
  wrong_id.instrument_id = 1002;
  OrderRequest bad_tif = r("BUY", 1);
  bad_tif.tif = "GTD";
  OrderRequest sign = r("SELL", 5);
  sign.quantity = 5;
  OrderRequest stop = r("BUY", 5, "STOP_MARKET");
  // Some limits come from the fixture's accounts: a closing buy needs a short but 4101 is long,
  // 101 is one share over the 100 held, and 300 shares at 100.02 cost 30,006 against the cash
  // account's buying power of 25,000.
  const Case cases[] = {
      {"unknown symbol", unknown, "Unknown instrument: XYZ"},
      {"instrument id of another symbol", wrong_id, "Instrument id 1002 does not match AAPL"},
      {"unknown time in force", bad_tif, "Unsupported time in force: GTD"},
      {"unknown order type", r("BUY", 1, "TRAILING"), "Unsupported order type: TRAILING"},
      {"fractional quantity", r("BUY", 0.5), "Quantity must be a positive whole number of shares"},
      {"zero quantity", r("BUY", 0), "Quantity must be a positive whole number of shares"},
      {"sell with a positive quantity", sign, "Quantity sign does not match the order side"},
      {"limit order without price", r("BUY", 1, "LIMIT"), "Limit price required for LIMIT orders"},
      {"sub-cent limit price", r("BUY", 1, "LIMIT", 100.005),
       "Limit price must be a positive multiple of 0.01"},
      {"stop order without stop price", stop, "Stop price required for STOP_MARKET orders"},
      {"closing buy while long", r("BUY", 10, "MARKET", std::nullopt, "CLOSING"),
       "No AAPL position to close"},
      {"closing more than held", r("SELL", 101, "MARKET", std::nullopt, "CLOSING"),
       "Closing quantity exceeds the position"},
      {"short sale on the cash account", r("SELL", 1, "MARKET", std::nullopt, "OPENING", 4102),
       "Short selling is not allowed on a cash account"},
      {"more than the buying power", r("BUY", 300, "MARKET", std::nullopt, "OPENING", 4102),
       "Insufficient buying power"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases go to one book, so they rely on a rejected order leaving positions and buying
    // power alone.
    const SimOrder& o = book.place(c.request, market, 2'000'000);
    EXPECT_EQ(o.status, "REJECTED");
    EXPECT_TRUE(o.final);
    EXPECT_EQ(o.reject_reason, c.reason);
  }
}

TEST_F(BookTest, MarketBuyFillsAtTheAskAndGrowsThePosition) {
  const std::int64_t id = book.place(req("BUY", 10), market, 2'000'000).order_id;
  EXPECT_EQ(order(id).status, "WORKING");
  // Nothing fills until match() runs; its result lists account ids, here the one account that had
  // a fill.
  EXPECT_EQ(book.match("AAPL", market, 2'000'100), std::vector<std::int64_t>{4101});
  const SimOrder& o = order(id);
  EXPECT_EQ(o.status, "FILLED");
  EXPECT_EQ(o.filled, 10);
  EXPECT_DOUBLE_EQ(*o.average_price(), 100.02);
  EXPECT_EQ(o.last_fill_ms, 2'000'100);
  EXPECT_GT(o.version, 1);
  const SimPosition* p = book.account(4101)->position_of(1001);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->quantity, 110);
  EXPECT_EQ(p->code, "310001");  // same position, same code
}

TEST_F(BookTest, LargeOrderFillsPartiallyAgainstTheTouchSize) {
  const std::int64_t id = book.place(req("BUY", 800), market, 2'000'000).order_id;
  book.match("AAPL", market, 2'000'100);
  EXPECT_EQ(order(id).status, "WORKING");
  EXPECT_EQ(order(id).filled, 500);
  book.match("AAPL", market, 2'000'200);  // nothing left at the touch until it moves
  EXPECT_EQ(order(id).filled, 500);
  // The new quote brings fresh size for the remaining 300 shares. The average is (50,010 + 30,009)
  // / 800 = 100.02375.
  market.set_quote("AAPL", 10001, 10003, 500, 400, 0);
  book.match("AAPL", market, 2'000'300);
  EXPECT_EQ(order(id).status, "FILLED");
  EXPECT_DOUBLE_EQ(*order(id).average_price(), (500 * 100.02 + 300 * 100.03) / 800);
}

TEST_F(BookTest, LimitOrderWaitsUntilMarketable) {
  const std::int64_t id = book.place(req("SELL", 20, "LIMIT", 100.10), market, 2'000'000).order_id;
  EXPECT_TRUE(book.match("AAPL", market, 2'000'100).empty());
  EXPECT_EQ(order(id).status, "WORKING");
  market.set_quote("AAPL", 10012, 10014, 500, 500, 0);
  book.match("AAPL", market, 2'000'200);
  EXPECT_EQ(order(id).status, "FILLED");
  EXPECT_DOUBLE_EQ(*order(id).average_price(), 100.12);  // the better bid, not the limit
  // 20 of the 100 long shares sold above the 185.20 cost: a realized loss.
  EXPECT_NEAR(book.account(4101)->realized_today, 20 * (100.12 - 185.20), 1e-6);
}

TEST_F(BookTest, StopOrderTriggersAtItsPrice) {
  OrderRequest stop = req("BUY", 5, "STOP_MARKET");
  stop.stop_price = 100.50;
  const std::int64_t id = book.place(stop, market, 2'000'000).order_id;
  book.match("AAPL", market, 2'000'100);
  EXPECT_EQ(order(id).filled, 0);
  // The stop at 100.50 now lies between the bid of 100.49 and the ask of 100.51; a buy stop that
  // watched the bid alone would not trigger here.
  market.set_quote("AAPL", 10049, 10051, 500, 500, 0);
  book.match("AAPL", market, 2'000'200);
  EXPECT_EQ(order(id).status, "FILLED");
}

// Both orders ask for 800 with 500 on offer: IOC keeps the 500 it can get and cancels the other
// 300, while FOK takes nothing because it cannot fill in full.
TEST_F(BookTest, ImmediateOrdersEndOnTheirFirstMatch) {
  OrderRequest ioc = req("BUY", 800);
  ioc.tif = "IOC";
  OrderRequest fok = req("BUY", 800);
  fok.tif = "FOK";
  const std::int64_t ioc_id = book.place(ioc, market, 2'000'000).order_id;
  book.match("AAPL", market, 2'000'100);
  EXPECT_EQ(order(ioc_id).status, "CANCELED");
  EXPECT_EQ(order(ioc_id).filled, 500);
  // The IOC used up the touch, so the quote is set again; otherwise FOK would fail for lack of any
  // shares, not for finding 500 of 800.
  market.set_quote("AAPL", 10000, 10002, 500, 500, 0);
  const std::int64_t fok_id = book.place(fok, market, 2'000'000).order_id;
  book.match("AAPL", market, 2'000'100);
  EXPECT_EQ(order(fok_id).status, "CANCELED");
  EXPECT_EQ(order(fok_id).filled, 0);
}

// From long 100, selling 150 at the bid closes the position and opens a short of 50. The new
// position's average is the 100.00 of this sale alone, free of the old shares' cost.
TEST_F(BookTest, SellThroughZeroFlipsThePositionUnderANewCode) {
  book.place(req("SELL", 150), market, 2'000'000);
  book.match("AAPL", market, 2'000'100);
  const SimPosition* p = book.account(4101)->position_of(1001);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->quantity, -50);
  EXPECT_NE(p->code, "310001");
  EXPECT_DOUBLE_EQ(p->average_price(), 100.00);
}

TEST_F(BookTest, ClosePositionPlacesAClosingMarketOrderForAllOfIt) {
  const SimPosition* tsla = book.account(4101)->position_of(1003);
  ASSERT_NE(tsla, nullptr);
  const SimOrder* o = book.close_position(4101, tsla->code, "req-1", market, 2'000'000);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->status, "WORKING");
  EXPECT_TRUE(o->buy);
  EXPECT_EQ(o->quantity, 50);
  EXPECT_EQ(o->position_effect, "CLOSING");
  const std::int64_t id = o->order_id;
  // The fixture sets no TSLA quote, so the fill uses the one Market starts with and its price is
  // not checked.
  book.match("TSLA", market, 2'000'100);
  EXPECT_EQ(order(id).status, "FILLED");
  EXPECT_EQ(book.account(4101)->position_of(1003), nullptr);
  EXPECT_EQ(book.close_position(4101, "nope", "req-2", market, 2'000'000), nullptr);
}

TEST_F(BookTest, CancelOutcomes) {
  // A buy at 90.0 lies far below the ask and match() is not called, so the order is still working
  // when the cancels arrive.
  const SimOrder& w = book.place(req("BUY", 1, "LIMIT", 90.0), market, 2'000'000);
  const std::int64_t chain = w.chain_id;
  EXPECT_NE(chain, w.order_id);  // cancels must name the chain, not the order
  EXPECT_EQ(book.cancel(4102, chain, 2'000'100).outcome, TradingBook::CancelOutcome::NotFound);
  EXPECT_EQ(book.cancel(4101, w.order_id, 2'000'100).outcome, TradingBook::CancelOutcome::NotFound);
  auto done = book.cancel(4101, chain, 2'000'100);
  EXPECT_EQ(done.outcome, TradingBook::CancelOutcome::Canceled);
  EXPECT_EQ(done.order->status, "CANCELED");
  EXPECT_EQ(book.cancel(4101, chain, 2'000'200).outcome, TradingBook::CancelOutcome::AlreadyFinal);
}

TEST_F(BookTest, OrderListsHoldTodaysOrdersAndWorkingOnesAndTheAskedHistory) {
  book.place(req("BUY", 1, "LIMIT", 90.0), market, 2'000'000);
  EXPECT_EQ(book.orders_of(4101, 1'000'000).size(), 1u);  // the carried positions' orders are older
  // The range ends at 999'999, just below the 1'000'000 of the first call, and so reaches the
  // older orders which that call left out.
  const auto history =
      book.orders_of(4101, 1'000'000, std::pair<std::int64_t, std::int64_t>{-100'000'000, 999'999});
  EXPECT_EQ(history.size(), 3u);
  EXPECT_EQ(history.front()->symbol, "AAPL");
  EXPECT_TRUE(book.orders_of(4102, 1'000'000).empty());
}

TEST(Metrics, FollowCashPositionsAndQuotes) {
  Market market(3, 0);
  TradingBook book(market, 1'000'000);
  market.set_quote("AAPL", 19000, 19002, 0, 0, 0);
  market.set_quote("TSLA", 25000, 25002, 0, 0, 0);
  const MetricsFigures m = compute_metrics(*book.account(4101), market);
  // The carried trades are booked against 100,000: 100,000 - 18,520 + 12,505 = 93,985. Positions
  // count at the middle of bid and ask, 19,001 - 12,500.50, so equity comes to 100,485.50.
  const double cash = 100000 - 100 * 185.20 + 50 * 250.10;
  const double value = 100 * 190.01 - 50 * 250.01;
  EXPECT_DOUBLE_EQ(m.equity, round_cents(cash + value));
  EXPECT_DOUBLE_EQ(m.openPl, round_cents(100 * (190.01 - 185.20) - 50 * (250.01 - 250.10)));
  // The short adds to margin although it lowers the position value: (19,001 + 12,500.50) / 2 =
  // 15,750.75. That leaves 84,734.75 of equity and, doubled, a buying power of 169,469.50.
  EXPECT_DOUBLE_EQ(m.initialMargin, round_cents((100 * 190.01 + 50 * 250.01) * 0.5));
  EXPECT_DOUBLE_EQ(m.stockBuyingPower, round_cents((m.equity - m.initialMargin) * 2));
  EXPECT_DOUBLE_EQ(m.dayClosedPl, 0);
  const MetricsFigures live = compute_metrics(*book.account(4102), market);
  EXPECT_DOUBLE_EQ(live.stockBuyingPower, 25000);
  EXPECT_DOUBLE_EQ(live.initialMargin, 0);
}

}  // namespace
}  // namespace quilldesk::sim

namespace quilldesk::sim {
namespace {

// The day's realized P&L closes lots first in, first out, as the terminal
// counts it: buy 10 @ 10, buy 10 @ 12, sell 15 @ 13 earns 30 + 5, not the
// average cost's 15 x 2.
TEST(BookFill, ReducingFillsCloseTheOldestLotFirst) {
  SimAccount account;
  const InstrumentDef inst{.id = 7, .symbol = "XYZ"};
  int codes = 0;
  const auto next_code = [&codes] { return "P" + std::to_string(++codes); };
  EXPECT_EQ(book_fill(account, inst, true, 10, 10.0, 1, next_code), 0.0);
  EXPECT_EQ(book_fill(account, inst, true, 10, 12.0, 2, next_code), 0.0);
  EXPECT_DOUBLE_EQ(book_fill(account, inst, false, 15, 13.0, 3, next_code), 35.0);
  // cost is the total for the position, 60 for five shares at 12, and not a price per share.
  EXPECT_DOUBLE_EQ(account.position_of(7)->cost, 5 * 12.0) << "what is left is the newer lot";
  // Through zero: the last 5 close at 12, the other 5 open a short at 11.
  EXPECT_DOUBLE_EQ(book_fill(account, inst, false, 10, 11.0, 4, next_code), -5.0);
  EXPECT_EQ(account.position_of(7)->quantity, -5);
  // Buying back the short earns 5 x (11 - 10) = 5 and leaves no position.
  EXPECT_DOUBLE_EQ(book_fill(account, inst, true, 5, 10.0, 5, next_code), 5.0);
  EXPECT_DOUBLE_EQ(account.realized_today, 35.0 - 5.0 + 5.0);
  EXPECT_EQ(account.position_of(7), nullptr);
}

}  // namespace
}  // namespace quilldesk::sim

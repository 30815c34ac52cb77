/*
 * Tests the simulated market: price paths repeat for a given seed, stepped quotes stay well
 * formed, and hand-set quotes are checked before they are taken. Each test builds its own Market,
 * so no prices carry over.
 */
#include "market.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace quilldesk::sim {
namespace {

// Records three numbers per step, bid, ask and ask size, so equal vectors mean equal paths and not
// just equal end points.
std::vector<std::int64_t> path(Market& m, const char* symbol, int steps) {
  std::vector<std::int64_t> out;
  for (int i = 0; i < steps; ++i) {
    m.step(symbol, 0);
    out.push_back(m.quote(symbol).bid_cents);
    out.push_back(m.quote(symbol).ask_cents);
    out.push_back(m.quote(symbol).ask_size);
  }
  return out;
}

// If the symbols shared one random sequence, the MSFT and SPY steps would shift AAPL's numbers and
// this would fail.
TEST(Market, SymbolPathDependsOnSeedOnlyNotOnOtherSymbols) {
  Market a(42, 0), b(42, 0), c(43, 0);
  // b moves other symbols in between: AAPL's path must not change.
  std::vector<std::int64_t> pa = path(a, "AAPL", 50);
  std::vector<std::int64_t> pb;
  for (int i = 0; i < 50; ++i) {
    b.step("MSFT", 0);
    b.step("AAPL", 0);
    b.step("SPY", 0);
    pb.push_back(b.quote("AAPL").bid_cents);
    pb.push_back(b.quote("AAPL").ask_cents);
    pb.push_back(b.quote("AAPL").ask_size);
  }
  EXPECT_EQ(pa, pb);
  EXPECT_NE(pa, path(c, "AAPL", 50));
}

// Prices are in cents: the spread must stay between 1 and 4 over 2000 steps.
TEST(Market, QuotesStayValid) {
  Market m(1, 0);
  for (int i = 0; i < 2000; ++i) {
    m.step("NVDA", 0);
    const Quote& q = m.quote("NVDA");
    ASSERT_GT(q.bid_cents, 0);
    ASSERT_GT(q.ask_cents, q.bid_cents);
    ASSERT_LE(q.ask_cents - q.bid_cents, 4);
    ASSERT_GT(q.ask_size, 0);
  }
}

TEST(Market, SetQuoteRejectsUnknownSymbolAndCrossedPrices) {
  Market m(1, 0);
  EXPECT_FALSE(m.set_quote("XYZ", 100, 101, 0, 0, 0));
  EXPECT_FALSE(m.set_quote("AAPL", 101, 100, 0, 0, 0));
  EXPECT_FALSE(m.set_quote("AAPL", 0, 100, 0, 0, 0));
  ASSERT_TRUE(m.set_quote("AAPL", 10000, 10005, 0, 300, 0));
  EXPECT_EQ(m.quote("AAPL").ask_size, 300);
  EXPECT_EQ(m.quote("AAPL").bid_size, 500);  // size 0 keeps the old size
  // Taking 1000 from an ask size of 300 stops at 0 and does not go negative.
  m.consume("AAPL", true, 1000);
  EXPECT_EQ(m.quote("AAPL").ask_size, 0);
}

}  // namespace
}  // namespace quilldesk::sim

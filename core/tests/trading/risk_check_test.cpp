// The risk check on its own: each limit at, under and over it, orders that
// reduce a position under every limit, the daily loss lock, market orders
// with and without a quote, and the age of a quote a hotkey priced from.
#include "trading/risk_check.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quilldesk::testing {
namespace {

using namespace std::chrono_literals;

// Without a price this is a market order, which the value limit has to price from the quote.
RiskOrder buy(double quantity, std::optional<double> price = std::nullopt) {
  return RiskOrder{.symbol = "AAPL", .buy = true, .quantity = quantity, .limit_price = price};
}
// The quantity stays positive for a sell too; `buy` alone carries the direction.
RiskOrder sell(double quantity, std::optional<double> price = std::nullopt) {
  return RiskOrder{.symbol = "AAPL", .buy = false, .quantity = quantity, .limit_price = price};
}
// Wraps buy() or sell() to mark the price as taken from a quote. Only such an order is subject to
// the quote age limit; the same price typed by hand is not.
RiskOrder from_quote(RiskOrder order) {
  order.priced_from_quote = true;
  return order;
}

// Every limit at its tightest: only an order that reduces gets through.
const RiskConfig kTight{.max_order_quantity = 1.0,
                        .max_order_value = 1.0,
                        .max_position_quantity = 1.0,
                        .daily_loss_limit = 100.0,
                        .max_quote_age_ms = 1000};

// Compared word for word, so a change to the message in the check has to be made here too.
constexpr const char* kLocked =
    "Blocked: daily loss limit reached — only orders that reduce a position are allowed";

// Cases run from single limits to kTight, where several limits would refuse at once and the order
// of the checks shows. An order that reduces passes before any limit is looked at; for the others
// the daily loss lock comes first, so a buy of 50 under kTight gets the lock's message and not the
// one about quantity. Limits are inclusive: a quantity of 10 passes a limit of 10, and 11 does
// not.
TEST(RiskCheck, LimitsAndTheOrdersThatPass) {
  // Bid, ask and last differ so that the price used shows in the result: 100 shares are worth 1100
  // at the ask, 900 at the bid and 1000 at the last. Under a limit of 1000 only the ask refuses
  // the market buy.
  const PriceQuote quote{.symbol = "AAPL", .bid = 9.0, .ask = 11.0, .last = 10.0};
  // For a market buy this is as good as no quote: the check refuses and does not fall back to the
  // bid.
  const PriceQuote bid_only{.symbol = "AAPL", .bid = 9.0};
  struct Case {
    std::string name;
    // A limit left out or set to 0 is not checked, which is why a buy of 1e9 passes both of the
    // first two cases.
    RiskConfig limits;
    RiskOrder order;
    // Signed, negative for a short. The position limit applies to the size of the result on either
    // side: -15 + 30 = 15 passes a limit of 20, while -15 + 40 = 25 and -15 - 6 = -21 do not.
    double position = 0.0;
    const PriceQuote* quote = nullptr;
    // Signed, a loss being negative. The lock closes once the loss reaches the limit: with 500,
    // -499.99 still trades and -500 does not.
    double day_pnl = 0.0;
    std::optional<std::string> refusal;  // absent: allowed
  };
  // Two cases are easy to break. In doubles 3 * 0.1 comes out slightly above 0.3, so the value
  // limit must allow for rounding. And an order that closes a whole position has quantity 0 and
  // here even a position of 0; its `closes_position` flag alone must get it past every limit.
  // Reducing is otherwise judged by size: selling 100 of a long of 100 passes, selling 101 does
  // not, since the last share would open a short.
  const std::vector<Case> cases = {
      {"no limits at all", {}, buy(1e9), 0, nullptr, -1e9, std::nullopt},
      {"limits of 0 check nothing",
       {.max_order_quantity = 0.0,
        .max_order_value = 0.0,
        .max_position_quantity = 0.0,
        .daily_loss_limit = 0.0,
        .max_quote_age_ms = 0},
       buy(1e9),
       0,
       nullptr,
       -1e9,
       std::nullopt},

      {"quantity under", {.max_order_quantity = 10.0}, buy(9), 0, nullptr, 0, std::nullopt},
      {"quantity at", {.max_order_quantity = 10.0}, buy(10), 0, nullptr, 0, std::nullopt},
      {"quantity over",
       {.max_order_quantity = 10.0},
       buy(11),
       0,
       nullptr,
       0,
       "Blocked: quantity 11 exceeds max_order_quantity 10"},
      {"fractional quantity over",
       {.max_order_quantity = 2.5},
       sell(2.75),
       0,
       nullptr,
       0,
       "Blocked: quantity 2.75 exceeds max_order_quantity 2.5"},

      {"value under", {.max_order_value = 1000.0}, buy(99, 10.0), 0, nullptr, 0, std::nullopt},
      {"value at", {.max_order_value = 1000.0}, buy(100, 10.0), 0, nullptr, 0, std::nullopt},
      {"value at, in binary fractions",
       {.max_order_value = 0.3},
       buy(3, 0.1),
       0,
       nullptr,
       0,
       std::nullopt},
      {"value over",
       {.max_order_value = 1000.0},
       buy(101, 10.0),
       0,
       nullptr,
       0,
       "Blocked: order value 1010.00 exceeds max_order_value 1000.00"},
      {"limit price wins over the quote",
       {.max_order_value = 1000.0},
       buy(100, 10.0),
       0,
       &quote,
       0,
       std::nullopt},
      {"market buy priced at the ask",
       {.max_order_value = 1000.0},
       buy(100),
       0,
       &quote,
       0,
       "Blocked: order value 1100.00 exceeds max_order_value 1000.00"},
      {"market sell priced at the bid",
       {.max_order_value = 1000.0},
       sell(100),
       0,
       &quote,
       0,
       std::nullopt},
      {"market order without a quote",
       {.max_order_value = 1000.0},
       sell(1),
       0,
       nullptr,
       0,
       "Blocked: no price to check max_order_value"},
      {"market buy without an ask",
       {.max_order_value = 1000.0},
       buy(1),
       0,
       &bid_only,
       0,
       "Blocked: no price to check max_order_value"},
      {"market order without a quote, no value limit",
       {.max_order_quantity = 5.0},
       buy(1),
       0,
       nullptr,
       0,
       std::nullopt},

      {"position under", {.max_position_quantity = 20.0}, buy(4), 15, nullptr, 0, std::nullopt},
      {"position at", {.max_position_quantity = 20.0}, buy(5), 15, nullptr, 0, std::nullopt},
      {"position over",
       {.max_position_quantity = 20.0},
       buy(6),
       15,
       nullptr,
       0,
       "Blocked: position would be 21 (max_position_quantity 20)"},
      {"short from flat over",
       {.max_position_quantity = 20.0},
       sell(21),
       0,
       nullptr,
       0,
       "Blocked: position would be -21 (max_position_quantity 20)"},
      {"adding to a short over",
       {.max_position_quantity = 20.0},
       sell(6),
       -15,
       nullptr,
       0,
       "Blocked: position would be -21 (max_position_quantity 20)"},
      {"short turned long within the limit",
       {.max_position_quantity = 20.0},
       buy(30),
       -15,
       nullptr,
       0,
       std::nullopt},
      {"short turned long over the limit",
       {.max_position_quantity = 20.0},
       buy(40),
       -15,
       nullptr,
       0,
       "Blocked: position would be 25 (max_position_quantity 20)"},

      {"loss above the limit",
       {.daily_loss_limit = 500.0},
       buy(1),
       0,
       nullptr,
       -499.99,
       std::nullopt},
      {"loss at the limit locks", {.daily_loss_limit = 500.0}, buy(1), 0, nullptr, -500, kLocked},
      {"loss beyond the limit locks a long's increase",
       {.daily_loss_limit = 500.0},
       buy(1),
       10,
       nullptr,
       -800,
       kLocked},
      {"lock refuses a sell from flat",
       {.daily_loss_limit = 500.0},
       sell(1),
       0,
       nullptr,
       -800,
       kLocked},
      {"lock comes before the other limits", kTight, buy(50), 0, nullptr, -100, kLocked},

      {"selling part of a long", kTight, sell(50), 100, nullptr, -1e6, std::nullopt},
      {"selling all of a long at market without a quote", kTight, sell(100), 100, nullptr, -1e6,
       std::nullopt},
      {"covering part of a short", kTight, buy(40, 99.0), -100, nullptr, -1e6, std::nullopt},
      {"covering all of a short", kTight, buy(100), -100, nullptr, -1e6, std::nullopt},
      {"a stale quote does not stop a reducing order", kTight, from_quote(sell(1, 9.0)), 5, &quote,
       0, std::nullopt},
      {"selling more than the long is not reducing", kTight, sell(101), 100, nullptr, -1e6,
       kLocked},
      {"buying more of a long is not reducing",
       {.max_order_quantity = 1.0},
       buy(2),
       100,
       nullptr,
       0,
       "Blocked: quantity 2 exceeds max_order_quantity 1"},
      {"a flat position has nothing to reduce",
       {.max_order_quantity = 1.0},
       sell(2),
       0,
       nullptr,
       0,
       "Blocked: quantity 2 exceeds max_order_quantity 1"},
      {"closing a whole position", kTight,
       RiskOrder{.symbol = "AAPL", .buy = false, .quantity = 0.0, .closes_position = true}, 0,
       nullptr, -1e6, std::nullopt},
  };
  // The tight limits' quote age check needs a quote stamped long ago.
  const auto now = std::chrono::system_clock::time_point{} + 1000h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a quote an hour old, far beyond kTight's 1000 ms. Limits without an age, and
    // orders not priced from the quote, must be unaffected by it.
    const RiskContext context{.position = c.position,
                              .quote = c.quote,
                              .quote_changed_at = now - 1h,
                              .day_pnl = c.day_pnl,
                              .now = now};
    // An absent refusal means allowed, so this one comparison checks both the decision and the
    // exact wording with its numbers.
    EXPECT_EQ(check_order(c.order, c.limits, context), c.refusal);
  }
}

// A limit price far from the market is a slip of the finger: 10.00 typed
// for a stock at 190.
TEST(RiskCheck, LimitPriceFarFromTheQuoteIsRefused) {
  // The mid is 190.00, and the distance is measured as a share of it: 10.00 is 180 / 190 = 94.7%
  // away, 220.00 is 30 / 190 = 15.8%. At 209.00 the distance is 19 / 190, exactly 10%, which still
  // passes.
  const PriceQuote aapl{.symbol = "AAPL", .bid = 189.98, .ask = 190.02};
  // One side gives no mid, and a price that cannot be checked is refused, even 190.00, which is
  // right at the market.
  const PriceQuote bid_only{.symbol = "AAPL", .bid = 189.98};
  // In percent, not as a fraction: 10.0 allows 171.00 to 209.00 around a mid of 190.
  const RiskConfig limits{.max_price_deviation_pct = 10.0};
  struct Case {
    std::string name;
    RiskOrder order;
    const PriceQuote* quote;
    double position = 0.0;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"a 10.00 buy", buy(1, 10.0), &aapl, 0, "Blocked: price 10.00 is 94.7% from the quote"},
      {"a sell far above", sell(1, 220.0), &aapl, 0,
       "Blocked: price 220.00 is 15.8% from the quote"},
      {"within the limit", buy(1, 200.0), &aapl, 0, std::nullopt},
      {"exactly at it", buy(1, 209.0), &aapl, 0, std::nullopt},
      {"market orders carry no price", buy(1), &aapl, 0, std::nullopt},
      {"no mid to check against", buy(1, 190.0), &bid_only, 0,
       "Blocked: no quote to check max_price_deviation_pct"},
      {"no quote", buy(1, 190.0), nullptr, 0,
       "Blocked: no quote to check max_price_deviation_pct"},
      {"reducing orders always get out", sell(1, 10.0), &aapl, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The position matters only to the last case: selling 1 of 5 held reduces, so a price 94.7%
    // off still goes through.
    const RiskContext context{.position = c.position, .quote = c.quote};
    EXPECT_EQ(check_order(c.order, limits, context), c.refusal);
  }
}

// The limit is inclusive to the millisecond: 2000 ms passes, 2001 ms is refused. The message
// rounds to one decimal, so 2001 ms reads "2.0 s" and 12345 ms reads "12.3 s".
TEST(RiskCheck, QuotePricedOrdersRefuseAnOldQuote) {
  const PriceQuote quote{.symbol = "AAPL", .bid = 9.0, .ask = 11.0};
  const RiskConfig limits{.max_quote_age_ms = 2000};
  // A fixed instant and not the real clock, so that the ages come out exact however slowly the
  // test runs.
  const auto now = std::chrono::system_clock::time_point{} + 1000h;
  struct Case {
    std::string name;
    RiskOrder order;
    std::optional<std::chrono::milliseconds> age;  // absent: receive time unknown
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"younger", from_quote(buy(1, 11.0)), 1999ms, std::nullopt},
      {"exactly the limit", from_quote(buy(1, 11.0)), 2000ms, std::nullopt},
      {"older", from_quote(buy(1, 11.0)), 2001ms, "Quote for AAPL is 2.0 s old — press r"},
      {"much older, one decimal", from_quote(sell(1, 9.0)), 12'345ms,
       "Quote for AAPL is 12.3 s old — press r"},
      {"a typed price ignores the age", buy(1, 11.0), 60'000ms, std::nullopt},
      {"unknown receive time", from_quote(buy(1, 11.0)), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RiskContext context{.quote = &quote, .now = now};
    // Without an age the context keeps its default receive time. The check has to take that as
    // unknown and let the order pass, not as a very old quote.
    if (c.age) context.quote_changed_at = now - *c.age;
    EXPECT_EQ(check_order(c.order, limits, context), c.refusal);
  }
}

// Working orders count as filled on their own side: what "reduces" means and
// where max_position_quantity is measured from.
TEST(RiskCheck, WorkingOrdersCountOnTheirSide) {
  // The locked cases have a day P&L of -100, exactly at this limit, so an order passes only if it
  // counts as reducing.
  const RiskConfig lock{.daily_loss_limit = 100.0};
  const RiskConfig max_100{.max_position_quantity = 100.0};
  struct Case {
    std::string name;
    RiskConfig limits;
    RiskOrder order;
    double position;
    // Both working amounts are positive share counts. A buy is measured from the position plus
    // `working_buy`, a sell from the position minus `working_sell`; the other side's working
    // orders are left out.
    double working_buy;
    double working_sell;
    double day_pnl;
    std::optional<std::string> refusal;
  };
  // Long 100 with 40 sells working leaves 60 to sell, so a sell of 60 just reduces; with 100
  // working nothing is left and the next sell would open a short. The position limit starts from
  // the same figure: 0 + 100 + 100 = 200 is refused, and so is -60 - 40 - 1 = -101, while a sell
  // of 100 from flat ends at -100, exactly on the limit.
  const std::vector<Case> cases = {
      {"locked, long 100, first sell of 100 reduces", lock, sell(100), 100, 0, 0, -100,
       std::nullopt},
      {"locked, long 100, a sell of 100 working: the next opens a short", lock, sell(100), 100, 0,
       100, -100, kLocked},
      {"locked, long 100, 40 working: a sell of 60 still reduces", lock, sell(60), 100, 0, 40,
       -100, std::nullopt},
      {"locked, long 100, a working buy does not make a sell open", lock, sell(100), 100, 50, 0,
       -100, std::nullopt},
      {"locked, short 50, a buy of 50 working: the next buy opens", lock, buy(10), -50, 50, 0,
       -100, kLocked},
      {"flat, max 100, the first buy of 100", max_100, buy(100), 0, 0, 0, 0, std::nullopt},
      {"flat, max 100, a buy of 100 working: a second is refused", max_100, buy(100), 0, 100, 0, 0,
       "Blocked: position would be 200 (max_position_quantity 100)"},
      {"flat, max 100, a buy working: a sell is measured from flat", max_100, sell(100), 0, 100, 0,
       0, std::nullopt},
      {"short 60, max 100, 40 sells working: one more share is refused", max_100, sell(1), -60, 0,
       40, 0, "Blocked: position would be -101 (max_position_quantity 100)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No quote or time is given, because neither set of limits looks at a price or an age.
    const RiskContext context{.position = c.position,
                              .working_buy = c.working_buy,
                              .working_sell = c.working_sell,
                              .day_pnl = c.day_pnl};
    EXPECT_EQ(check_order(c.order, c.limits, context), c.refusal);
  }
}

}  // namespace
}  // namespace quilldesk::testing

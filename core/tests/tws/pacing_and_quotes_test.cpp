// The outbound rate window, and folding ticks into a quote line.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "tws/messages.hpp"
#include "tws/outbound_pacer.hpp"

namespace quilldesk::tws {
namespace {

using namespace std::chrono_literals;
using Clock = OutboundPacer::Clock;

TEST(OutboundPacerTest, NeverMoreThanTheLimitInAnyWindow) {
  // Fifty messages per second, run on a clock the test moves by hand, so nothing really sleeps and
  // the times come out exact.
  OutboundPacer pacer(50, 1s);
  Clock::time_point now{};
  std::vector<Clock::time_point> sent;
  // A burst of 200: each message goes as soon as the pacer lets it.
  for (int i = 0; i < 200; ++i) {
    // delay_at gives the wait still needed at the given moment. The send must then be recorded at
    // the moved time, because the next delay is worked out from what was recorded.
    now += pacer.delay_at(now);
    pacer.record(now);
    sent.push_back(now);
  }
  // A message and the one 50 places before it make 51 sends, one over the limit, so they may not
  // fall inside the same second.
  for (std::size_t i = 50; i < sent.size(); ++i) {
    ASSERT_GE(sent[i] - sent[i - 50], 1s) << "message " << i;
  }
  // The first 50 go at once; the rest follow one window later each.
  EXPECT_EQ(sent[49], Clock::time_point{});
  EXPECT_EQ(sent[50], Clock::time_point{} + 1s);
  // Message 199 has three full groups of 50 ahead of it (199 / 50 = 3), hence 3s.
  EXPECT_EQ(sent[199], Clock::time_point{} + 3s);
}

TEST(OutboundPacerTest, SpreadOutMessagesNeverWait) {
  OutboundPacer pacer(2, 1s);
  Clock::time_point now{};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(pacer.delay_at(now), Clock::duration::zero());
    pacer.record(now);
    // With two per second, the third message comes at 1000ms, exactly one window after the first.
    // Its zero wait shows that a send stops counting once it is a full window old.
    now += 500ms;
  }
}

TEST(StockQuoteTest, TicksFoldIntoTheQuoteLine) {
  const struct {
    const char* name;
    std::vector<TickPrice> prices;
    std::vector<TickSize> sizes;
    // Fields left out of expected keep their defaults, so a case also demands that no other field
    // was touched.
    StockQuote expected;
  } cases[] = {
      {"live bid carries its size", {{5, 1, 195.5, 300, 0}}, {}, {.bid = 195.5, .bid_size = 300}},
      {"delayed types map to the same fields",
       {{5, 66, 1.5, 1, 0}, {5, 67, 1.6, 2, 0}, {5, 68, 1.55, 3, 0}, {5, 75, 1.4, std::nullopt, 0}},
       {},
       {.bid = 1.5,
        .ask = 1.6,
        .last = 1.55,
        .close = 1.4,
        .bid_size = 1,
        .ask_size = 2,
        .last_size = 3,
        .delayed = true}},  // before any market-data-type message
      {"later size ticks replace",
       {{5, 2, 10, 100, 0}},
       {{5, 3, 250}, {5, 3, 0.5}},
       {.ask = 10, .ask_size = 0.5}},
      {"a delayed size tick alone marks the line delayed",
       {},
       {{5, 70, 40}},
       {.ask_size = 40, .delayed = true}},
      {"-1 clears a price", {{5, 4, 9, 1, 0}, {5, 4, -1, 0, 0}}, {}, {.last_size = 0}},
      {"0 with size 0 is no value", {{5, 1, 0, 0, 0}}, {}, {.bid_size = 0}},
      {"a bid withdrawn with size 0 clears it",
       {{5, 1, 9, 100, 0}, {5, 1, 9, 0, 0}},
       {},
       {.bid_size = 0}},
      {"a bid size that drops to 0 clears the bid",
       {{5, 1, 9, 100, 0}},
       {{5, 0, 0}},
       {.bid_size = 0}},
      {"infinite, NaN, negative and absurd prices are no price",
       {{5, 1, 1e308, 100, 0},
        {5, 2, -5, 100, 0},
        {5, 4, std::numeric_limits<double>::infinity(), 1, 0},
        {5, 9, std::numeric_limits<double>::quiet_NaN(), std::nullopt, 0}},
       {},
       {.bid_size = 100, .ask_size = 100, .last_size = 1}},
      {"other tick types ignored", {{5, 6, 200, 0, 0}, {5, 7, 100, 0, 0}}, {{5, 8, 1000}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new quote for each case, since ticks change it in place. Prices are folded in before
    // sizes: a bid of 9 with size 100 followed by a type 0 size tick of 0 loses its price and
    // keeps bid_size 0.
    StockQuote quote;
    for (const auto& t : c.prices) apply_tick(quote, t);
    for (const auto& t : c.sizes) apply_tick(quote, t);
    EXPECT_EQ(quote, c.expected);
  }
}

TEST(StockQuoteTest, DelayedFlagFollowsTheMarketDataType) {
  StockQuote quote;
  // One quote goes through all four steps, so the flag has to be cleared as well as set: 3 turns
  // it on, 1 off, 4 on, 2 off again.
  for (const auto& [type, delayed] : {std::pair{3, true}, {1, false}, {4, true}, {2, false}}) {
    apply_market_data_type(quote, type);
    EXPECT_EQ(quote.delayed, delayed) << type;
  }
}

}  // namespace
}  // namespace quilldesk::tws

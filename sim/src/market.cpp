/*
 * Simulates quotes for a fixed set of instruments. The seed determines the starting state, and
 * step then moves one symbol at a time and sometimes prints a trade. set_quote overrides a quote
 * by hand, and consume takes filled shares off the displayed size. Prices are whole cents, and the
 * bid stays at or below the ask.
 */
#include "market.hpp"

#include <algorithm>

namespace quilldesk::sim {
namespace {

std::vector<InstrumentDef> universe() {
  return {
      {1001, "AAPL", "Apple Inc.", "STOCK", "NASDAQ", 18950, 0.01},
      {1002, "MSFT", "Microsoft Corporation", "STOCK", "NASDAQ", 41520, 0.01},
      {1003, "TSLA", "Tesla, Inc.", "STOCK", "NASDAQ", 24280, 0.05},
      {1004, "NVDA", "NVIDIA Corporation", "STOCK", "NASDAQ", 12140, 0.03},
      {1005, "AMZN", "Amazon.com, Inc.", "STOCK", "NASDAQ", 17830, 0.02},
      {1006, "SPY", "SPDR S&P 500 ETF Trust", "ETF", "NYSE ARCA", 52010, 0.01},
  };
}

}  // namespace

Market::Market(std::uint64_t seed, std::int64_t now_ms) : instruments_(universe()) {
  for (const InstrumentDef& inst : instruments_) {
    // Every symbol has its own generator, seeded from the common seed and its name, so stepping
    // one symbol does not disturb the sequence of another.
    Entry e{inst, {}, SplitMix64(derive_seed(seed, inst.symbol))};
    // The previous close sits a little off the start price so that day P&L
    // of positions carried from the day before is not zero.
    std::int64_t prev = inst.start_cents + static_cast<std::int64_t>(e.rng.below(201)) - 100;
    e.quote = Quote{
        .bid_cents = inst.start_cents,
        .ask_cents = inst.start_cents + 2,
        .bid_size = 500,
        .ask_size = 500,
        .time_ms = now_ms,
        .prev_close_cents = prev,
        .day_open_cents = inst.start_cents,
        .day_high_cents = inst.start_cents + 2,
        .day_low_cents = inst.start_cents,
    };
    entries_.push_back(std::move(e));
  }
}

Market::Entry* Market::entry(std::string_view symbol) {
  for (Entry& e : entries_)
    if (e.inst.symbol == symbol) return &e;
  return nullptr;
}

const Market::Entry* Market::entry(std::string_view symbol) const {
  for (const Entry& e : entries_)
    if (e.inst.symbol == symbol) return &e;
  return nullptr;
}

const InstrumentDef* Market::find(std::string_view symbol) const {
  const Entry* e = entry(symbol);
  return e ? &e->inst : nullptr;
}

const InstrumentDef* Market::find_by_id(std::int64_t id) const {
  for (const Entry& e : entries_)
    if (e.inst.id == id) return &e.inst;
  return nullptr;
}

// The symbol must be a known one, because the lookup is not checked. Callers with outside input go
// through find first.
const Quote& Market::quote(std::string_view symbol) const { return entry(symbol)->quote; }

std::optional<TradePrint> Market::step(std::string_view symbol, std::int64_t now_ms) {
  Entry* e = entry(symbol);
  if (!e) return std::nullopt;
  Quote& q = e->quote;
  // One draw supplies every random choice of this step, taken from different shifts of u. Adding a
  // draw or changing a shift alters the price path that a given seed produces.
  std::uint64_t u = e->rng.next();
  // Moves of -3..+3 ticks, one tick per 100 dollars of price (at least 1 cent).
  std::int64_t scale = std::max<std::int64_t>(1, e->inst.start_cents / 10000);
  std::int64_t delta = (static_cast<std::int64_t>(u % 7) - 3) * scale;
  std::int64_t spread = 1 + static_cast<std::int64_t>((u >> 8) % 4);
  // The bid has a floor of 100 cents and must be set before the ask, which is placed 1 to 4 cents
  // above it.
  q.bid_cents = std::max<std::int64_t>(100, q.bid_cents + delta);
  q.ask_cents = q.bid_cents + spread;
  q.bid_size = (1 + static_cast<std::int64_t>((u >> 16) % 10)) * 100;
  q.ask_size = (1 + static_cast<std::int64_t>((u >> 24) % 10)) * 100;
  q.time_ms = now_ms;
  q.day_high_cents = std::max(q.day_high_cents, q.ask_cents);
  q.day_low_cents = std::min(q.day_low_cents, q.bid_cents);
  ++q.steps;
  // About one step in three goes on to print a trade.
  if ((u >> 32) % 3 != 0) return std::nullopt;
  TradePrint t{
      .price_cents = ((u >> 36) & 1) ? q.ask_cents : q.bid_cents,
      .quantity = (1 + static_cast<std::int64_t>((u >> 40) % 5)) * 10,
      .direction = ((u >> 36) & 1) ? 1 : -1,
      .time_ms = now_ms,
  };
  q.volume += t.quantity;
  q.last_trade = t;
  return t;
}

bool Market::set_quote(std::string_view symbol, std::int64_t bid_cents, std::int64_t ask_cents,
                       std::int64_t bid_size, std::int64_t ask_size, std::int64_t now_ms) {
  Entry* e = entry(symbol);
  // An equal bid and ask is accepted. Refusal happens before any field is written, so a failed
  // call leaves the quote unchanged.
  if (!e || bid_cents <= 0 || ask_cents < bid_cents) return false;
  Quote& q = e->quote;
  q.bid_cents = bid_cents;
  q.ask_cents = ask_cents;
  // Sizes of zero or less mean "keep the current size".
  if (bid_size > 0) q.bid_size = bid_size;
  if (ask_size > 0) q.ask_size = ask_size;
  q.time_ms = now_ms;
  q.day_high_cents = std::max(q.day_high_cents, ask_cents);
  q.day_low_cents = std::min(q.day_low_cents, bid_cents);
  return true;
}

void Market::consume(std::string_view symbol, bool buy, std::int64_t quantity) {
  Entry* e = entry(symbol);
  if (!e) return;
  // Buyers take from the ask and sellers from the bid. The reduced size lasts until the next step
  // or a set_quote with a positive size.
  std::int64_t& size = buy ? e->quote.ask_size : e->quote.bid_size;
  size = std::max<std::int64_t>(0, size - quantity);
}

}  // namespace quilldesk::sim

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
    Entry symbol_entry{inst, {}, SplitMix64(derive_seed(seed, inst.symbol))};
    // The previous close sits a little off the start price so that day P&L
    // of positions carried from the day before is not zero.
    std::int64_t prev =
        inst.start_cents + static_cast<std::int64_t>(symbol_entry.rng.below(201)) - 100;
    symbol_entry.quote = Quote{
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
    entries_.push_back(std::move(symbol_entry));
  }
}

Market::Entry* Market::entry(std::string_view symbol) {
  for (Entry& symbol_entry : entries_) {
    if (symbol_entry.inst.symbol == symbol) return &symbol_entry;
  }
  return nullptr;
}

const Market::Entry* Market::entry(std::string_view symbol) const {
  for (const Entry& symbol_entry : entries_) {
    if (symbol_entry.inst.symbol == symbol) return &symbol_entry;
  }
  return nullptr;
}

const InstrumentDef* Market::find(std::string_view symbol) const {
  const Entry* symbol_entry = entry(symbol);
  return symbol_entry ? &symbol_entry->inst : nullptr;
}

const InstrumentDef* Market::find_by_id(std::int64_t id) const {
  for (const Entry& symbol_entry : entries_) {
    if (symbol_entry.inst.id == id) return &symbol_entry.inst;
  }
  return nullptr;
}

const Quote& Market::quote(std::string_view symbol) const { return entry(symbol)->quote; }

std::optional<TradePrint> Market::step(std::string_view symbol, std::int64_t now_ms) {
  Entry* symbol_entry = entry(symbol);
  if (!symbol_entry) return std::nullopt;
  Quote& current = symbol_entry->quote;
  std::uint64_t u = symbol_entry->rng.next();
  // Moves of -3..+3 ticks, one tick per 100 dollars of price (at least 1 cent).
  std::int64_t scale = std::max<std::int64_t>(1, symbol_entry->inst.start_cents / 10000);
  std::int64_t delta = (static_cast<std::int64_t>(u % 7) - 3) * scale;
  std::int64_t spread = 1 + static_cast<std::int64_t>((u >> 8) % 4);
  current.bid_cents = std::max<std::int64_t>(100, current.bid_cents + delta);
  current.ask_cents = current.bid_cents + spread;
  current.bid_size = (1 + static_cast<std::int64_t>((u >> 16) % 10)) * 100;
  current.ask_size = (1 + static_cast<std::int64_t>((u >> 24) % 10)) * 100;
  current.time_ms = now_ms;
  current.day_high_cents = std::max(current.day_high_cents, current.ask_cents);
  current.day_low_cents = std::min(current.day_low_cents, current.bid_cents);
  ++current.steps;
  if ((u >> 32) % 3 != 0) return std::nullopt;
  TradePrint print{
      .price_cents = ((u >> 36) & 1) ? current.ask_cents : current.bid_cents,
      .quantity = (1 + static_cast<std::int64_t>((u >> 40) % 5)) * 10,
      .direction = ((u >> 36) & 1) ? 1 : -1,
      .time_ms = now_ms,
  };
  current.volume += print.quantity;
  current.last_trade = print;
  return print;
}

bool Market::set_quote(std::string_view symbol, std::int64_t bid_cents, std::int64_t ask_cents,
                       std::int64_t bid_size, std::int64_t ask_size, std::int64_t now_ms) {
  Entry* symbol_entry = entry(symbol);
  if (!symbol_entry || bid_cents <= 0 || ask_cents < bid_cents) return false;
  Quote& current = symbol_entry->quote;
  current.bid_cents = bid_cents;
  current.ask_cents = ask_cents;
  if (bid_size > 0) current.bid_size = bid_size;
  if (ask_size > 0) current.ask_size = ask_size;
  current.time_ms = now_ms;
  current.day_high_cents = std::max(current.day_high_cents, ask_cents);
  current.day_low_cents = std::min(current.day_low_cents, bid_cents);
  return true;
}

void Market::consume(std::string_view symbol, bool buy, std::int64_t quantity) {
  Entry* symbol_entry = entry(symbol);
  if (!symbol_entry) return;
  std::int64_t& size = buy ? symbol_entry->quote.ask_size : symbol_entry->quote.bid_size;
  size = std::max<std::int64_t>(0, size - quantity);
}

}  // namespace quilldesk::sim

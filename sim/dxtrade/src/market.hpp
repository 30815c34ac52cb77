// The simulated market: a fixed universe of six instruments and, per symbol,
// a seeded random walk of the best bid and ask.
//
// Prices are whole cents. Each symbol has its own generator derived from the
// seed and the symbol, and a symbol moves only when step() is called for it,
// so the n-th quote of a symbol is the same for one seed whatever the timing
// and whichever other symbols were watched. The touch sizes are liquidity for
// the fill engine: consume() takes shares off them until the next step.
//
// Thread-safety: none; owned and used by the simulator's event-loop thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/rng.hpp"

namespace quilldesk::sim {

struct InstrumentDef {
  std::int64_t id = 0;
  std::string symbol;
  std::string description;
  std::string type;      // "STOCK" or "ETF"
  std::string exchange;  // listing exchange, shown in search results
  std::int64_t start_cents = 0;
  double locate_fee = 0.01;  // short-locate fee per share
};

struct TradePrint {
  std::int64_t price_cents = 0;
  std::int64_t quantity = 0;
  int direction = 0;  // +1 at the ask, -1 at the bid
  std::int64_t time_ms = 0;
};

struct Quote {
  std::int64_t bid_cents = 0;
  std::int64_t ask_cents = 0;
  std::int64_t bid_size = 0;
  std::int64_t ask_size = 0;
  std::int64_t time_ms = 0;
  std::int64_t prev_close_cents = 0;
  std::int64_t day_open_cents = 0;
  std::int64_t day_high_cents = 0;
  std::int64_t day_low_cents = 0;
  std::int64_t volume = 0;
  std::optional<TradePrint> last_trade;
  std::uint64_t steps = 0;

  // Mid price in dollars.
  double mark() const { return static_cast<double>(bid_cents + ask_cents) / 200.0; }
};

class Market {
 public:
  Market(std::uint64_t seed, std::int64_t now_ms);

  const std::vector<InstrumentDef>& instruments() const { return instruments_; }
  // Exact, case-sensitive symbol match; nullptr when unknown.
  const InstrumentDef* find(std::string_view symbol) const;
  const InstrumentDef* find_by_id(std::int64_t id) const;

  // Precondition: find(symbol) != nullptr.
  const Quote& quote(std::string_view symbol) const;

  // One random-walk step of `symbol`; returns the trade print of this step,
  // if the step printed one. Unknown symbols are ignored.
  std::optional<TradePrint> step(std::string_view symbol, std::int64_t now_ms);

  // Overrides the touch (control endpoint). Sizes <= 0 keep the old size.
  // Returns false for an unknown symbol or a bid above the ask.
  bool set_quote(std::string_view symbol, std::int64_t bid_cents, std::int64_t ask_cents,
                 std::int64_t bid_size, std::int64_t ask_size, std::int64_t now_ms);

  // Takes `quantity` shares of liquidity from the ask (buy) or bid (sell).
  void consume(std::string_view symbol, bool buy, std::int64_t quantity);

 private:
  struct Entry {
    InstrumentDef inst;
    Quote quote;
    SplitMix64 rng;
  };
  Entry* entry(std::string_view symbol);
  const Entry* entry(std::string_view symbol) const;

  std::vector<InstrumentDef> instruments_;
  std::vector<Entry> entries_;
};

}  // namespace quilldesk::sim

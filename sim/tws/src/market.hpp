// The simulated instruments and their seeded random-walk quotes.
//
// Every symbol has its own generator derived from the seed and the symbol,
// so the n-th step of a symbol is the same on every run whatever else
// happens. A step moves the mid by a few cents, redraws the spread (1–4
// cents) and the touch sizes (100–1000 shares) and prints a last trade at
// the bid or the ask.
//
// Thread-safety: none; owned by the server's loop thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/rng.hpp"

namespace quilldesk::twssim {

struct Instrument {
  std::int64_t con_id = 0;
  std::string symbol;
  std::string primary_exchange;
  std::string long_name;  // as sent on the wire (may hold \uXXXX escapes)
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string stock_type;  // COMMON, ETF, ADR
  std::string isin;
  double previous_close = 0;
};

struct Quote {
  double bid = 0, ask = 0, last = 0;
  double bid_size = 0, ask_size = 0, last_size = 0;
  double high = 0, low = 0, close = 0;
  double volume = 0;
  double mid() const { return (bid + ask) / 2; }
};

class Market {
 public:
  explicit Market(std::uint64_t seed);

  const std::vector<Instrument>& instruments() const { return instruments_; }
  const Instrument* find(std::string_view symbol) const;
  const Instrument* find(std::int64_t con_id) const;
  const Quote& quote(std::string_view symbol) const;

  // One step of every symbol.
  void step();

 private:
  struct Walk {
    Quote quote;
    sim::SplitMix64 rng{0};
  };
  void step_one(Walk& w);

  std::vector<Instrument> instruments_;
  std::vector<Walk> walks_;  // parallel to instruments_
};

}  // namespace quilldesk::twssim

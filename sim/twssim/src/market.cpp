/*
 * Holds a fixed table of instruments and moves a random quote for each. The constructor pairs
 * every instrument with a Walk, its quote and its own random generator, and step() advances all of
 * them once. instruments_ and walks_ run in parallel: quote() finds the index in one and reads the
 * other, so their order must stay the same.
 */
#include "market.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quilldesk::twssim {
namespace {

// Brings a price back to whole cents, so that binary rounding errors do not build up over many
// steps.
double cents(double price) { return std::round(price * 100) / 100; }

}  // namespace

Market::Market(std::uint64_t seed) {
  instruments_ = {
      {265598, "AAPL", "NASDAQ", "APPLE INC", "Technology", "Computers", "Computers", "COMMON",
       "US0378331005", 190.00},
      {272093, "MSFT", "NASDAQ", "MICROSOFT CORP", "Technology", "Software",
       "Applications Software", "COMMON", "US5949181045", 410.00},
      {76792991, "TSLA", "NASDAQ", "TESLA INC", "Consumer, Cyclical", "Auto Manufacturers",
       "Auto-Cars/Light Trucks", "COMMON", "US88160R1014", 245.00},
      {4815747, "NVDA", "NASDAQ", "NVIDIA CORP", "Technology", "Semiconductors",
       "Electronic Compo-Semicon", "COMMON", "US67066G1040", 480.00},
      {3691937, "AMZN", "NASDAQ", "AMAZON.COM INC", "Communications", "Internet",
       "E-Commerce/Products", "COMMON", "US0231351067", 150.00},
      {756733, "SPY", "ARCA", "SPDR S&P 500 ETF TRUST", "Funds", "Equity Fund",
       "Growth&Income-Large Cap", "ETF", "US78462F1030", 470.00},
      // A description with a non-ASCII letter, escaped the way TWS escapes it.
      {9590, "NSRGY", "PINK", "NESTL\\u00c9 SA-SPONS ADR", "Consumer, Non-cyclical", "Food",
       "Food-Misc/Diversified", "ADR", "US6410694060", 110.00},
  };
  for (const Instrument& ins : instruments_) {
    // The generator's seed depends on the symbol, so adding or moving an instrument does not
    // change the prices of the others.
    Walk w{.quote = {}, .rng = sim::SplitMix64(sim::derive_seed(seed, ins.symbol))};
    Quote& q = w.quote;
    q.close = ins.previous_close;
    q.bid = cents(ins.previous_close - 0.01);
    q.ask = cents(ins.previous_close + 0.01);
    q.last = ins.previous_close;
    q.bid_size = q.ask_size = 300;
    q.last_size = 100;
    q.high = q.ask;
    q.low = q.bid;
    q.volume = 0;
    walks_.push_back(w);
    // Takes one step at once, so the first visible quote has already moved off the previous close
    // and its volume is above zero.
    step_one(walks_.back());
  }
}

// Gives nullptr for an unknown symbol, while quote() throws; callers with unchecked input should
// ask here first.
const Instrument* Market::find(std::string_view symbol) const {
  auto it = std::find_if(instruments_.begin(), instruments_.end(),
                         [&](const Instrument& i) { return i.symbol == symbol; });
  return it == instruments_.end() ? nullptr : &*it;
}

const Instrument* Market::find(std::int64_t con_id) const {
  auto it = std::find_if(instruments_.begin(), instruments_.end(),
                         [&](const Instrument& i) { return i.con_id == con_id; });
  return it == instruments_.end() ? nullptr : &*it;
}

const Quote& Market::quote(std::string_view symbol) const {
  for (std::size_t i = 0; i < instruments_.size(); ++i) {
    if (instruments_[i].symbol == symbol) return walks_[i].quote;
  }
  throw std::out_of_range("no such symbol");
}

void Market::step() {
  for (Walk& w : walks_) step_one(w);
}

// The draws share one generator, so their order is part of the result: adding or swapping one
// changes every later quote for the same seed.
void Market::step_one(Walk& w) {
  Quote& q = w.quote;
  const double move = (static_cast<double>(w.rng.below(11)) - 5) / 100;  // −5..+5 cents
  // The floor of 1.0 keeps a long fall from reaching zero or negative prices.
  const double mid = std::max(1.0, q.mid() + move);
  const double spread = static_cast<double>(1 + w.rng.below(4)) / 100;
  q.bid = cents(mid - spread / 2);
  // Built from the rounded bid, so the spread stays a whole 1 to 4 cents. A mid of 190.00 and a
  // spread of 0.02 give 189.99 and 190.01.
  q.ask = cents(q.bid + spread);
  q.bid_size = static_cast<double>(1 + w.rng.below(10)) * 100;
  q.ask_size = static_cast<double>(1 + w.rng.below(10)) * 100;
  q.last = w.rng.below(2) == 0 ? q.bid : q.ask;
  q.last_size = static_cast<double>(1 + w.rng.below(5)) * 100;
  q.volume += q.last_size;
  // High and low follow trades, not quotes, so a bid or ask alone does not move them.
  q.high = std::max(q.high, q.last);
  q.low = std::min(q.low, q.last);
}

}  // namespace quilldesk::twssim

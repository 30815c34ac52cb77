#include "market.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quilldesk::twssim {
namespace {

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
    Walk walk{.quote = {}, .rng = sim::SplitMix64(sim::derive_seed(seed, ins.symbol))};
    Quote& quote = walk.quote;
    quote.close = ins.previous_close;
    quote.bid = cents(ins.previous_close - 0.01);
    quote.ask = cents(ins.previous_close + 0.01);
    quote.last = ins.previous_close;
    quote.bid_size = quote.ask_size = 300;
    quote.last_size = 100;
    quote.high = quote.ask;
    quote.low = quote.bid;
    quote.volume = 0;
    walks_.push_back(walk);
    step_one(walks_.back());
  }
}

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
  for (Walk& walk : walks_) step_one(walk);
}

void Market::step_one(Walk& walk) {
  Quote& quote = walk.quote;
  const double move = (static_cast<double>(walk.rng.below(11)) - 5) / 100;  // −5..+5 cents
  const double mid = std::max(1.0, quote.mid() + move);
  const double spread = static_cast<double>(1 + walk.rng.below(4)) / 100;
  quote.bid = cents(mid - spread / 2);
  quote.ask = cents(quote.bid + spread);
  quote.bid_size = static_cast<double>(1 + walk.rng.below(10)) * 100;
  quote.ask_size = static_cast<double>(1 + walk.rng.below(10)) * 100;
  quote.last = walk.rng.below(2) == 0 ? quote.bid : quote.ask;
  quote.last_size = static_cast<double>(1 + walk.rng.below(5)) * 100;
  quote.volume += quote.last_size;
  quote.high = std::max(quote.high, quote.last);
  quote.low = std::min(quote.low, quote.last);
}

}  // namespace quilldesk::twssim

// The one check every order passes before the terminal sends it: the [risk]
// limits of the configuration (RiskConfig) against the order, the position
// held in its symbol, the symbol's quote and its age, and the day's profit
// and loss.
//
// Orders already working in the symbol (or sent and not yet acknowledged)
// count as if they filled: an order is judged against the position plus the
// working orders on its own side, so two sells of 100 against +100 are one
// that reduces and one that opens a short.
//
// Rules, in the order they are tried:
//   - an order that only brings its symbol's position, with the working
//     orders on its side, closer to flat (reduces_position), and every close
//     of a whole position, is always
//     allowed, whatever the limits say: a trader must always be able to get
//     out;
//   - while the daily loss lock holds (daily_loss_locked), nothing else goes;
//   - a quote-priced hotkey order refuses a quote that changed longer ago than
//     max_quote_age_ms;
//   - a limit order whose price lies further than max_price_deviation_pct
//     percent from the quote's mid (halfway between bid and ask) is refused,
//     as is one without both a bid and an ask to check it against;
//   - then max_order_quantity, max_order_value (quantity x the limit price,
//     or for a market order the ask to buy or the bid to sell) and
//     max_position_quantity (the absolute position the order would lead to
//     once it and every working order on its side have filled).
// A limit that is absent or 0 checks nothing. A value exactly at a limit is
// allowed.
//
// Pure functions of their arguments; thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "types/records.hpp"

namespace quilldesk {

// What the check needs of an order about to be sent.
struct RiskOrder {
  std::string symbol;
  bool buy = true;
  double quantity = 0.0;
  std::optional<double> limit_price;  // absent: a market order
  // A hotkey priced it from the quote, so the quote's age matters.
  bool priced_from_quote = false;
  // A close of the whole position: the broker closes whatever is held.
  bool closes_position = false;
};

// The rest of what the check reads, as the state holds it when the key is
// pressed.
struct RiskContext {
  double position = 0.0;              // signed quantity held in the symbol
  // What is left to fill of the working and unacknowledged orders in the
  // symbol, per side (both 0 or above).
  double working_buy = 0.0;
  double working_sell = 0.0;
  const PriceQuote* quote = nullptr;  // the symbol's quote; null when none
  // When that quote last changed; absent when unknown (no age check then).
  std::optional<std::chrono::system_clock::time_point> quote_changed_at;
  double day_pnl = 0.0;  // the day's profit and loss (risk_gate.hpp says which)
  std::chrono::system_clock::time_point now;
};

// Absent when the order may be sent; otherwise the refusal text, one of
//   "Blocked: daily loss limit reached — only orders that reduce a position are allowed"
//   "Quote for {symbol} is {age:.1} s old — press r"
//   "Blocked: price {:.2} is {:.1}% from the quote"
//   "Blocked: no quote to check max_price_deviation_pct"
//   "Blocked: quantity {} exceeds max_order_quantity {}"
//   "Blocked: no price to check max_order_value"
//   "Blocked: order value {:.2} exceeds max_order_value {:.2}"
//   "Blocked: position would be {} (max_position_quantity {})"
std::optional<std::string> check_order(const RiskOrder& order, const RiskConfig& limits,
                                       const RiskContext& context);

// True when the order is on the opposite side of a position that is not flat
// and for at most its size. An order that would turn a long position into a
// short one (or back) opens a new position and does not count.
bool reduces_position(const RiskOrder& order, double position);

// True when a daily_loss_limit is set and `day_pnl` is at or below minus it.
bool daily_loss_locked(const RiskConfig& limits, double day_pnl);

}  // namespace quilldesk

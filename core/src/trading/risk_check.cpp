/*
 * Runs an order through a chain of rules, each giving a refusal text or nothing; the first text
 * ends the check, so the order of the rules decides which reason the trader reads when several are
 * broken. Orders that reduce or close a position leave before any limit is read. Nothing is kept
 * between calls: the caller supplies the position, quote, times and day's result afresh.
 */
#include "trading/risk_check.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/text_format.hpp"

namespace quilldesk {

namespace {

// A limit that checks something: set and above 0.
std::optional<double> active(std::optional<double> limit) {
  // A negative or NaN limit fails this comparison too, so it counts as unset.
  if (limit && *limit > 0.0) return limit;
  return std::nullopt;
}

// Over the limit by more than rounding: 3 x 0.1 is 0.30000000000000004, and a
// refusal must never read "0.30 exceeds 0.30".
bool exceeds(double value, double limit) { return value > limit + std::abs(limit) * 1e-9; }

std::optional<double> market_price(const RiskOrder& order, const PriceQuote* quote) {
  if (quote == nullptr) return std::nullopt;
  return order.buy ? quote->ask : quote->bid;
}

std::optional<std::string> stale_quote(const RiskOrder& order, const RiskConfig& limits,
                                       const RiskContext& context) {
  if (!order.priced_from_quote || !limits.max_quote_age_ms || *limits.max_quote_age_ms == 0 ||
      !context.quote_changed_at) {
    return std::nullopt;
  }
  const auto age = context.now - *context.quote_changed_at;
  // An age below 0, from a change time later than now, passes as well.
  if (age <= std::chrono::milliseconds(*limits.max_quote_age_ms)) return std::nullopt;
  const double seconds = std::chrono::duration<double>(age).count();
  return fmt::format("Quote for {} is {} s old — press r", order.symbol, format_fixed(seconds, 1));
}

// How far a limit price lies from the quote's mid, in percent; refused past
// the limit. Only limit orders carry a price of their own to check.
std::optional<std::string> price_deviation(const RiskOrder& order, const RiskConfig& limits,
                                           const PriceQuote* quote) {
  const auto limit = active(limits.max_price_deviation_pct);
  if (!limit || !order.limit_price) return std::nullopt;
  // The tests run left to right, so nothing absent is dereferenced. An infinite bid or ask would
  // make the percentage NaN, which exceeds nothing and would pass; a sum of 0 would divide by zero
  // below.
  if (quote == nullptr || !quote->bid || !quote->ask || !std::isfinite(*quote->bid) ||
      !std::isfinite(*quote->ask) || *quote->bid + *quote->ask <= 0.0) {
    return "Blocked: no quote to check max_price_deviation_pct";
  }
  const double mid = (*quote->bid + *quote->ask) / 2.0;
  // With bid 99 and ask 101 the mid is 100, so a price of 103 is 3% away, and so is 97.
  const double pct = std::abs(*order.limit_price - mid) / mid * 100.0;
  if (!exceeds(pct, *limit)) return std::nullopt;
  return fmt::format("Blocked: price {} is {}% from the quote", format_fixed(*order.limit_price, 2),
                     format_fixed(pct, 1));
}

}  // namespace

bool reduces_position(const RiskOrder& order, double position) {
  if (position > 0.0) return !order.buy && order.quantity <= position;
  if (position < 0.0) return order.buy && order.quantity <= -position;
  return false;
}

bool daily_loss_locked(const RiskConfig& limits, double day_pnl) {
  const auto limit = active(limits.daily_loss_limit);
  // Compared exactly, without the rounding margin of exceeds: a limit of 500 locks at -500.
  return limit && day_pnl <= -*limit;
}

std::optional<std::string> check_order(const RiskOrder& order, const RiskConfig& limits,
                                       const RiskContext& context) {
  // The position once the working orders on the order's side have filled:
  // the one the order would change.
  const double position =
      context.position + (order.buy ? context.working_buy : -context.working_sell);
  // Holding +100 with 60 already being sold leaves 40: selling 40 more returns here, selling 50
  // goes on to the limits.
  if (order.closes_position || reduces_position(order, position)) return std::nullopt;
  if (daily_loss_locked(limits, context.day_pnl)) {
    return "Blocked: daily loss limit reached — only orders that reduce a position are allowed";
  }
  if (auto stale = stale_quote(order, limits, context)) return stale;
  if (auto far = price_deviation(order, limits, context.quote)) return far;
  if (const auto limit = active(limits.max_order_quantity);
      limit && exceeds(order.quantity, *limit)) {
    return fmt::format("Blocked: quantity {} exceeds max_order_quantity {}", order.quantity,
                       *limit);
  }
  if (const auto limit = active(limits.max_order_value)) {
    // The limit price comes first, so a limit order needs no quote for this rule.
    const std::optional<double> price =
        order.limit_price ? order.limit_price : market_price(order, context.quote);
    if (!price) return "Blocked: no price to check max_order_value";
    const double value = order.quantity * *price;
    if (exceeds(value, *limit)) {
      return fmt::format("Blocked: order value {} exceeds max_order_value {}",
                         format_fixed(value, 2), format_fixed(*limit, 2));
    }
  }
  if (const auto limit = active(limits.max_position_quantity)) {
    // Holding +50 with 30 being bought, a buy of 40 leads to 120. Selling 200 from +50 leads to
    // -150, judged as 150 but shown with its sign.
    const double after = position + (order.buy ? order.quantity : -order.quantity);
    if (exceeds(std::abs(after), *limit)) {
      return fmt::format("Blocked: position would be {} (max_position_quantity {})", after, *limit);
    }
  }
  return std::nullopt;
}

}  // namespace quilldesk

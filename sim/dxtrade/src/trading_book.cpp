/*
 * Takes order requests, checks them, stores them and fills them against market quotes, booking
 * each fill into an account. place() runs rejection() and appends the order either way; a WORKING
 * order then waits until match() or fill_now() passes it to fill(), which updates the order, uses
 * up quoted shares and books the position. Orders stay in one vector in the order they were
 * placed, and the final flag keeps finished ones from being filled or canceled again. Pointers and
 * references to orders point into that vector, so they hold until the next order is appended.
 */
#include "trading_book.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace quilldesk::sim {
namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
// Used twice: rejection() refuses larger orders, and place() caps the stored quantity with it. A
// request for 2,000,000 shares is kept as a REJECTED order of 1,000,000.
constexpr double kMaxShares = 1'000'000;

bool is_stop(std::string_view type) { return type == "STOP_MARKET" || type == "STOP_LIMIT"; }
bool has_limit(std::string_view type) { return type == "LIMIT" || type == "STOP_LIMIT"; }

// Whole cents of a price, or nothing when it is not a positive multiple of 0.01.
std::optional<std::int64_t> to_cents(double price) {
  // The upper bound also keeps the scaled value well inside the range of a 64-bit integer.
  if (!std::isfinite(price) || price <= 0 || price > 1e9) return std::nullopt;
  const double scaled = price * 100.0;
  const double cents = std::round(scaled);
  // Multiplying by 100 can leave a tiny binary error, hence the tolerance: 185.20 gives 18520,
  // while 10.005 scales to about 1000.5 and is refused. The second test catches prices so close to
  // zero that they round to 0 cents within the tolerance.
  if (std::fabs(scaled - cents) > 1e-6 || cents < 1) return std::nullopt;
  return static_cast<std::int64_t>(cents);
}

}  // namespace

// A price counts when the order type uses it, so a limit price sent with a MARKET order is
// ignored. A STOP_LIMIT order with both prices is estimated at its limit. Any side other than SELL
// takes the ask.
double estimate_price(const OrderRequest& request, const Quote& quote) {
  if (request.limit_price && has_limit(request.type)) return *request.limit_price;
  if (request.stop_price && is_stop(request.type)) return *request.stop_price;
  return static_cast<double>(request.side == "SELL" ? quote.bid_cents : quote.ask_cents) / 100.0;
}

TradingBook::TradingBook(const Market& market, std::int64_t now_ms) {
  accounts_.push_back(SimAccount{
      .id = 4101, .code = "SIM-PAPER-1", .paper = true, .cash_type = "MARGIN", .cash = 100000.0});
  accounts_.push_back(SimAccount{
      .id = 4102, .code = "SIM-LIVE-1", .paper = false, .cash_type = "CASH", .cash = 25000.0});
  // Positions carried from the day before, with the orders that opened them.
  struct Carried {
    const char* symbol;
    bool buy;
    std::int64_t quantity;
    std::int64_t price_cents;
  };
  const std::int64_t yesterday = now_ms - kDayMs;
  for (const Carried& carried :
       {Carried{"AAPL", true, 100, 18520}, Carried{"TSLA", false, 50, 25010}}) {
    // The market must list both carried symbols, because the result is dereferenced directly.
    const InstrumentDef& inst = *market.find(carried.symbol);
    // The seeded orders draw on the same counters as later ones: they take order ids 700001 and
    // 700002, so the first order placed afterwards gets 700003. For AAPL the fill value is 100 *
    // 18520 / 100 = 18520.00.
    SimOrder order{
        .order_id = next_order_id_++,
        .chain_id = next_chain_id_++,
        .version = 3,
        .client_order_id = fmt::format("seed-{}", carried.symbol),
        .account_id = 4101,
        .symbol = inst.symbol,
        .instrument_id = inst.id,
        .buy = carried.buy,
        .quantity = carried.quantity,
        .type = "LIMIT",
        .limit_cents = carried.price_cents,
        .tif = "DAY",
        .position_effect = "OPENING",
        .status = "FILLED",
        .final = true,
        .attempted = true,
        .filled = carried.quantity,
        .fill_value = static_cast<double>(carried.quantity * carried.price_cents) / 100.0,
        .created_ms = yesterday,
        .modified_ms = yesterday + 1500,
        .last_fill_ms = yesterday + 1500,
    };
    order.order_code = fmt::format("QD{}", order.order_id);
    orders_.push_back(order);
    // Booked by the same function as live fills, so the positions come from the seeded orders
    // instead of being written by hand.
    book_fill(accounts_[0], inst, carried.buy, carried.quantity,
              static_cast<double>(carried.price_cents) / 100.0, yesterday + 1500,
              [this] { return next_position_code(); });
  }
  // These positions date from the day before, so after booking they must not count as opened
  // today, nor leave any profit realized today.
  for (SimPosition& position : accounts_[0].positions) position.opened_today = false;
  accounts_[0].realized_today = 0;
}

SimAccount* TradingBook::account(std::int64_t id) {
  for (SimAccount& candidate : accounts_) {
    if (candidate.id == id) return &candidate;
  }
  return nullptr;
}

const SimAccount* TradingBook::account(std::int64_t id) const {
  for (const SimAccount& candidate : accounts_) {
    if (candidate.id == id) return &candidate;
  }
  return nullptr;
}

std::string TradingBook::next_position_code() { return std::to_string(next_position_++); }

// Returns the reason of the first check that fails, or nothing when the order is acceptable. The
// order of checks matters: the instrument is resolved before its id is used, and the quantity is
// proven whole and bounded before it is cast to an integer.
std::optional<std::string> TradingBook::rejection(const OrderRequest& request,
                                                  const Market& market) const {
  const InstrumentDef* inst = market.find(request.symbol);
  if (!inst) return fmt::format("Unknown instrument: {}", request.symbol);
  if (request.instrument_id && *request.instrument_id != inst->id) {
    return fmt::format("Instrument id {} does not match {}", *request.instrument_id,
                       request.symbol);
  }
  if (request.side != "BUY" && request.side != "SELL") {
    return fmt::format("Invalid order side: {}", request.side);
  }
  if (request.type != "MARKET" && request.type != "LIMIT" && request.type != "STOP_MARKET" &&
      request.type != "STOP_LIMIT") {
    return fmt::format("Unsupported order type: {}", request.type);
  }
  if (request.tif != "DAY" && request.tif != "GTC" && request.tif != "IOC" &&
      request.tif != "FOK") {
    return fmt::format("Unsupported time in force: {}", request.tif);
  }
  if (request.position_effect != "OPENING" && request.position_effect != "CLOSING") {
    return fmt::format("Unsupported position effect: {}", request.position_effect);
  }
  const double shares = std::fabs(request.quantity);
  // NaN and infinity are refused first; 0.5 fails the minimum and 1.5 fails the whole-number test.
  if (!std::isfinite(shares) || shares < 1 || shares != std::floor(shares)) {
    return std::string("Quantity must be a positive whole number of shares");
  }
  if (shares > kMaxShares) {
    return fmt::format("Quantity exceeds the limit of {} shares", kMaxShares);
  }
  // The side and the sign carry the same information and must agree: SELL needs a negative
  // quantity and BUY a positive one, so BUY with -50 is refused.
  if ((request.side == "SELL") != (request.quantity < 0)) {
    return std::string("Quantity sign does not match the order side");
  }
  if (has_limit(request.type)) {
    if (!request.limit_price) {
      return fmt::format("Limit price required for {} orders", request.type);
    }
    if (!to_cents(*request.limit_price)) {
      return std::string("Limit price must be a positive multiple of 0.01");
    }
  }
  if (is_stop(request.type)) {
    if (!request.stop_price) return fmt::format("Stop price required for {} orders", request.type);
    if (!to_cents(*request.stop_price)) {
      return std::string("Stop price must be a positive multiple of 0.01");
    }
  }
  // Relies on the precondition of place() that the account exists.
  const SimAccount& acct = *account(request.account_id);
  const SimPosition* pos = acct.position_of(inst->id);
  const std::int64_t held = pos ? pos->quantity : 0;
  const std::int64_t qty = static_cast<std::int64_t>(shares);
  const bool buy = request.side == "BUY";
  if (request.position_effect == "CLOSING") {
    // A close must go against the position: selling when long, buying when short. With 100 shares
    // long, SELL 100 passes, SELL 150 fails the next check, and any BUY is refused here.
    if (held == 0 || (held > 0) == buy) {
      return fmt::format("No {} position to close", request.symbol);
    }
    if (qty > std::llabs(held)) return std::string("Closing quantity exceeds the position");
  }
  // Applies to OPENING orders as well: a cash account holding 100 shares may sell up to 100, and
  // one holding none may not sell at all.
  if (!buy && !acct.margin() && qty > std::max<std::int64_t>(0, held)) {
    return std::string("Short selling is not allowed on a cash account");
  }
  // Orders that free at least as much as they use skip this test. With 50 short, a buy of 80 at
  // 10.00 has an effect of 500 - 300 = 200 and passes. A buy of 120 has an effect of 500 - 700 =
  // -200, and then the opening part, 70 shares or 700.00, is compared with the stock buying power.
  if (buying_power_effect(request, market) < 0) {
    const std::int64_t reducing =
        (held != 0 && (held > 0) != buy) ? std::min<std::int64_t>(qty, std::llabs(held)) : 0;
    const double cost =
        static_cast<double>(qty - reducing) * estimate_price(request, market.quote(request.symbol));
    if (cost > compute_metrics(acct, market).stockBuyingPower) {
      return std::string("Insufficient buying power");
    }
  }
  return std::nullopt;
}

// Splits the order into shares that reduce an opposite position and shares that open, then credits
// the first and charges the second at one estimated price. Buying 10 at 185.20 with no position
// gives -1852.00; selling 150 at 10.00 with 100 long gives 1000 - 500 = 500.
double TradingBook::buying_power_effect(const OrderRequest& request, const Market& market) const {
  const InstrumentDef* inst = market.find(request.symbol);
  const SimAccount* acct = account(request.account_id);
  // The request may not have been validated yet, so an unknown instrument or account yields 0, as
  // does a quantity that is not finite.
  if (!inst || !acct) return 0;
  const bool buy = request.side == "BUY";
  const double shares = std::fabs(request.quantity);
  if (!std::isfinite(shares)) return 0;
  const SimPosition* pos = acct->position_of(inst->id);
  const double held = pos ? static_cast<double>(pos->quantity) : 0.0;
  const double reducing =
      (held != 0 && (held > 0) != buy) ? std::min(shares, std::fabs(held)) : 0.0;
  const double price = estimate_price(request, market.quote(request.symbol));
  return round_cents(reducing * price - (shares - reducing) * price);
}

const SimOrder& TradingBook::place(const OrderRequest& request, const Market& market,
                                   std::int64_t now_ms) {
  const InstrumentDef* inst = market.find(request.symbol);
  // Built before validation because rejected orders are stored too, so bad input must still give a
  // usable record: an unknown symbol gets instrument id 0 and a non-finite quantity becomes 0. The
  // cap is applied before the cast, which would be undefined for a value too large for the
  // integer.
  SimOrder order{
      .order_id = next_order_id_++,
      .chain_id = next_chain_id_++,
      .client_order_id = request.request_id,
      .account_id = request.account_id,
      .symbol = request.symbol,
      .instrument_id = inst ? inst->id : 0,
      .buy = request.side != "SELL",
      .quantity = std::isfinite(request.quantity)
                      ? static_cast<std::int64_t>(std::min(std::fabs(request.quantity), kMaxShares))
                      : 0,
      .type = request.type,
      .tif = request.tif,
      .position_effect = request.position_effect,
      .route = request.route,
      .status = "WORKING",
      .created_ms = now_ms,
      .modified_ms = now_ms,
  };
  order.order_code = fmt::format("QD{}", order.order_id);
  // Prices the type does not use are left out. This matters to fill_now(), which fills at
  // limit_cents whenever it is set.
  if (request.limit_price && has_limit(request.type)) {
    order.limit_cents = to_cents(*request.limit_price);
  }
  if (request.stop_price && is_stop(request.type)) order.stop_cents = to_cents(*request.stop_price);
  // Checked before the order is appended, so a refused order is never WORKING in the book.
  if (auto reason = rejection(request, market)) {
    order.status = "REJECTED";
    order.final = true;
    order.reject_reason = *reason;
  }
  orders_.push_back(std::move(order));
  return orders_.back();
}

TradingBook::CancelResult TradingBook::cancel(std::int64_t account_id, std::int64_t chain_id,
                                              std::int64_t now_ms) {
  for (SimOrder& order : orders_) {
    if (order.account_id != account_id || order.chain_id != chain_id) continue;
    if (order.final) return {CancelOutcome::AlreadyFinal, &order};
    // Shares already filled stay booked; a partly filled order ends as CANCELED with its filled
    // count kept.
    order.status = "CANCELED";
    order.final = true;
    order.modified_ms = now_ms;
    ++order.version;
    return {CancelOutcome::Canceled, &order};
  }
  return {CancelOutcome::NotFound, nullptr};
}

bool TradingBook::fill_now(std::int64_t account_id, std::int64_t chain_id,
                           std::int64_t quantity, Market& market, std::int64_t now_ms) {
  for (SimOrder& order : orders_) {
    if (order.account_id != account_id || order.chain_id != chain_id || order.final) continue;
    const Quote& quote = market.quote(order.symbol);
    const std::int64_t price =
        order.limit_cents.value_or(order.buy ? quote.ask_cents : quote.bid_cents);
    // With 100 ordered and 40 filled, a request for 80 fills 60. A quantity of zero or less fills
    // nothing and returns false.
    const std::int64_t shares = std::min(quantity, order.remaining());
    if (shares <= 0) return false;
    fill(order, shares, price, market, now_ms);
    return true;
  }
  return false;
}

const SimOrder* TradingBook::close_position(std::int64_t account_id, std::string_view code,
                                            std::string_view request_id, const Market& market,
                                            std::int64_t now_ms) {
  const SimAccount* acct = account(account_id);
  const SimPosition* pos = acct ? acct->position_by_code(code) : nullptr;
  if (!pos) return nullptr;
  // The request takes the opposite sign of the position: 100 long becomes SELL with -100, 50 short
  // becomes BUY with 50. It goes through the same checks in place() as any order and is not filled
  // here; match() does that later.
  const bool sell = pos->quantity > 0;
  OrderRequest request{
      .account_id = account_id,
      .symbol = pos->symbol,
      .instrument_id = pos->instrument_id,
      .side = sell ? "SELL" : "BUY",
      .quantity = static_cast<double>(-pos->quantity),
      .type = "MARKET",
      .tif = "DAY",
      .position_effect = "CLOSING",
      .request_id = std::string(request_id),
  };
  return &place(request, market, now_ms);
}

// Callers keep quantity between 1 and remaining(). A larger value would make remaining() negative,
// and the order would never reach FILLED.
void TradingBook::fill(SimOrder& order, std::int64_t quantity, std::int64_t price_cents,
                       Market& market, std::int64_t now_ms) {
  const double price = static_cast<double>(price_cents) / 100.0;
  order.filled += quantity;
  order.fill_value += static_cast<double>(quantity) * price;
  order.last_fill_ms = now_ms;
  order.modified_ms = now_ms;
  ++order.version;
  // A partial fill leaves the status WORKING, so the next match() pass picks up the rest.
  if (order.remaining() == 0) {
    order.status = "FILLED";
    order.final = true;
  }
  market.consume(order.symbol, order.buy, quantity);
  book_fill(*account(order.account_id), *market.find(order.symbol), order.buy, quantity, price,
            now_ms, [this] { return next_position_code(); });
}

std::vector<std::int64_t> TradingBook::match(std::string_view symbol, Market& market,
                                             std::int64_t now_ms) {
  std::vector<std::int64_t> touched;
  // Keeps the result free of repeats when several orders of one account change.
  auto touch = [&](std::int64_t id) {
    if (std::find(touched.begin(), touched.end(), id) == touched.end()) touched.push_back(id);
  };
  if (!market.find(symbol)) return touched;
  for (SimOrder& order : orders_) {
    if (order.final || order.symbol != symbol) continue;
    // Remembered before the flag is set, since the IOC and FOK rules below apply to the first pass
    // that sees the order.
    const bool first = !order.attempted;
    order.attempted = true;
    // Read again for each order, because fill() consumes shares and an earlier order may have used
    // up part of the touch.
    const Quote& quote = market.quote(symbol);
    const std::int64_t touch_price = order.buy ? quote.ask_cents : quote.bid_cents;
    const std::int64_t available = order.buy ? quote.ask_size : quote.bid_size;
    if (is_stop(order.type) && !order.triggered && order.stop_cents) {
      // A buy stop triggers when the ask rises to the stop, a sell stop when the bid falls to it.
      // The flag is never cleared, so a triggered order stays active if the price moves back.
      if (order.buy ? quote.ask_cents >= *order.stop_cents : quote.bid_cents <= *order.stop_cents) {
        order.triggered = true;
      }
    }
    bool marketable = false;
    if (order.type == "MARKET" || (order.type == "STOP_MARKET" && order.triggered)) {
      marketable = true;
    } else if ((order.type == "LIMIT" || (order.type == "STOP_LIMIT" && order.triggered)) &&
               order.limit_cents) {
      marketable =
          order.buy ? quote.ask_cents <= *order.limit_cents : quote.bid_cents >= *order.limit_cents;
    }
    const bool immediate = order.tif == "IOC" || order.tif == "FOK";
    // FOK is all or nothing: 100 shares wanted with 60 available fills none, and the step below
    // cancels the order.
    if (order.tif == "FOK" && first && (!marketable || available < order.remaining())) {
      marketable = false;
    }
    if (marketable && available > 0) {
      fill(order, std::min(order.remaining(), available), touch_price, market, now_ms);
      touch(order.account_id);
    }
    // Whatever an IOC or FOK order has not filled in its first pass is canceled. An IOC order for
    // 100 shares with 60 available fills 60 and ends as CANCELED with 40 left; one filled in full
    // is already final and is skipped.
    if (immediate && first && !order.final) {
      order.status = "CANCELED";
      order.final = true;
      order.modified_ms = now_ms;
      ++order.version;
      touch(order.account_id);
    }
  }
  return touched;
}

// Each symbol appears once, in the order of its oldest working order.
std::vector<std::string> TradingBook::working_symbols() const {
  std::vector<std::string> out;
  for (const SimOrder& order : orders_) {
    if (!order.final && std::find(out.begin(), out.end(), order.symbol) == out.end()) {
      out.push_back(order.symbol);
    }
  }
  return out;
}

std::vector<const SimOrder*> TradingBook::orders_of(
    std::int64_t account_id, std::int64_t since_ms,
    std::optional<std::pair<std::int64_t, std::int64_t>> range) const {
  std::vector<const SimOrder*> out;
  for (const SimOrder& order : orders_) {
    if (order.account_id != account_id) continue;
    // Both ends of the range are inclusive.
    const bool in_range =
        range && order.created_ms >= range->first && order.created_ms <= range->second;
    if (order.created_ms >= since_ms || in_range || !order.final) out.push_back(&order);
  }
  return out;
}

}  // namespace quilldesk::sim

/*
 * Holds the simulated accounts and orders and carries an order from request to final state. place
 * checks a request and stores the order whether or not it passes; match later compares working
 * orders with the current quote and fills what it can. Each fill updates the order, the displayed
 * size in the market and, through book_fill, the account. FILLED, CANCELED and REJECTED orders are
 * marked final, and matching and cancelling leave them alone.
 */
#include "trading_book.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace quilldesk::sim {
namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
// A double because it is compared with the requested quantity before that is converted to an
// integer.
constexpr double kMaxShares = 1'000'000;

bool is_stop(std::string_view type) { return type == "STOP_MARKET" || type == "STOP_LIMIT"; }
bool has_limit(std::string_view type) { return type == "LIMIT" || type == "STOP_LIMIT"; }

// Whole cents of a price, or nothing when it is not a positive multiple of 0.01.
std::optional<std::int64_t> to_cents(double price) {
  if (!std::isfinite(price) || price <= 0 || price > 1e9) return std::nullopt;
  const double c = price * 100.0;
  const double r = std::round(c);
  // Multiplying by 100 leaves tiny binary errors, so a small distance from a whole cent is
  // tolerated: 185.20 passes, 185.205 is half a cent off and does not. The second test refuses
  // prices so small that they round to zero.
  if (std::fabs(c - r) > 1e-6 || r < 1) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

}  // namespace

double estimate_price(const OrderRequest& request, const Quote& quote) {
  // The limit comes first, so a STOP_LIMIT order is valued at its limit and not at its stop.
  if (request.limit_price && has_limit(request.type)) return *request.limit_price;
  if (request.stop_price && is_stop(request.type)) return *request.stop_price;
  // Without a price of its own, the order is valued at the side of the quote it would trade
  // against.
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
  // The first account starts long 100 AAPL at 185.20 and short 50 TSLA at 250.10, which moves its
  // cash from 100,000 to 93,985. Both symbols must exist in the market, as the lookup below is not
  // checked.
  for (const Carried& c : {Carried{"AAPL", true, 100, 18520}, Carried{"TSLA", false, 50, 25010}}) {
    const InstrumentDef& inst = *market.find(c.symbol);
    SimOrder o{
        .order_id = next_order_id_++,
        .chain_id = next_chain_id_++,
        .version = 3,
        .client_order_id = fmt::format("seed-{}", c.symbol),
        .account_id = 4101,
        .symbol = inst.symbol,
        .instrument_id = inst.id,
        .buy = c.buy,
        .quantity = c.quantity,
        .type = "LIMIT",
        .limit_cents = c.price_cents,
        .tif = "DAY",
        .position_effect = "OPENING",
        .status = "FILLED",
        .final = true,
        .attempted = true,
        .filled = c.quantity,
        .fill_value = static_cast<double>(c.quantity * c.price_cents) / 100.0,
        .created_ms = yesterday,
        .modified_ms = yesterday + 1500,
        .last_fill_ms = yesterday + 1500,
    };
    o.order_code = fmt::format("QD{}", o.order_id);
    orders_.push_back(o);
    // Goes through book_fill so that cash, cost and positions agree with the seeded orders.
    // accounts_[0] must stay the account that the orders name, 4101.
    book_fill(accounts_[0], inst, c.buy, c.quantity, static_cast<double>(c.price_cents) / 100.0,
              yesterday + 1500, [this] { return next_position_code(); });
  }
  // book_fill works as if the trades were made today, so the carried positions are marked as older
  // here. That makes compute_metrics measure their day profit from the previous close.
  for (SimPosition& p : accounts_[0].positions) p.opened_today = false;
  accounts_[0].realized_today = 0;
}

SimAccount* TradingBook::account(std::int64_t id) {
  for (SimAccount& a : accounts_)
    if (a.id == id) return &a;
  return nullptr;
}

const SimAccount* TradingBook::account(std::int64_t id) const {
  for (const SimAccount& a : accounts_)
    if (a.id == id) return &a;
  return nullptr;
}

std::string TradingBook::next_position_code() { return std::to_string(next_position_++); }

// Returns the first reason to refuse the request, or nothing if it is acceptable. The order of the
// checks matters: later ones use the instrument found, the type already verified and a quantity
// known to be whole and in range. The account must exist, because its lookup is not checked.
std::optional<std::string> TradingBook::rejection(const OrderRequest& r,
                                                  const Market& market) const {
  const InstrumentDef* inst = market.find(r.symbol);
  if (!inst) return fmt::format("Unknown instrument: {}", r.symbol);
  if (r.instrument_id && *r.instrument_id != inst->id)
    return fmt::format("Instrument id {} does not match {}", *r.instrument_id, r.symbol);
  if (r.side != "BUY" && r.side != "SELL") return fmt::format("Invalid order side: {}", r.side);
  if (r.type != "MARKET" && r.type != "LIMIT" && r.type != "STOP_MARKET" && r.type != "STOP_LIMIT")
    return fmt::format("Unsupported order type: {}", r.type);
  if (r.tif != "DAY" && r.tif != "GTC" && r.tif != "IOC" && r.tif != "FOK")
    return fmt::format("Unsupported time in force: {}", r.tif);
  if (r.position_effect != "OPENING" && r.position_effect != "CLOSING")
    return fmt::format("Unsupported position effect: {}", r.position_effect);
  const double shares = std::fabs(r.quantity);
  // Finiteness is tested first, so NaN and infinity stop here and do not reach the integer
  // conversion further down.
  if (!std::isfinite(shares) || shares < 1 || shares != std::floor(shares))
    return std::string("Quantity must be a positive whole number of shares");
  if (shares > kMaxShares)
    return fmt::format("Quantity exceeds the limit of {} shares", kMaxShares);
  // Sell requests carry a negative quantity and buy requests a positive one.
  if ((r.side == "SELL") != (r.quantity < 0))
    return std::string("Quantity sign does not match the order side");
  if (has_limit(r.type)) {
    if (!r.limit_price) return fmt::format("Limit price required for {} orders", r.type);
    if (!to_cents(*r.limit_price))
      return std::string("Limit price must be a positive multiple of 0.01");
  }
  if (is_stop(r.type)) {
    if (!r.stop_price) return fmt::format("Stop price required for {} orders", r.type);
    if (!to_cents(*r.stop_price))
      return std::string("Stop price must be a positive multiple of 0.01");
  }
  const SimAccount& acct = *account(r.account_id);
  const SimPosition* pos = acct.position_of(inst->id);
  const std::int64_t held = pos ? pos->quantity : 0;
  const std::int64_t qty = static_cast<std::int64_t>(shares);
  const bool buy = r.side == "BUY";
  if (r.position_effect == "CLOSING") {
    // Closing must go against the position: selling a long one or buying back a short one.
    if (held == 0 || (held > 0) == buy) return fmt::format("No {} position to close", r.symbol);
    if (qty > std::llabs(held)) return std::string("Closing quantity exceeds the position");
  }
  // A cash account can sell no more than it holds long, whatever position effect the request
  // states.
  if (!buy && !acct.margin() && qty > std::max<std::int64_t>(0, held))
    return std::string("Short selling is not allowed on a cash account");
  if (buying_power_effect(r, market) < 0) {
    // Only shares beyond the existing opposite position need buying power. Buying 120 at 10
    // against a short of 50 closes 50 and opens 70, so the cost tested is 700.
    const std::int64_t reducing =
        (held != 0 && (held > 0) != buy) ? std::min<std::int64_t>(qty, std::llabs(held)) : 0;
    const double cost =
        static_cast<double>(qty - reducing) * estimate_price(r, market.quote(r.symbol));
    if (cost > compute_metrics(acct, market).stockBuyingPower)
      return std::string("Insufficient buying power");
  }
  return std::nullopt;
}

// Estimates how an order would change buying power: closing shares add their value and opening
// shares take it away. Buying 120 at 10 against a short of 50 gives 500 - 700 = -200. It does not
// require a checked request; an unknown symbol or account or a quantity that is not finite gives
// 0.
double TradingBook::buying_power_effect(const OrderRequest& r, const Market& market) const {
  const InstrumentDef* inst = market.find(r.symbol);
  const SimAccount* acct = account(r.account_id);
  if (!inst || !acct) return 0;
  const bool buy = r.side == "BUY";
  const double shares = std::fabs(r.quantity);
  if (!std::isfinite(shares)) return 0;
  const SimPosition* pos = acct->position_of(inst->id);
  const double held = pos ? static_cast<double>(pos->quantity) : 0.0;
  const double reducing =
      (held != 0 && (held > 0) != buy) ? std::min(shares, std::fabs(held)) : 0.0;
  const double price = estimate_price(r, market.quote(r.symbol));
  return round_cents(reducing * price - (shares - reducing) * price);
}

// Records the order but does not trade; fills come from a later call to match. Rejected requests
// get ids and are stored too, so the fields are built to cope with bad input.
const SimOrder& TradingBook::place(const OrderRequest& r, const Market& market,
                                   std::int64_t now_ms) {
  const InstrumentDef* inst = market.find(r.symbol);
  SimOrder o{
      .order_id = next_order_id_++,
      .chain_id = next_chain_id_++,
      .client_order_id = r.request_id,
      .account_id = r.account_id,
      .symbol = r.symbol,
      .instrument_id = inst ? inst->id : 0,
      .buy = r.side != "SELL",
      .quantity = std::isfinite(r.quantity)
                      ? static_cast<std::int64_t>(std::min(std::fabs(r.quantity), kMaxShares))
                      : 0,
      .type = r.type,
      .tif = r.tif,
      .position_effect = r.position_effect,
      .route = r.route,
      .status = "WORKING",
      .created_ms = now_ms,
      .modified_ms = now_ms,
  };
  o.order_code = fmt::format("QD{}", o.order_id);
  // A price that does not suit the order type is dropped. One that is not a whole number of cents
  // leaves the field empty, and rejection then refuses the order for the same reason.
  if (r.limit_price && has_limit(r.type)) o.limit_cents = to_cents(*r.limit_price);
  if (r.stop_price && is_stop(r.type)) o.stop_cents = to_cents(*r.stop_price);
  if (auto reason = rejection(r, market)) {
    o.status = "REJECTED";
    o.final = true;
    o.reject_reason = *reason;
  }
  orders_.push_back(std::move(o));
  return orders_.back();
}

TradingBook::CancelResult TradingBook::cancel(std::int64_t account_id, std::int64_t chain_id,
                                              std::int64_t now_ms) {
  for (SimOrder& o : orders_) {
    if (o.account_id != account_id || o.chain_id != chain_id) continue;
    // A finished order is returned unchanged, so the caller can report its real state.
    if (o.final) return {CancelOutcome::AlreadyFinal, &o};
    // Shares filled earlier stay filled; only the open remainder is given up.
    o.status = "CANCELED";
    o.final = true;
    o.modified_ms = now_ms;
    ++o.version;
    return {CancelOutcome::Canceled, &o};
  }
  return {CancelOutcome::NotFound, nullptr};
}

// Closes a whole position with a market order that takes the usual path through place, so it is
// checked like any other and waits for match. An unknown account or position code gives null.
const SimOrder* TradingBook::close_position(std::int64_t account_id, std::string_view code,
                                            std::string_view request_id, const Market& market,
                                            std::int64_t now_ms) {
  const SimAccount* acct = account(account_id);
  const SimPosition* pos = acct ? acct->position_by_code(code) : nullptr;
  if (!pos) return nullptr;
  const bool sell = pos->quantity > 0;
  OrderRequest r{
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
  return &place(r, market, now_ms);
}

// Books one execution. The quantity must not exceed what is left of the order; match ensures this
// by taking the smaller of remaining and available. The account and symbol must exist.
void TradingBook::fill(SimOrder& o, std::int64_t quantity, std::int64_t price_cents, Market& market,
                       std::int64_t now_ms) {
  const double price = static_cast<double>(price_cents) / 100.0;
  o.filled += quantity;
  // Sums value, not price, so several fills can be averaged later: 30 at 10.00 and 20 at 10.05 add
  // up to 501.00.
  o.fill_value += static_cast<double>(quantity) * price;
  o.last_fill_ms = now_ms;
  o.modified_ms = now_ms;
  ++o.version;
  // A partial fill leaves the status alone, so the order goes on working.
  if (o.remaining() == 0) {
    o.status = "FILLED";
    o.final = true;
  }
  market.consume(o.symbol, o.buy, quantity);
  book_fill(*account(o.account_id), *market.find(o.symbol), o.buy, quantity, price, now_ms,
            [this] { return next_position_code(); });
}

// Tries the symbol's working orders in the order they were placed, with no priority for better
// prices. Returns the accounts that had a fill or a cancellation, each once. A stop that is
// triggered without filling does not put its account in the list.
std::vector<std::int64_t> TradingBook::match(std::string_view symbol, Market& market,
                                             std::int64_t now_ms) {
  std::vector<std::int64_t> touched;
  auto touch = [&](std::int64_t id) {
    if (std::find(touched.begin(), touched.end(), id) == touched.end()) touched.push_back(id);
  };
  if (!market.find(symbol)) return touched;
  for (SimOrder& o : orders_) {
    if (o.final || o.symbol != symbol) continue;
    const bool first = !o.attempted;
    o.attempted = true;
    // Read again for every order, because an earlier fill in this same pass has already reduced
    // the displayed size.
    const Quote& q = market.quote(symbol);
    const std::int64_t touch_price = o.buy ? q.ask_cents : q.bid_cents;
    const std::int64_t available = o.buy ? q.ask_size : q.bid_size;
    // The trigger is remembered, so the order stays live even if the price moves back. It is
    // evaluated before the marketable test, which lets a stop trigger and fill in the same pass.
    if (is_stop(o.type) && !o.triggered && o.stop_cents) {
      if (o.buy ? q.ask_cents >= *o.stop_cents : q.bid_cents <= *o.stop_cents) o.triggered = true;
    }
    bool marketable = false;
    if (o.type == "MARKET" || (o.type == "STOP_MARKET" && o.triggered)) {
      marketable = true;
    } else if ((o.type == "LIMIT" || (o.type == "STOP_LIMIT" && o.triggered)) && o.limit_cents) {
      // The limit decides whether the order trades, not the price it gets: a buy limit of 10.10
      // with the ask at 10.05 fills at 10.05.
      marketable = o.buy ? q.ask_cents <= *o.limit_cents : q.bid_cents >= *o.limit_cents;
    }
    const bool immediate = o.tif == "IOC" || o.tif == "FOK";
    // Fill or kill takes the full quantity at once or nothing. With 200 shown and 300 wanted it
    // does not fill, and the block below cancels it.
    if (o.tif == "FOK" && first && (!marketable || available < o.remaining())) marketable = false;
    if (marketable && available > 0) {
      fill(o, std::min(o.remaining(), available), touch_price, market, now_ms);
      touch(o.account_id);
    }
    // IOC and FOK orders get a single attempt. An IOC order for 300 against 200 shown keeps its
    // 200 filled shares and ends as CANCELED, with the version raised once for the fill and once
    // more here.
    if (immediate && first && !o.final) {
      o.status = "CANCELED";
      o.final = true;
      o.modified_ms = now_ms;
      ++o.version;
      touch(o.account_id);
    }
  }
  return touched;
}

// Lists each symbol with a working order once, in the order first met, so a caller can run match
// for just those.
std::vector<std::string> TradingBook::working_symbols() const {
  std::vector<std::string> out;
  for (const SimOrder& o : orders_)
    if (!o.final && std::find(out.begin(), out.end(), o.symbol) == out.end())
      out.push_back(o.symbol);
  return out;
}

// Selects by creation time, either from since_ms on or inside the optional range, whose two ends
// both count. The pointers refer to the book's own orders, so use them before the book changes.
std::vector<const SimOrder*> TradingBook::orders_of(
    std::int64_t account_id, std::int64_t since_ms,
    std::optional<std::pair<std::int64_t, std::int64_t>> range) const {
  std::vector<const SimOrder*> out;
  for (const SimOrder& o : orders_) {
    if (o.account_id != account_id) continue;
    const bool in_range = range && o.created_ms >= range->first && o.created_ms <= range->second;
    // Working orders are included whatever their age, so an old GTC order does not vanish from the
    // list.
    if (o.created_ms >= since_ms || in_range || !o.final) out.push_back(&o);
  }
  return out;
}

}  // namespace quilldesk::sim

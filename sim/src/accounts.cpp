/*
 * Keeps a simulated account's positions and cash in step with fills, and derives the account
 * figures from them. book_fill changes the account: it moves cash, then opens, grows, shrinks,
 * closes or reverses the position in the traded instrument. compute_metrics only reads: it marks
 * the stored positions against the market's current quotes. Both rely on quantity and cost
 * carrying the same sign, negative for a short position.
 */
#include "accounts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quilldesk::sim {

// Halves round away from zero, so a loss and a gain of the same size round alike.
double round_cents(double v) { return std::round(v * 100.0) / 100.0; }

SimPosition* SimAccount::position_of(std::int64_t instrument_id) {
  for (SimPosition& p : positions)
    if (p.instrument_id == instrument_id) return &p;
  return nullptr;
}

const SimPosition* SimAccount::position_of(std::int64_t instrument_id) const {
  for (const SimPosition& p : positions)
    if (p.instrument_id == instrument_id) return &p;
  return nullptr;
}

const SimPosition* SimAccount::position_by_code(std::string_view code) const {
  for (const SimPosition& p : positions)
    if (p.code == code) return &p;
  return nullptr;
}

// Takes a positive quantity, with the direction in buy, and returns the profit realized by this
// fill, 0 when it only opens or adds. Selling 150 at 12 against 100 held at an average of 10
// realizes 200, removes the long position and opens a short of 50 with cost -600.
double book_fill(SimAccount& account, const InstrumentDef& inst, bool buy, std::int64_t quantity,
                 double price, std::int64_t now_ms, const std::function<std::string()>& next_code) {
  const std::int64_t signed_qty = buy ? quantity : -quantity;
  account.cash -= static_cast<double>(signed_qty) * price;

  auto open_new = [&](std::int64_t qty) {
    account.positions.push_back(SimPosition{
        .code = next_code(),
        .instrument_id = inst.id,
        .symbol = inst.symbol,
        .quantity = qty,
        .cost = static_cast<double>(qty) * price,
        .open_price = price,
        .open_ms = now_ms,
        .modified_ms = now_ms,
    });
  };

  SimPosition* p = account.position_of(inst.id);
  if (!p) {
    open_new(signed_qty);
    return 0;
  }
  p->modified_ms = now_ms;
  if ((p->quantity > 0) == (signed_qty > 0)) {
    p->quantity += signed_qty;
    p->cost += static_cast<double>(signed_qty) * price;
    return 0;
  }
  // From here the fill runs against the position. Only the matched part realizes profit; dir flips
  // the sign for shorts, which gain when the price falls.
  const std::int64_t held = std::llabs(p->quantity);
  const std::int64_t matched = std::min(quantity, held);
  const double avg = p->average_price();
  const double dir = p->quantity > 0 ? 1.0 : -1.0;
  const double realized = (price - avg) * static_cast<double>(matched) * dir;
  account.realized_today += realized;
  p->cost -= avg * static_cast<double>(matched) * dir;
  p->quantity += buy ? matched : -matched;
  const std::int64_t rest = quantity - matched;
  if (p->quantity == 0) {
    // p points into positions, so it must not be used after the erase. Any rest opens a new
    // position with its own code and open time.
    account.positions.erase(account.positions.begin() + (p - account.positions.data()));
    if (rest > 0) open_new(buy ? rest : -rest);
  }
  return realized;
}

MetricsFigures compute_metrics(const SimAccount& account, const Market& market) {
  MetricsFigures m;
  double market_value = 0, gross = 0, open_pl = 0, day_open_pl = 0;
  for (const SimPosition& p : account.positions) {
    const Quote& q = market.quote(p.symbol);
    const double mark = q.mark();
    const double qty = static_cast<double>(p.quantity);
    market_value += qty * mark;
    gross += std::fabs(qty) * mark;
    open_pl += qty * mark - p.cost;
    // A position opened today is measured from its own average price, a carried one from the
    // previous close.
    const double ref =
        p.opened_today ? p.average_price() : static_cast<double>(q.prev_close_cents) / 100.0;
    day_open_pl += qty * (mark - ref);
  }
  m.equity = account.cash + market_value;
  m.netLiquidation = m.equity;
  m.openPl = open_pl;
  m.dayOpenPl = day_open_pl;
  m.dayClosedPl = account.realized_today;
  m.dayNetPl = m.dayClosedPl + m.dayOpenPl;
  m.cashWithoutLoan = std::max(0.0, account.cash);
  m.settledFunds = account.cash;
  // A long of 10,000 and a short of 6,000 give a gross of 16,000, so 8,000 initial and 4,000
  // maintenance margin.
  if (account.margin()) {
    m.initialMargin = gross * 0.5;
    m.maintenanceMargin = gross * 0.25;
    m.availableFunds = m.equity - m.initialMargin;
    m.stockBuyingPower = std::max(0.0, m.availableFunds) * 2.0;
  } else {
    m.availableFunds = account.cash;
    m.stockBuyingPower = std::max(0.0, account.cash);
  }
  // Rounding comes last, so sums such as dayNetPl are built from unrounded parts.
  for (double* v : {&m.availableFunds, &m.openPl, &m.equity, &m.initialMargin, &m.maintenanceMargin,
                    &m.netLiquidation, &m.cashWithoutLoan, &m.stockBuyingPower, &m.settledFunds,
                    &m.dayClosedPl, &m.dayNetPl, &m.dayOpenPl})
    *v = round_cents(*v);
  return m;
}

}  // namespace quilldesk::sim

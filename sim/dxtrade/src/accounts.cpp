/*
 * Applies fills to a simulated account and values the account at the market's marks. book_fill
 * moves cash, then opens, extends or reduces the instrument's position, using up its lots first
 * in, first out; compute_metrics later reads the cash, signed costs and realized profit it left
 * behind. Short quantities and costs are negative, and a position that reaches zero is removed.
 */
#include "accounts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quilldesk::sim {

double round_cents(double amount) { return std::round(amount * 100.0) / 100.0; }

// The pointer refers into the positions vector, so adding or erasing a position can invalidate it.
SimPosition* SimAccount::position_of(std::int64_t instrument_id) {
  for (SimPosition& position : positions) {
    if (position.instrument_id == instrument_id) return &position;
  }
  return nullptr;
}

const SimPosition* SimAccount::position_of(std::int64_t instrument_id) const {
  for (const SimPosition& position : positions) {
    if (position.instrument_id == instrument_id) return &position;
  }
  return nullptr;
}

const SimPosition* SimAccount::position_by_code(std::string_view code) const {
  for (const SimPosition& position : positions) {
    if (position.code == code) return &position;
  }
  return nullptr;
}

// Returns the profit realized by this fill, which is 0 when it opens or extends a position. The
// quantity is expected to be positive; buy supplies the sign.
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
        .lots = {SimLot{qty, price}},
        .open_price = price,
        .open_ms = now_ms,
        .modified_ms = now_ms,
    });
  };

  SimPosition* position = account.position_of(inst.id);
  if (!position) {
    open_new(signed_qty);
    return 0;
  }
  position->modified_ms = now_ms;
  if ((position->quantity > 0) == (signed_qty > 0)) {
    position->quantity += signed_qty;
    position->cost += static_cast<double>(signed_qty) * price;
    position->lots.push_back(SimLot{signed_qty, price});
    return 0;
  }
  const std::int64_t held = std::llabs(position->quantity);
  const std::int64_t matched = std::min(quantity, held);
  const double dir = position->quantity > 0 ? 1.0 : -1.0;
  double realized = 0;
  // Selling 80 at 12 against lots of 60 at 10 and 40 at 11 realizes 120 + 20 = 140, lowers cost
  // from 1040 to 220 and leaves 20 at 11.
  for (std::int64_t left = matched; left > 0;) {
    SimLot& lot = position->lots.front();
    const std::int64_t taken = std::min<std::int64_t>(left, std::llabs(lot.quantity));
    realized += (price - lot.price) * static_cast<double>(taken) * dir;
    position->cost -= lot.price * static_cast<double>(taken) * dir;
    lot.quantity -= lot.quantity > 0 ? taken : -taken;
    if (lot.quantity == 0) position->lots.erase(position->lots.begin());
    left -= taken;
  }
  account.realized_today += realized;
  position->quantity += buy ? matched : -matched;
  const std::int64_t rest = quantity - matched;
  // A remainder exists only if the whole position was matched: buying 15 against a short of 10
  // closes it and opens a long of 5 under a new code. The erase comes first because open_new may
  // reallocate the vector and leave position dangling.
  if (position->quantity == 0) {
    account.positions.erase(account.positions.begin() + (position - account.positions.data()));
    if (rest > 0) open_new(buy ? rest : -rest);
  }
  return realized;
}

MetricsFigures compute_metrics(const SimAccount& account, const Market& market) {
  MetricsFigures metrics;
  double market_value = 0, gross = 0, open_pl = 0, day_open_pl = 0;
  for (const SimPosition& position : account.positions) {
    const Quote& quote = market.quote(position.symbol);
    const double mark = quote.mark();
    const double qty = static_cast<double>(position.quantity);
    market_value += qty * mark;
    gross += std::fabs(qty) * mark;
    // The signed cost makes this work for shorts: 10 sold at 12 and marked at 11 give -110 + 120 =
    // 10.
    open_pl += qty * mark - position.cost;
    // Positions carried over from an earlier day count only the move since the previous close.
    const double ref = position.opened_today ? position.average_price()
                                             : static_cast<double>(quote.prev_close_cents) / 100.0;
    day_open_pl += qty * (mark - ref);
  }
  metrics.equity = account.cash + market_value;
  metrics.netLiquidation = metrics.equity;
  metrics.openPl = open_pl;
  metrics.dayOpenPl = day_open_pl;
  metrics.dayClosedPl = account.realized_today;
  metrics.dayNetPl = metrics.dayClosedPl + metrics.dayOpenPl;
  metrics.cashWithoutLoan = std::max(0.0, account.cash);
  metrics.settledFunds = account.cash;
  // Gross adds longs and shorts without netting. With equity 10000 and gross 8000, initial margin
  // is 4000, available funds 6000 and buying power 12000.
  if (account.margin()) {
    metrics.initialMargin = gross * 0.5;
    metrics.maintenanceMargin = gross * 0.25;
    metrics.availableFunds = metrics.equity - metrics.initialMargin;
    metrics.stockBuyingPower = std::max(0.0, metrics.availableFunds) * 2.0;
  } else {
    metrics.availableFunds = account.cash;
    metrics.stockBuyingPower = std::max(0.0, account.cash);
  }
  // Rounding comes last so the sums above use full precision; a rounded total can therefore differ
  // by a cent from the sum of its rounded parts.
  for (double* figure :
       {&metrics.availableFunds, &metrics.openPl, &metrics.equity, &metrics.initialMargin,
        &metrics.maintenanceMargin, &metrics.netLiquidation, &metrics.cashWithoutLoan,
        &metrics.stockBuyingPower, &metrics.settledFunds, &metrics.dayClosedPl, &metrics.dayNetPl,
        &metrics.dayOpenPl}) {
    *figure = round_cents(*figure);
  }
  return metrics;
}

}  // namespace quilldesk::sim

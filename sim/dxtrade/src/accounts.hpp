// Accounts of the simulated login: cash, net positions per instrument and the
// account metrics derived from them at the current quotes.
//
// Positions net per instrument. A position gets a new position code whenever
// it opens from flat (also when a fill flips it through zero); the code stays
// while the position is open. Money is in dollars (doubles), rounded to cents
// where shown.
//
// Thread-safety: none; owned by the simulator's event-loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "market.hpp"

namespace quilldesk::sim {

// Shares bought (or sold short) together at one price.
struct SimLot {
  std::int64_t quantity = 0;  // signed like the position
  double price = 0;
};

struct SimPosition {
  std::string code;
  std::int64_t instrument_id = 0;
  std::string symbol;
  std::int64_t quantity = 0;  // signed; negative = short
  double cost = 0;            // signed: the open lots' quantity times price
  std::vector<SimLot> lots;   // oldest first; a reducing fill closes the oldest
  double open_price = 0;      // average price when the position opened
  std::int64_t open_ms = 0;
  std::int64_t modified_ms = 0;
  bool opened_today = true;  // false for positions carried from the day before

  double average_price() const {
    return quantity == 0 ? 0.0 : cost / static_cast<double>(quantity);
  }
};

struct SimAccount {
  std::int64_t id = 0;
  std::string code;
  bool paper = true;
  std::string cash_type;  // "MARGIN" or "CASH"
  std::string currency = "USD";
  double cash = 0;
  double realized_today = 0;
  std::vector<SimPosition> positions;

  bool margin() const { return cash_type == "MARGIN"; }
  SimPosition* position_of(std::int64_t instrument_id);
  const SimPosition* position_of(std::int64_t instrument_id) const;
  const SimPosition* position_by_code(std::string_view code) const;
};

struct MetricsFigures {
  double availableFunds = 0, openPl = 0, equity = 0, initialMargin = 0, maintenanceMargin = 0,
         netLiquidation = 0, cashWithoutLoan = 0, stockBuyingPower = 0, settledFunds = 0,
         dayClosedPl = 0, dayNetPl = 0, dayOpenPl = 0;
};

// Books one fill into the account: cash, position (created, grown, reduced,
// closed or flipped) and realized P&L, which a reducing fill earns against
// the position's lots first in, first out. `next_code` gives every new
// position code. Returns the P&L realized by this fill.
double book_fill(SimAccount& account, const InstrumentDef& inst, bool buy, std::int64_t quantity,
                 double price, std::int64_t now_ms, const std::function<std::string()>& next_code);

MetricsFigures compute_metrics(const SimAccount& account, const Market& market);

double round_cents(double v);

}  // namespace quilldesk::sim

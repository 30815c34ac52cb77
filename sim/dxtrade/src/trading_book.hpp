// Orders of the simulated login and the fill engine.
//
// place() validates a request against the instrument universe, the quote and
// the account and stores the order either WORKING or REJECTED (with a reason);
// nothing is thrown away, so rejected orders appear in the order lists like
// the server's. match() fills the working orders of one symbol that are
// marketable against its current quote, oldest first, each taking at most the
// shares left at the touch (so a large order fills in several partial fills
// over several steps). Fills are booked into the account (accounts.hpp).
//
// Identifiers come from counters, so they are the same on every run.
//
// Thread-safety: none; owned by the simulator's event-loop thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts.hpp"
#include "market.hpp"

namespace quilldesk::sim {

// One new single-leg order as the place-order body gave it.
struct OrderRequest {
  std::int64_t account_id = 0;
  std::string symbol;
  std::optional<std::int64_t> instrument_id;
  std::string side;     // "BUY" / "SELL"
  double quantity = 0;  // signed as sent (negative for SELL)
  std::string type;     // MARKET, LIMIT, STOP_MARKET, STOP_LIMIT
  std::optional<double> limit_price;
  std::optional<double> stop_price;
  std::string tif;              // DAY, GTC, IOC, FOK
  std::string position_effect;  // OPENING, CLOSING
  std::string request_id;
  std::optional<std::string> route;
};

struct SimOrder {
  std::int64_t order_id = 0;
  std::int64_t chain_id = 0;
  std::string order_code;
  std::int64_t version = 1;
  std::string client_order_id;
  std::int64_t account_id = 0;
  std::string symbol;
  std::int64_t instrument_id = 0;
  bool buy = true;
  std::int64_t quantity = 0;  // unsigned share count
  std::string type;
  std::optional<std::int64_t> limit_cents;
  std::optional<std::int64_t> stop_cents;
  std::string tif;
  std::string position_effect;
  std::optional<std::string> route;
  std::string status;  // WORKING, FILLED, CANCELED, REJECTED
  bool final = false;
  bool triggered = false;  // stop orders: the stop price was reached
  bool attempted = false;  // a match pass has seen the order (IOC / FOK)
  std::int64_t filled = 0;
  double fill_value = 0;  // sum of quantity times price of the fills
  std::int64_t created_ms = 0;
  std::int64_t modified_ms = 0;
  std::optional<std::int64_t> last_fill_ms;
  std::string reject_reason;

  std::int64_t remaining() const { return quantity - filled; }
  std::optional<double> average_price() const {
    if (filled == 0) return std::nullopt;
    return fill_value / static_cast<double>(filled);
  }
};

class TradingBook {
 public:
  // Opens the two accounts (paper 4101 with two carried positions, live
  // 4102 flat) and the past orders that opened the carried positions.
  TradingBook(const Market& market, std::int64_t now_ms);

  std::vector<SimAccount>& accounts() { return accounts_; }
  const std::vector<SimAccount>& accounts() const { return accounts_; }
  SimAccount* account(std::int64_t id);
  const SimAccount* account(std::int64_t id) const;

  // Stores and returns the new order: WORKING, or REJECTED with a reason.
  // Precondition: account(request.account_id) != nullptr.
  const SimOrder& place(const OrderRequest& request, const Market& market, std::int64_t now_ms);

  enum class CancelOutcome { Canceled, NotFound, AlreadyFinal };
  struct CancelResult {
    CancelOutcome outcome;
    const SimOrder* order = nullptr;  // set unless NotFound
  };
  // Cancels the working order of `account_id` whose chain id is `chain_id`.
  CancelResult cancel(std::int64_t account_id, std::int64_t chain_id, std::int64_t now_ms);

  // Fills `quantity` shares (at most what is left) of the working order of
  // `account_id` whose chain id is `chain_id`, at its limit price, or at
  // the touch for other types, whatever the quote: the fill of a race.
  // False when there is no such working order.
  bool fill_now(std::int64_t account_id, std::int64_t chain_id, std::int64_t quantity,
                Market& market, std::int64_t now_ms);

  // Places a closing MARKET order for the whole position `code`; nullptr when
  // the account has no such position.
  const SimOrder* close_position(std::int64_t account_id, std::string_view code,
                                 std::string_view request_id, const Market& market,
                                 std::int64_t now_ms);

  // Fills what is marketable for `symbol`; returns the ids of the accounts
  // whose orders changed (fills, or IOC / FOK ends), without repeats.
  std::vector<std::int64_t> match(std::string_view symbol, Market& market, std::int64_t now_ms);

  // Symbols with at least one working order.
  std::vector<std::string> working_symbols() const;

  // Orders of the account, oldest first: those created at or after `since_ms`,
  // those created in [from_ms, to_ms], and every working one.
  std::vector<const SimOrder*> orders_of(
      std::int64_t account_id, std::int64_t since_ms,
      std::optional<std::pair<std::int64_t, std::int64_t>> range = std::nullopt) const;
  const std::vector<SimOrder>& orders() const { return orders_; }

  // Buying-power effect of an order (negative uses buying power); used by
  // the pre-check. Estimated at the limit, the stop or the touch.
  double buying_power_effect(const OrderRequest& request, const Market& market) const;

 private:
  std::optional<std::string> rejection(const OrderRequest& request, const Market& market) const;
  void fill(SimOrder& order, std::int64_t quantity, std::int64_t price_cents, Market& market,
            std::int64_t now_ms);
  std::string next_position_code();

  std::vector<SimAccount> accounts_;
  std::vector<SimOrder> orders_;
  std::int64_t next_order_id_ = 700001;
  std::int64_t next_chain_id_ = 500001;
  std::int64_t next_position_ = 310001;
};

// The order's price estimate: limit, else stop, else the touch it would take.
double estimate_price(const OrderRequest& request, const Quote& quote);

}  // namespace quilldesk::sim

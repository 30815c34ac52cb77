// The simulated brokerage behind the API: accounts with cash and positions,
// the orders of every client, and the money figures derived from them
// (account summary tags, PnL).
//
// Default book for accounts {paper, live}: the paper account holds 100 AAPL
// @ 185.20 and −50 TSLA @ 250.10 carried from the day before, plus a
// position of size 0 in MSFT closed earlier today (realised 125.50); a
// second paper account holds 30 NVDA @ 475.00 with 50 000 USD; the live
// account is flat with 25 000 USD. Further accounts are flat.
//
// Thread-safety: none; owned by the server's loop thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market.hpp"

namespace quilldesk::twssim {

struct Position {
  std::string account;
  std::int64_t con_id = 0;
  std::string symbol;
  double quantity = 0;  // signed
  double average_cost = 0;
};

struct Order {
  int client_id = 0;
  int order_id = 0;
  std::int64_t perm_id = 0;
  std::string account;
  std::string symbol;
  std::int64_t con_id = 0;
  std::string action;  // BUY, SELL, SSHORT
  double quantity = 0;
  std::string order_type;  // MKT, LMT
  std::optional<double> limit_price;
  std::string tif;  // DAY, GTC, IOC
  bool outside_rth = false;
  std::string status = "Submitted";
  double filled = 0;
  double average_fill_price = 0;
  double last_fill_price = 0;

  bool buys() const { return action == "BUY"; }
  bool working() const { return status == "Submitted" || status == "PreSubmitted"; }
  double remaining() const { return quantity - filled; }
};

struct Fill {
  std::string exec_id;
  double price = 0;
  double quantity = 0;
  double commission = 0;
  double realized = 0;  // realised PnL of this fill (0 when it only opened)
};

struct SummaryRow {
  std::string account;
  std::string tag;
  std::string value;
  std::string currency;
};

struct PnL {
  double daily = 0;
  double unrealized = 0;
  double realized = 0;
};

class Book {
 public:
  explicit Book(std::vector<std::string> accounts);

  const std::vector<std::string>& accounts() const { return accounts_; }
  bool has_account(std::string_view id) const;
  const std::vector<Position>& positions() const { return positions_; }
  const Position* position(std::string_view account, std::int64_t con_id) const;

  // Orders in the order they were placed; never erased, so references stay
  // valid while more are added.
  std::deque<Order>& orders() { return orders_; }
  Order* find_order(int client_id, int order_id);
  const Order* find_order(int client_id, int order_id) const;
  // Highest order id a client used so far (0 when none).
  int highest_order_id(int client_id) const;
  std::int64_t next_perm_id() { return next_perm_id_++; }

  // Whether the order can trade against the quote now.
  static bool marketable(const Order& order, const Quote& quote);

  // Fills the whole remaining quantity at the touch (a limit order at its
  // limit when that is better), moving the position and the cash.
  Fill fill(Order& order, const Quote& quote);

  // The rows of an account summary for the given tags (comma list as sent;
  // "$LEDGER:ALL" adds per-currency rows for BASE and USD), for every account.
  std::vector<SummaryRow> summary(std::string_view tags, const Market& market) const;

  PnL pnl(std::string_view account, const Market& market) const;

 private:
  struct Cash {
    std::string account;
    double cash = 0;
    double realized = 0;
    double previous_equity = 0;
  };
  Cash* cash_of(std::string_view account);
  const Cash* cash_of(std::string_view account) const;
  Position& position_slot(const std::string& account, std::int64_t con_id,
                          const std::string& symbol);

  std::vector<std::string> accounts_;
  std::vector<Cash> cash_;
  std::vector<Position> positions_;
  std::deque<Order> orders_;
  std::int64_t next_perm_id_ = 1'000'000'001;
  std::int64_t next_exec_ = 1;
};

}  // namespace quilldesk::twssim

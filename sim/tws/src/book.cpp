/*
 * Keeps the simulated accounts' books: it seeds cash and positions, fills orders against a quote,
 * and derives summary rows and PnL. After construction, fill is the one path that changes
 * positions and cash, and it updates the order along with them. summary and pnl store nothing;
 * they work from the current book and market quotes on each call. Cash and positions are tied
 * together by account name alone.
 */
#include "book.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "wire.hpp"

namespace quilldesk::twssim {
namespace {

bool is_paper(std::string_view account) { return account.starts_with("DU"); }

// The returned views point into tags, so that text must outlive them. Empty pieces are skipped:
// "A,,B," gives A and B. Spaces are kept, so " B" after a comma would match no tag.
std::vector<std::string_view> split_tags(std::string_view tags) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= tags.size()) {
    auto comma = tags.find(',', start);
    if (comma == std::string_view::npos) comma = tags.size();
    if (comma > start) out.push_back(tags.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

// Accounts are seeded in list order: the first two paper accounts and the first live one get their
// own figures, and any other keeps 100 000 in cash with no positions.
Book::Book(std::vector<std::string> accounts) : accounts_(std::move(accounts)) {
  int papers_seeded = 0;
  bool live_seeded = false;
  for (const std::string& account_name : accounts_) {
    Cash cash{.account = account_name, .cash = 100000.0, .realized = 0, .previous_equity = 0};
    if (is_paper(account_name) && papers_seeded == 0) {
      ++papers_seeded;
      positions_.push_back({account_name, 265598, "AAPL", 100, 185.20});
      positions_.push_back({account_name, 76792991, "TSLA", -50, 250.10});
      positions_.push_back({account_name, 272093, "MSFT", 0, 0});
      cash.cash = 80000.0;
      cash.realized = 125.50;
    } else if (is_paper(account_name) && papers_seeded == 1) {
      // A second paper account holds something else, so a test sees which
      // account a screen or an order belongs to.
      ++papers_seeded;
      positions_.push_back({account_name, 4815747, "NVDA", 30, 475.00});
      cash.cash = 50000.0;
    } else if (!is_paper(account_name) && !live_seeded) {
      live_seeded = true;
      cash.cash = 25000.0;
    }
    cash_.push_back(cash);
  }
  // Yesterday's equity: cash plus the carried positions at their cost.
  for (Cash& cash : cash_) {
    cash.previous_equity = cash.cash;
    for (const Position& position : positions_) {
      if (position.account == cash.account) {
        // The signed quantity makes a short reduce the sum: the first paper account gets 80 000 +
        // 100 × 185.20 − 50 × 250.10 = 86 015.
        cash.previous_equity += position.quantity * position.average_cost;
      }
    }
  }
}

bool Book::has_account(std::string_view id) const {
  return std::find(accounts_.begin(), accounts_.end(), id) != accounts_.end();
}

const Position* Book::position(std::string_view account, std::int64_t con_id) const {
  for (const Position& position : positions_) {
    if (position.account == account && position.con_id == con_id) return &position;
  }
  return nullptr;
}

Order* Book::find_order(int client_id, int order_id) {
  for (Order& tracked : orders_) {
    if (tracked.client_id == client_id && tracked.order_id == order_id) return &tracked;
  }
  return nullptr;
}

const Order* Book::find_order(int client_id, int order_id) const {
  return const_cast<Book*>(this)->find_order(client_id, order_id);
}

int Book::highest_order_id(int client_id) const {
  int high = 0;
  for (const Order& tracked : orders_) {
    if (tracked.client_id == client_id) high = std::max(high, tracked.order_id);
  }
  return high;
}

bool Book::marketable(const Order& order, const Quote& quote) {
  if (order.order_type == "MKT") return true;
  if (!order.limit_price) return false;
  return order.buys() ? *order.limit_price >= quote.ask : *order.limit_price <= quote.bid;
}

Book::Cash* Book::cash_of(std::string_view account) {
  for (Cash& cash : cash_) {
    if (cash.account == account) return &cash;
  }
  return nullptr;
}

const Book::Cash* Book::cash_of(std::string_view account) const {
  return const_cast<Book*>(this)->cash_of(account);
}

// May append to the vector, which can move its elements, so pointers and references to positions
// taken earlier must not be used after this call. The symbol matters only for a new row.
Position& Book::position_slot(const std::string& account, std::int64_t con_id,
                              const std::string& symbol) {
  for (Position& position : positions_) {
    if (position.account == account && position.con_id == con_id) return position;
  }
  positions_.push_back({account, con_id, symbol, 0, 0});
  return positions_.back();
}

// Checks neither the status nor marketable(), so the caller must do that first. The order must
// have quantity left, because the averages below divide by sums that include it.
Fill Book::fill(Order& order, const Quote& quote) {
  double price = order.buys() ? quote.ask : quote.bid;
  // Takes the better price for the order: with an ask of 185.30, a buy limit of 185.50 pays
  // 185.30.
  if (order.limit_price) {
    price =
        order.buys() ? std::min(price, *order.limit_price) : std::max(price, *order.limit_price);
  }
  const double qty = order.remaining();
  const double signed_qty = order.buys() ? qty : -qty;
  Fill fill{.exec_id = fmt::format("0000e0d5.6760{:04x}.01.01", next_exec_++),
            .price = price,
            .quantity = qty,
            .commission = 1.0,
            .realized = 0};

  Position& position = position_slot(order.account, order.con_id, order.symbol);
  const double before = position.quantity;
  const bool closing = before != 0 && (before > 0) != (signed_qty > 0);
  if (closing) {
    // Only the part that offsets the old position earns PnL, and the factor -1 turns a falling
    // price into a gain for a short. Buying 80 at 240.10 against −50 at 250.10 closes 50, realises
    // 500 and leaves 30 long at 240.10. A partial close keeps the average cost of the rest.
    const double closed = std::min(std::fabs(before), qty);
    fill.realized = closed * (price - position.average_cost) * (before > 0 ? 1 : -1);
    position.quantity = before + signed_qty;
    if (position.quantity == 0) {
      position.average_cost = 0;
    } else if ((position.quantity > 0) != (before > 0)) {
      position.average_cost = price;  // flipped: the rest opened at this price
    }
  } else {
    // Absolute sizes make the weighted average work for shorts too: −50 at 250.10 plus 50 more
    // sold at 260.10 gives −100 at 255.10.
    position.average_cost =
        (std::fabs(before) * position.average_cost + qty * price) / (std::fabs(before) + qty);
    position.quantity = before + signed_qty;
  }
  if (Cash* cash = cash_of(order.account)) {
    // A sale has a negative signed_qty, so its proceeds are added, and the commission comes off
    // either way: selling 50 at 260 adds 12 999. Realised PnL is kept before commission.
    cash->cash -= signed_qty * price + fill.commission;
    cash->realized += fill.realized;
  }
  // Must run before filled is raised, since it weighs the old average by the old count: 40 at 10,
  // then 60 at 11, gives 10.60.
  order.average_fill_price =
      (order.filled * order.average_fill_price + qty * price) / (order.filled + qty);
  order.filled += qty;
  order.last_fill_price = price;
  order.status = "Filled";
  return fill;
}

std::vector<SummaryRow> Book::summary(std::string_view tags, const Market& market) const {
  std::vector<SummaryRow> rows;
  const auto wanted = split_tags(tags);
  for (const Cash& cash : cash_) {
    double market_value = 0, gross = 0, unrealized = 0;
    for (const Position& position : positions_) {
      if (position.account != cash.account || position.quantity == 0) continue;
      const double mark = market.quote(position.symbol).mid();
      // market_value lets shorts offset longs, while gross adds up sizes: 100 at 190 and −50 at
      // 240 give 7 000 and 31 000.
      market_value += position.quantity * mark;
      gross += std::fabs(position.quantity * mark);
      unrealized += position.quantity * (mark - position.average_cost);
    }
    const double net_liq = cash.cash + market_value;
    // Margins are flat shares of gross. With gross 31 000 and net_liq 87 000, init is 9 300, maint
    // 7 750, available 77 700 and excess 79 250.
    const double init = 0.30 * gross, maint = 0.25 * gross;
    const double available = net_liq - init, excess = net_liq - maint;
    const double cushion = net_liq > 0 ? excess / net_liq : 0;
    const double leverage = net_liq > 0 ? gross / net_liq : 0;
    auto row = [&](std::string_view tag, std::string value, std::string_view currency) {
      rows.push_back({cash.account, std::string(tag), std::move(value), std::string(currency)});
    };
    for (std::string_view tag : wanted) {
      if (tag == "AccountType") {
        row(tag, "INDIVIDUAL", "");
      } else if (tag == "NetLiquidation" || tag == "EquityWithLoanValue" || tag == "RegTEquity") {
        row(tag, money(net_liq), "USD");
      } else if (tag == "TotalCashValue" || tag == "SettledCash") {
        row(tag, money(cash.cash), "USD");
      } else if (tag == "AccruedCash") {
        row(tag, money(0), "USD");
      } else if (tag == "BuyingPower") {
        // Floored at zero, though AvailableFunds itself can go out negative; 77 700 available
        // gives 310 800.
        row(tag, money(4 * std::max(0.0, available)), "USD");
      } else if (tag == "PreviousEquityWithLoanValue") {
        row(tag, money(cash.previous_equity), "USD");
      } else if (tag == "GrossPositionValue") {
        row(tag, money(gross), "USD");
      } else if (tag == "RegTMargin") {
        row(tag, money(0.5 * gross), "USD");
      } else if (tag == "SMA") {
        row(tag, money(std::max(0.0, net_liq - 0.5 * gross)), "USD");
      } else if (tag == "InitMarginReq" || tag == "FullInitMarginReq" ||
                 tag == "LookAheadInitMarginReq") {
        row(tag, money(init), "USD");
      } else if (tag == "MaintMarginReq" || tag == "FullMaintMarginReq" ||
                 tag == "LookAheadMaintMarginReq") {
        row(tag, money(maint), "USD");
      } else if (tag == "AvailableFunds" || tag == "FullAvailableFunds" ||
                 tag == "LookAheadAvailableFunds") {
        row(tag, money(available), "USD");
      } else if (tag == "ExcessLiquidity" || tag == "FullExcessLiquidity" ||
                 tag == "LookAheadExcessLiquidity") {
        row(tag, money(excess), "USD");
      } else if (tag == "Cushion") {
        row(tag, fmt::format("{:.6f}", cushion), "");
      } else if (tag == "Leverage") {
        row(tag, fmt::format("{:.2f}", leverage), "");
      } else if (tag == "LookAheadNextChange" || tag == "HighestSeverity") {
        row(tag, "0", "");
      } else if (tag == "DayTradesRemaining") {
        row(tag, "-1", "");
      } else if (tag == "$LEDGER:ALL") {
        // Cash is kept in one currency, so BASE and USD repeat the same figures at rate 1.00,
        // sixteen rows per account.
        for (std::string_view cur : {"BASE", "USD"}) {
          row("Currency", std::string(cur), cur);
          row("CashBalance", money(cash.cash), cur);
          row("TotalCashBalance", money(cash.cash), cur);
          row("StockMarketValue", money(market_value), cur);
          row("NetLiquidationByCurrency", money(net_liq), cur);
          row("UnrealizedPnL", money(unrealized), cur);
          row("RealizedPnL", money(cash.realized), cur);
          row("ExchangeRate", "1.00", cur);
        }
      }
      // Unknown tags get no row, as TWS does.
    }
  }
  return rows;
}

PnL Book::pnl(std::string_view account, const Market& market) const {
  PnL out;
  const Cash* cash = cash_of(account);
  if (cash) out.realized = cash->realized;
  double since_close = 0;
  for (const Position& position : positions_) {
    if (position.account != account || position.quantity == 0) continue;
    const Quote& current_quote = market.quote(position.symbol);
    out.unrealized += position.quantity * (current_quote.mid() - position.average_cost);
    // The daily figure measures a holding from the quote's close and not from its cost: 100 shares
    // at cost 185.20, with close 185.00 and mid 187.00, give 180 unrealised but 200 here. Realised
    // PnL is added after the loop.
    since_close += position.quantity * (current_quote.mid() - current_quote.close);
  }
  out.daily = out.realized + since_close;
  return out;
}

}  // namespace quilldesk::twssim

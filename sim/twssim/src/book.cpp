/*
 * Keeps the simulated accounts: their cash, positions and orders. The constructor seeds them, and
 * fill() is the step that moves money, changing the position, the account's cash and the order
 * together. summary() and pnl() store nothing; they value the current positions at the market's
 * quotes on every call. Positions with quantity 0 stay in the list and are skipped when values are
 * added up.
 */
#include "book.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "wire.hpp"

namespace quilldesk::twssim {
namespace {

bool is_paper(std::string_view account) { return account.starts_with("DU"); }

// Empty pieces are dropped, so "A,,B" gives two tags and an empty text gives none. The views point
// into the caller's text, which must outlive them.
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

// Only the first account starting with "DU" and the first one without it get special seeds. Any
// further account starts with 100000 in cash and no positions.
Book::Book(std::vector<std::string> accounts) : accounts_(std::move(accounts)) {
  bool paper_seeded = false, live_seeded = false;
  for (const std::string& a : accounts_) {
    Cash c{.account = a, .cash = 100000.0, .realized = 0, .previous_equity = 0};
    if (is_paper(a) && !paper_seeded) {
      paper_seeded = true;
      positions_.push_back({a, 265598, "AAPL", 100, 185.20});
      positions_.push_back({a, 76792991, "TSLA", -50, 250.10});
      positions_.push_back({a, 272093, "MSFT", 0, 0});
      c.cash = 80000.0;
      c.realized = 125.50;
    } else if (!is_paper(a) && !live_seeded) {
      live_seeded = true;
      c.cash = 25000.0;
    }
    cash_.push_back(c);
  }
  // Yesterday's equity: cash plus the carried positions at their cost.
  for (Cash& c : cash_) {
    // A short position lowers the sum. The seeded paper account comes to 80000 + 100 * 185.20 - 50
    // * 250.10 = 86015.
    c.previous_equity = c.cash;
    for (const Position& p : positions_) {
      if (p.account == c.account) c.previous_equity += p.quantity * p.average_cost;
    }
  }
}

bool Book::has_account(std::string_view id) const {
  return std::find(accounts_.begin(), accounts_.end(), id) != accounts_.end();
}

const Position* Book::position(std::string_view account, std::int64_t con_id) const {
  for (const Position& p : positions_) {
    if (p.account == account && p.con_id == con_id) return &p;
  }
  return nullptr;
}

// Order ids are unique only within one client, so the search needs both numbers.
Order* Book::find_order(int client_id, int order_id) {
  for (Order& o : orders_) {
    if (o.client_id == client_id && o.order_id == order_id) return &o;
  }
  return nullptr;
}

const Order* Book::find_order(int client_id, int order_id) const {
  // Shares the search above; the cast is harmless because that overload changes nothing.
  return const_cast<Book*>(this)->find_order(client_id, order_id);
}

// Returns 0 for a client without orders.
int Book::highest_order_id(int client_id) const {
  int high = 0;
  for (const Order& o : orders_) {
    if (o.client_id == client_id) high = std::max(high, o.order_id);
  }
  return high;
}

bool Book::marketable(const Order& order, const Quote& quote) {
  if (order.order_type == "MKT") return true;
  if (!order.limit_price) return false;
  return order.buys() ? *order.limit_price >= quote.ask : *order.limit_price <= quote.bid;
}

Book::Cash* Book::cash_of(std::string_view account) {
  for (Cash& c : cash_) {
    if (c.account == account) return &c;
  }
  return nullptr;
}

const Book::Cash* Book::cash_of(std::string_view account) const {
  return const_cast<Book*>(this)->cash_of(account);
}

// Adds an empty position when the account has none in this contract, so that fill() can treat a
// first trade like any other.
Position& Book::position_slot(const std::string& account, std::int64_t con_id,
                              const std::string& symbol) {
  for (Position& p : positions_) {
    if (p.account == account && p.con_id == con_id) return p;
  }
  positions_.push_back({account, con_id, symbol, 0, 0});
  return positions_.back();
}

// Fills everything that remains in one go, so there must be something left: the averages divide by
// the quantity. It does not test marketable() itself; the caller decides when to fill.
Fill Book::fill(Order& order, const Quote& quote) {
  double price = order.buys() ? quote.ask : quote.bid;
  if (order.limit_price) {
    // The limit only bounds the price in the order's favour. A buy with limit 190.50 and an ask of
    // 190.01 pays 190.01.
    price =
        order.buys() ? std::min(price, *order.limit_price) : std::max(price, *order.limit_price);
  }
  const double qty = order.remaining();
  const double signed_qty = order.buys() ? qty : -qty;
  Fill f{.exec_id = fmt::format("0000e0d5.6760{:04x}.01.01", next_exec_++),
         .price = price,
         .quantity = qty,
         .commission = 1.0,
         .realized = 0};

  Position& p = position_slot(order.account, order.con_id, order.symbol);
  const double before = p.quantity;
  // The trade closes when its sign is opposite to the position's. From a flat position it always
  // opens.
  const bool closing = before != 0 && (before > 0) != (signed_qty > 0);
  if (closing) {
    // Only the part that existed before can earn a result. Long 100 at 185.20, selling 150 at
    // 190.00 closes 100 and realizes 480; the other 50 become a short position at 190.00. The last
    // factor turns the sign for shorts, which gain when the price falls.
    const double closed = std::min(std::fabs(before), qty);
    f.realized = closed * (price - p.average_cost) * (before > 0 ? 1 : -1);
    p.quantity = before + signed_qty;
    // A partial close matches neither branch and keeps its average cost, as the remaining shares
    // still cost the same.
    if (p.quantity == 0) {
      p.average_cost = 0;
    } else if ((p.quantity > 0) != (before > 0)) {
      p.average_cost = price;  // flipped: the rest opened at this price
    }
  } else {
    // Weighted by absolute size, so it works for shorts too: 100 at 185.20 plus 100 at 190.00
    // gives 187.60. From flat it is simply the fill price.
    p.average_cost = (std::fabs(before) * p.average_cost + qty * price) / (std::fabs(before) + qty);
    p.quantity = before + signed_qty;
  }
  if (Cash* c = cash_of(order.account)) {
    // Buying 10 at 190.01 takes 1900.10 plus the commission of 1.00. A sale has a negative
    // signed_qty and so adds its proceeds, still less the commission. The realized result leaves
    // the commission out.
    c->cash -= signed_qty * price + f.commission;
    c->realized += f.realized;
  }
  // Has to run before filled grows, since it weights the old average by the old filled quantity.
  order.average_fill_price =
      (order.filled * order.average_fill_price + qty * price) / (order.filled + qty);
  order.filled += qty;
  order.last_fill_price = price;
  order.status = "Filled";
  return f;
}

// Rows come out account by account, and within an account in the order in which the tags were
// asked for.
std::vector<SummaryRow> Book::summary(std::string_view tags, const Market& market) const {
  std::vector<SummaryRow> rows;
  const auto wanted = split_tags(tags);
  for (const Cash& c : cash_) {
    double market_value = 0, gross = 0, unrealized = 0;
    for (const Position& p : positions_) {
      if (p.account != c.account || p.quantity == 0) continue;
      // quote() throws for a symbol the market does not list, so every open position needs a
      // listed one.
      const double mark = market.quote(p.symbol).mid();
      market_value += p.quantity * mark;
      gross += std::fabs(p.quantity * mark);
      unrealized += p.quantity * (mark - p.average_cost);
    }
    // A short has a negative market value but adds to gross, so it lowers net_liq and still raises
    // the margins.
    const double net_liq = c.cash + market_value;
    // With gross 10000 and net_liq 20000, init is 3000 and available 17000, which makes a
    // BuyingPower of 68000.
    const double init = 0.30 * gross, maint = 0.25 * gross;
    const double available = net_liq - init, excess = net_liq - maint;
    // Both ratios are reported as 0 when net_liq is zero or negative, which avoids a division by
    // zero or a ratio with the wrong sign.
    const double cushion = net_liq > 0 ? excess / net_liq : 0;
    const double leverage = net_liq > 0 ? gross / net_liq : 0;
    auto row = [&](std::string_view tag, std::string value, std::string_view currency) {
      rows.push_back({c.account, std::string(tag), std::move(value), std::string(currency)});
    };
    for (std::string_view tag : wanted) {
      if (tag == "AccountType")
        row(tag, "INDIVIDUAL", "");
      else if (tag == "NetLiquidation" || tag == "EquityWithLoanValue" || tag == "RegTEquity")
        row(tag, money(net_liq), "USD");
      else if (tag == "TotalCashValue" || tag == "SettledCash")
        row(tag, money(c.cash), "USD");
      else if (tag == "AccruedCash")
        row(tag, money(0), "USD");
      else if (tag == "BuyingPower")
        row(tag, money(4 * std::max(0.0, available)), "USD");
      else if (tag == "PreviousEquityWithLoanValue")
        row(tag, money(c.previous_equity), "USD");
      else if (tag == "GrossPositionValue")
        row(tag, money(gross), "USD");
      else if (tag == "RegTMargin")
        row(tag, money(0.5 * gross), "USD");
      else if (tag == "SMA")
        row(tag, money(std::max(0.0, net_liq - 0.5 * gross)), "USD");
      else if (tag == "InitMarginReq" || tag == "FullInitMarginReq" ||
               tag == "LookAheadInitMarginReq")
        row(tag, money(init), "USD");
      else if (tag == "MaintMarginReq" || tag == "FullMaintMarginReq" ||
               tag == "LookAheadMaintMarginReq")
        row(tag, money(maint), "USD");
      else if (tag == "AvailableFunds" || tag == "FullAvailableFunds" ||
               tag == "LookAheadAvailableFunds")
        row(tag, money(available), "USD");
      else if (tag == "ExcessLiquidity" || tag == "FullExcessLiquidity" ||
               tag == "LookAheadExcessLiquidity")
        row(tag, money(excess), "USD");
      else if (tag == "Cushion")
        row(tag, fmt::format("{:.6f}", cushion), "");
      else if (tag == "Leverage")
        row(tag, fmt::format("{:.2f}", leverage), "");
      else if (tag == "LookAheadNextChange" || tag == "HighestSeverity")
        row(tag, "0", "");
      else if (tag == "DayTradesRemaining")
        row(tag, "-1", "");
      else if (tag == "$LEDGER:ALL") {
        // One tag expands into two blocks of seven rows. Both carry the same amounts, as
        // everything is held in one currency and the rate is 1.00.
        for (std::string_view cur : {"BASE", "USD"}) {
          row("Currency", std::string(cur), cur);
          row("CashBalance", money(c.cash), cur);
          row("TotalCashBalance", money(c.cash), cur);
          row("StockMarketValue", money(market_value), cur);
          row("NetLiquidationByCurrency", money(net_liq), cur);
          row("UnrealizedPnL", money(unrealized), cur);
          row("RealizedPnL", money(c.realized), cur);
          row("ExchangeRate", "1.00", cur);
        }
      }
      // Unknown tags get no row, as TWS does.
    }
  }
  return rows;
}

// Unrealized is measured from the average cost, daily from the previous close plus what was
// realized. For 100 shares bought at 185.20, with a close of 190.00 and a mid of 191.00,
// unrealized is 580 and the daily part is 100.
PnL Book::pnl(std::string_view account, const Market& market) const {
  PnL out;
  const Cash* c = cash_of(account);
  if (c) out.realized = c->realized;
  double since_close = 0;
  for (const Position& p : positions_) {
    if (p.account != account || p.quantity == 0) continue;
    const Quote& q = market.quote(p.symbol);
    out.unrealized += p.quantity * (q.mid() - p.average_cost);
    since_close += p.quantity * (q.mid() - q.close);
  }
  out.daily = out.realized + since_close;
  return out;
}

}  // namespace quilldesk::twssim

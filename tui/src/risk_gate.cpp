/*
 * Adds up what the app holds in one symbol (positions, unfinished session orders, sends the order
 * list has yet to show) and hands the totals to check_order. Sends are tracked by counting:
 * note_sent stores how many equal orders must already be accounted for, and forget_acknowledged
 * drops the entry once the list shows more than that. The refusals run from the cheapest, broadest
 * ground to the symbol's own limits, and the first text found is the answer.
 */
#include "risk_gate.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "reconnect.hpp"
#include "trading/order_range.hpp"
#include "trading/order_view.hpp"
#include "types/epoch_time.hpp"

namespace quilldesk::tui {

namespace {

// Signed sum: holdings of 5 and -2 give 3. A position without a quantity counts as 0.
double net_position(const App& app, const std::string& symbol) {
  double held = 0.0;
  for (const Position& position : app.state.positions) {
    if (position.symbol == symbol) held += position.quantity.value_or(0.0);
  }
  return held;
}

// The session orders of `symbol`, `buy` side and `quantity`, whatever
// their status: how many the list shows of an order just sent.
std::size_t shown_like(const App& app, const std::string& symbol, bool buy, double quantity) {
  // Finished orders count too, so an order that fills before the next merge still raises the
  // number and clears its SentOrder.
  std::size_t shown = 0;
  const TradeSide side = buy ? TradeSide::Buy : TradeSide::Sell;
  for (const auto& [key, order] : app.session_orders.by_key()) {
    if (order->instrument == symbol && order_side(*order) == side &&
        order->quantity && std::abs(*order->quantity) == quantity) {
      ++shown;
    }
  }
  return shown;
}

struct Working {
  double buy = 0.0;
  double sell = 0.0;
};

Working working_orders(const App& app, const std::string& symbol, std::string_view replaces) {
  Working working;
  for (const auto& [key, order] : app.session_orders.by_key()) {
    if (order->instrument != symbol || is_final(*order)) continue;
    if (!replaces.empty() && key == replaces) continue;
    const auto side = order_side(*order);
    if (!side || !order->quantity) continue;
    // An order for -10 with 4 filled leaves 6; the floor of 0 keeps an overfilled order from
    // reducing the side's total.
    const double left =
        std::max(0.0, std::abs(*order->quantity) - order->filledQuantity.value_or(0.0));
    (*side == TradeSide::Buy ? working.buy : working.sell) += left;
  }
  // These count in full, so an entry left here after the list shows its order would be counted
  // twice.
  for (const SentOrder& sent : app.unacknowledged) {
    if (sent.symbol == symbol) (sent.buy ? working.buy : working.sell) += sent.quantity;
  }
  return working;
}

// TWS's day figure: dayNetPl, else its two parts.
double broker_day_pnl(const std::optional<AccountMetrics>& metrics) {
  if (!metrics) return 0.0;
  if (metrics->dayNetPl) return *metrics->dayNetPl;
  return metrics->dayClosedPl.value_or(0.0) + metrics->dayOpenPl.value_or(0.0);
}

}  // namespace

void note_sent(App& app, const RiskOrder& order) {
  // Equal sends still waiting are added so that each entry waits for its own order. Two quick buys
  // of 1 on an empty list store 0 and 1: when the list shows one, 1 > 0 drops the first and 1 > 1
  // keeps the second until another appears.
  std::size_t shown = shown_like(app, order.symbol, order.buy, order.quantity);
  for (const SentOrder& sent : app.unacknowledged) {
    if (sent.symbol == order.symbol && sent.buy == order.buy && sent.quantity == order.quantity)
      ++shown;
  }
  app.unacknowledged.push_back(SentOrder{
      .symbol = order.symbol, .buy = order.buy, .quantity = order.quantity, .shown_before = shown});
}

void forget_acknowledged(App& app) {
  if (app.unacknowledged.empty()) return;
  std::erase_if(app.unacknowledged, [&app](const SentOrder& sent) {
    return shown_like(app, sent.symbol, sent.buy, sent.quantity) > sent.shown_before;
  });
}

// A holding of -3 becomes a buy of 3, a holding of 3 a sell of 3.
RiskOrder position_close(std::string symbol, const Position& position) {
  const double held = position.quantity.value_or(0.0);
  return RiskOrder{.symbol = std::move(symbol),
                   .buy = held < 0.0,
                   .quantity = std::abs(held),
                   .closes_position = true};
}

double day_pnl(const App& app) {
  if (app.broker_name == "ibkr") return broker_day_pnl(app.state.metrics);
  // Order times are UTC ISO texts, which sort in time order.
  const std::int64_t day_start_ms = order_range_ending_at(app.now).first;
  const std::string day_start = epoch_ms_to_iso(day_start_ms);
  double total = app.state.metrics ? app.state.metrics->openPl.value_or(0.0) : 0.0;
  for (const auto& [key, order] : app.session_orders.by_key()) {
    if (order_time_key(*order) < day_start) continue;
    // Orders without a realized figure add nothing.
    if (const auto realized = app.session_orders.realized(*order)) total += *realized;
  }
  return total;
}

bool daily_loss_lock_holds(const App& app) {
  // Most configurations set no limit: no need to add anything up.
  if (!app.config.risk.daily_loss_limit) return false;
  return daily_loss_locked(app.config.risk, day_pnl(app));
}

std::optional<std::string> account_refusal(const App& app) {
  if (auto reconnecting = reconnect_refusal(app)) return reconnecting;
  if (app.pending_switch) {
    return fmt::format("Blocked: switching to {} — no order until its account is shown",
                       *app.pending_switch);
  }
  const std::optional<std::string> shown = app.state.current_account_id();
  // Without a handle, or when it names no account, there is nothing to compare and no refusal. A
  // named target with no account on screen does refuse, since a value never equals an empty
  // optional.
  if (const auto target = app.handle ? app.handle->order_account() : std::nullopt;
      target && target != shown) {
    return fmt::format("Blocked: orders would go to {} but the screen shows {}", *target,
                       shown.value_or("no account"));
  }
  return std::nullopt;
}

std::optional<std::string> risk_refusal(const App& app, const RiskOrder& order,
                                        std::string_view replaces) {
  // Must stay ahead of the early return below: the account checks apply even when no risk limit is
  // configured.
  if (auto refusal = account_refusal(app)) return refusal;
  if (app.config.risk == RiskConfig{}) return std::nullopt;
  const Working working = working_orders(app, order.symbol, replaces);
  RiskContext context{.position = net_position(app, order.symbol),
                      .working_buy = working.buy,
                      .working_sell = working.sell,
                      .now = app.now};
  // The context keeps a pointer into app.state.quotes, so it must not outlive this call. A symbol
  // without a quote leaves both fields at their defaults.
  if (const auto quote = app.state.quotes.find(order.symbol); quote != app.state.quotes.end()) {
    context.quote = &quote->second;
    context.quote_changed_at = quote->second.changed_at;
  }
  if (app.config.risk.daily_loss_limit) {
    context.day_pnl = day_pnl(app);
  }
  return check_order(order, app.config.risk, context);
}

}  // namespace quilldesk::tui

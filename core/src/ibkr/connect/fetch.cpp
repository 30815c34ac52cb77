/*
 * Each request here runs the same way: subscribe, read events until the end marker, and turn TWS
 * messages into the application's records. The request_ functions do the work and return any
 * failure, dropping whatever had arrived, while the fetch_ functions call them and turn a failure
 * into an empty result. Orders take a longer path through an OrderTracker and then a NewestOrders
 * list, since several events can describe one order. Trackers live for one call, but the
 * OrderTimes behind them is shared with the caller. Completed orders need two requests in a fixed
 * order: executions first, then the orders that these fills help to identify and price.
 */
#include "ibkr/connect/fetch.hpp"

#include <cmath>
#include <tuple>
#include <variant>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "ibkr/types/record_mapping.hpp"

namespace quilldesk::ibkr {

namespace {

// Reads a subscription to its end marker, handing every other event to
// `take`; fails when the answer ends first.
template <typename Event, typename End, typename Take>
Result<void> read_to_end(Result<tws::Subscription<Event>>& subscription,
                         std::chrono::milliseconds wait, Take take) {
  // The caller hands over the subscribe result unchecked, so a request that could not be made and
  // an answer that broke off fail in the same way.
  if (!subscription) return std::unexpected(subscription.error());
  while (true) {
    // `wait` limits each gap between events, not the whole answer: a long list may take far longer
    // than `wait` as long as events keep coming.
    auto event = subscription->next(wait);
    if (!event) return std::unexpected(std::move(event.error()));
    // The end marker is never handed to `take`, so a callback may assume one of the other
    // alternatives.
    if (std::holds_alternative<End>(*event)) return {};
    take(*event);
  }
}

// A completed order as the order messages the tracker reads: the open order
// (under the order and client id of its fills, which the message lacks) and
// its final status.
std::pair<tws::OpenOrder, tws::OrderStatus> as_order_messages(const tws::CompletedOrder& completed,
                                                              const tws::Execution* fill,
                                                              const OrderTimes& times) {
  tws::OpenOrder open;
  open.contract = completed.contract;
  open.order = completed.order;
  open.state = completed.state;
  if (fill) {
    open.order_id = fill->order_id;
    open.order.client_id = fill->client_id;
  } else if (const auto ids = times.ids_of(completed.order.perm_id)) {
    // Cancelled unfilled: the ids an earlier connection saw it under.
    std::tie(open.order.client_id, open.order_id) = *ids;
  }
  // totalQuantity is what was left unfilled: the size ordered is the sum.
  const double left = completed.order.total_quantity.value_or(0.0);
  // A missing quantity counts as 0, so the total is always set. An order for 100 cancelled after
  // 40 filled arrives with 60 left and 40 filled, and 60 + 40 gives back 100.
  const double filled = completed.filled_quantity.value_or(0.0);
  open.order.total_quantity = left + filled;
  tws::OrderStatus status;
  status.order_id = open.order_id;
  status.client_id = open.order.client_id;
  status.perm_id = completed.order.perm_id;
  status.status = completed.state.status;
  status.filled = filled;
  status.remaining = left;
  // Without a fill there is no price to report, and both price fields keep their defaults.
  if (fill) {
    status.avg_fill_price = fill->avg_price;
    status.last_fill_price = fill->price;
  }
  return {std::move(open), std::move(status)};
}

// Each order once, in its newest form, where it first came.
class NewestOrders {
 public:
  void take(Order order) {
    // emplace leaves an existing entry alone, so `at->second` is the slot of the first arrival.
    // For A, B, then a newer A, the list ends as newer A, B. The order must carry an orderChainId,
    // since it is dereferenced unchecked.
    const auto [at, first] = position_of_.emplace(*order.orderChainId, orders_.size());
    if (first) {
      orders_.push_back(std::move(order));
    } else {
      orders_[at->second] = std::move(order);
    }
  }
  // Callable only on an rvalue, because it moves the list out and leaves the index pointing at
  // nothing.
  std::vector<Order> list() && { return std::move(orders_); }

 private:
  std::vector<Order> orders_;
  // Maps orderChainId to an index in `orders_`. Indexes stay valid as the vector grows, provided
  // nothing is erased or reordered.
  std::map<std::string, std::size_t> position_of_;
};

}  // namespace

std::string client_error_text(const Error& error) {
  if (const auto* config = std::get_if<ConfigError>(&error.value())) return config->text;
  if (const auto* network = std::get_if<NetworkError>(&error.value())) return network->text;
  if (const auto* broker = std::get_if<BrokerError>(&error.value())) return broker->text;
  return error.display();
}

// Any kind other than network or broker comes back as a config error, so the original kind is not
// kept for those.
Error with_text(const Error& kind_of, std::string text) {
  if (kind_of.is<NetworkError>()) return Error::network(std::move(text));
  if (kind_of.is<BrokerError>()) return Error::broker(std::move(text));
  return Error::config(std::move(text));
}

Position position_from_ibkr(const tws::PositionMessage& message) {
  const std::string con_id = std::to_string(message.contract.con_id);
  Position position;
  position.uid = message.account + "-" + con_id;
  position.accountId = message.account;
  position.positionKey = PositionKey{con_id, message.contract.symbol};
  position.quantity = message.position;
  // The cost carries no sign: -50 shares at 20.0 give 1000, and only `quantity` shows that the
  // position is short. With no position size the cost stays unset rather than 0.
  if (message.position) position.cost = std::abs(*message.position) * message.avg_cost;
  position.costBasis = message.avg_cost;
  position.symbol = message.contract.symbol;
  return position;
}

AccountMetrics metrics_from_summary(const std::map<std::string, double>& values) {
  // An absent tag gives nothing, so a value TWS did not send stays distinct from a real 0.
  const auto take = [&](const char* tag) -> std::optional<double> {
    auto it = values.find(tag);
    return it == values.end() ? std::nullopt : std::optional<double>(it->second);
  };
  AccountMetrics metrics;
  metrics.availableFunds = take("AvailableFunds");
  metrics.openPl = take("UnrealizedPnL");
  metrics.equity = take("EquityWithLoanValue");
  metrics.initialMargin = take("InitMarginReq");
  metrics.maintenanceMargin = take("MaintMarginReq");
  metrics.netLiquidation = take("NetLiquidation");
  metrics.cashWithoutLoan = take("TotalCashValue");
  metrics.stockBuyingPower = take("BuyingPower");
  metrics.dayClosedPl = take("RealizedPnL");
  return metrics;
}

AccountMetrics metrics_for_pnl(const tws::PnlMessage& pnl,
                               const std::optional<AccountMetrics>& summary) {
  // Starts from a copy of the summary; the three P&L fields are then overwritten, so the summary's
  // own open and realised P&L never show through.
  AccountMetrics metrics = summary.value_or(AccountMetrics{});
  metrics.openPl = pnl.unrealized_pnl;
  metrics.dayClosedPl = pnl.realized_pnl.value_or(0.0);
  metrics.dayNetPl = pnl.daily_pnl;
  return metrics;
}

Result<std::vector<Position>> request_positions(tws::TwsClient& client, std::string_view account,
                                                std::chrono::milliseconds wait) {
  auto subscription = client.positions();
  if (!subscription) return std::unexpected(std::move(subscription.error()));
  std::vector<Position> positions;
  while (true) {
    auto event = subscription->next(wait);
    if (!event) return std::unexpected(std::move(event.error()));
    if (std::holds_alternative<tws::PositionEnd>(*event)) break;
    const auto& message = std::get<tws::PositionMessage>(*event);
    // The request covers all accounts, so the choice of account is made here.
    if (message.account != account) continue;
    // A size of zero is a closed position and is left out; an unknown size is kept.
    if (message.position && *message.position == 0) continue;
    positions.push_back(position_from_ibkr(message));
  }
  // TWS goes on sending position updates after the end marker until the request is cancelled.
  subscription->cancel();
  return positions;
}

std::vector<Position> fetch_positions(tws::TwsClient& client, std::string_view account,
                                      std::chrono::milliseconds wait) {
  auto positions = request_positions(client, account, wait);
  if (!positions) {
    diag_line(
        fmt::format("[ibkr] failed to fetch positions: {}", client_error_text(positions.error())));
    // The caller cannot tell this from an account without positions; only the diagnostic line
    // shows the difference.
    return {};
  }
  return std::move(*positions);
}

Result<std::vector<Order>> request_open_orders(tws::TwsClient& client,
                                               std::shared_ptr<OrderTimes> times,
                                               std::chrono::milliseconds wait) {
  auto subscription = client.all_open_orders();
  if (!subscription) return std::unexpected(std::move(subscription.error()));
  OrderTracker tracker(std::move(times));
  NewestOrders orders;
  while (true) {
    auto event = subscription->next(wait);
    if (!event) return std::unexpected(std::move(event.error()));
    if (std::holds_alternative<tws::OpenOrderEnd>(*event)) break;
    auto outcome = tracker.apply(*event);
    // An event that yields no Order still updates the tracker, which may need it for a later one.
    if (auto* order = std::get_if<Order>(&outcome)) orders.take(std::move(*order));
  }
  return std::move(orders).list();
}

std::vector<Order> fetch_open_orders(tws::TwsClient& client, std::shared_ptr<OrderTimes> times,
                                     std::chrono::milliseconds wait) {
  auto orders = request_open_orders(client, std::move(times), wait);
  if (!orders) {
    diag_line(
        fmt::format("[ibkr] failed to fetch open orders: {}", client_error_text(orders.error())));
    return {};
  }
  return std::move(*orders);
}

Result<std::vector<Order>> request_completed_orders(tws::TwsClient& client,
                                                    std::shared_ptr<OrderTimes> times,
                                                    std::chrono::milliseconds wait) {
  // `times` is copied, not moved, because it is dereferenced again below; it must not be null.
  OrderTracker tracker(times);
  std::map<std::int64_t, tws::Execution> last_fill;  // by permId
  auto executions = client.executions();
  auto fills = read_to_end<tws::ExecutionEvent, tws::ExecutionsEnd>(
      executions, wait, [&](const tws::ExecutionEvent& event) {
        if (const auto* fill = std::get_if<tws::Execution>(&event)) {
          // The fill with the most traded carries the order's average so far.
          auto& kept = last_fill[fill->perm_id];
          if (kept.perm_id == 0 || fill->cum_qty.value_or(0) >= kept.cum_qty.value_or(0))
            kept = *fill;
          (void)tracker.apply(*fill);
        } else if (const auto* report = std::get_if<tws::CommissionReport>(&event)) {
          (void)tracker.apply(*report);
        }
      });
  // Stops before the second request: without the full set of fills, orders would be built with
  // missing ids, prices or P&L.
  if (!fills) return std::unexpected(std::move(fills.error()));
  std::vector<tws::CompletedOrder> completed;
  auto subscription = client.completed_orders();
  auto listed = read_to_end<tws::CompletedOrderEvent, tws::CompletedOrdersEnd>(
      subscription, wait, [&](const tws::CompletedOrderEvent& event) {
        completed.push_back(std::get<tws::CompletedOrder>(event));
      });
  // Orders are built only once the list is complete, so a list cut short gives an error and no
  // partial result.
  if (!listed) return std::unexpected(std::move(listed.error()));
  NewestOrders orders;
  for (const auto& order : completed) {
    const auto fill = last_fill.find(order.order.perm_id);
    auto [open, status] =
        as_order_messages(order, fill == last_fill.end() ? nullptr : &fill->second, *times);
    (void)tracker.apply(open);
    // The fills and commissions are already in the tracker, and the open order went in just before
    // with its outcome discarded. Only the status's outcome is kept, so each completed entry adds
    // at most one Order.
    auto outcome = tracker.apply(status);
    if (auto* built = std::get_if<Order>(&outcome)) orders.take(std::move(*built));
  }
  return std::move(orders).list();
}

std::vector<Order> fetch_completed_orders(tws::TwsClient& client,
                                          std::shared_ptr<OrderTimes> times,
                                          std::chrono::milliseconds wait) {
  auto orders = request_completed_orders(client, std::move(times), wait);
  if (!orders) {
    diag_line(fmt::format("[ibkr] failed to fetch completed orders: {}",
                          client_error_text(orders.error())));
    return {};
  }
  return std::move(*orders);
}

Result<std::optional<AccountMetrics>> request_account_summary(tws::TwsClient& client,
                                                              std::string_view account,
                                                              std::chrono::milliseconds wait) {
  // The "All" group brings rows for every managed account, hence the account filter in the loop.
  auto subscription = client.account_summary("All", kSummaryTags);
  if (!subscription) return std::unexpected(std::move(subscription.error()));
  std::map<std::string, double> values;
  while (true) {
    auto event = subscription->next(wait);
    if (!event) return std::unexpected(std::move(event.error()));
    if (std::holds_alternative<tws::AccountSummaryEnd>(*event)) break;
    const auto& entry = std::get<tws::AccountSummaryEntry>(*event);
    if (entry.account != account) continue;
    // Some tags hold text, such as AccountType; a value that does not parse as a number is skipped
    // rather than failing the request.
    if (auto value = parse_decimal(entry.value)) values.insert_or_assign(entry.tag, *value);
  }
  subscription->cancel();
  // Nothing, rather than metrics with every field unset, lets the caller see that the account had
  // no usable values.
  if (values.empty()) return std::optional<AccountMetrics>{};
  return metrics_from_summary(values);
}

std::optional<AccountMetrics> fetch_account_summary(tws::TwsClient& client,
                                                    std::string_view account,
                                                    std::chrono::milliseconds wait) {
  // A failed request and an answer without values both become nothing here; callers that must tell
  // them apart use request_account_summary.
  return request_account_summary(client, account, wait).value_or(std::nullopt);
}

}  // namespace quilldesk::ibkr

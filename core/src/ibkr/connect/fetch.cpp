#include "ibkr/connect/fetch.hpp"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "ibkr/types/record_mapping.hpp"

namespace quilldesk::ibkr {

std::string client_error_text(const Error& error) {
  if (const auto* config = std::get_if<ConfigError>(&error.value())) return config->text;
  if (const auto* network = std::get_if<NetworkError>(&error.value())) return network->text;
  if (const auto* broker = std::get_if<BrokerError>(&error.value())) return broker->text;
  return error.display();
}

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
  if (message.position) position.cost = std::abs(*message.position) * message.avg_cost;
  position.costBasis = message.avg_cost;
  position.symbol = message.contract.symbol;
  return position;
}

AccountMetrics metrics_from_summary(const std::map<std::string, double>& values) {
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
    if (message.account != account) continue;
    if (message.position && *message.position == 0) continue;
    positions.push_back(position_from_ibkr(message));
  }
  subscription->cancel();
  return positions;
}

std::vector<Position> fetch_positions(tws::TwsClient& client, std::string_view account,
                                      std::chrono::milliseconds wait) {
  auto positions = request_positions(client, account, wait);
  if (!positions) {
    diag_line(
        fmt::format("[ibkr] failed to fetch positions: {}", client_error_text(positions.error())));
    return {};
  }
  return std::move(*positions);
}

Result<std::vector<Order>> request_open_orders(tws::TwsClient& client,
                                               std::shared_ptr<OrderTimes> times,
                                               std::chrono::milliseconds wait) {
  auto subscription = client.all_open_orders();
  if (!subscription) return std::unexpected(std::move(subscription.error()));
  // Each order once, in its newest form, where it first came.
  OrderTracker tracker(std::move(times));
  std::vector<Order> orders;
  std::map<std::string, std::size_t> position_of;
  while (true) {
    auto event = subscription->next(wait);
    if (!event) return std::unexpected(std::move(event.error()));
    if (std::holds_alternative<tws::OpenOrderEnd>(*event)) break;
    auto outcome = tracker.apply(*event);
    auto* order = std::get_if<Order>(&outcome);
    if (!order) continue;
    const auto [at, first] = position_of.emplace(*order->orderChainId, orders.size());
    if (first) {
      orders.push_back(std::move(*order));
    } else {
      orders[at->second] = std::move(*order);
    }
  }
  return orders;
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

Result<std::optional<AccountMetrics>> request_account_summary(tws::TwsClient& client,
                                                              std::string_view account,
                                                              std::chrono::milliseconds wait) {
  auto subscription = client.account_summary("All", kSummaryTags);
  if (!subscription) return std::unexpected(std::move(subscription.error()));
  std::map<std::string, double> values;
  while (true) {
    auto event = subscription->next(wait);
    if (!event) return std::unexpected(std::move(event.error()));
    if (std::holds_alternative<tws::AccountSummaryEnd>(*event)) break;
    const auto& entry = std::get<tws::AccountSummaryEntry>(*event);
    if (entry.account != account) continue;
    if (auto value = parse_decimal(entry.value)) values.insert_or_assign(entry.tag, *value);
  }
  subscription->cancel();
  if (values.empty()) return std::optional<AccountMetrics>{};
  return metrics_from_summary(values);
}

std::optional<AccountMetrics> fetch_account_summary(tws::TwsClient& client,
                                                    std::string_view account,
                                                    std::chrono::milliseconds wait) {
  return request_account_summary(client, account, wait).value_or(std::nullopt);
}

}  // namespace quilldesk::ibkr

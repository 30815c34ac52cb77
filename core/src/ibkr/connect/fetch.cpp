#include "ibkr/connect/fetch.hpp"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "ibkr/types/record_mapping.hpp"

namespace quilldesk::ibkr {

std::string client_error_text(const Error& error) {
  if (const auto* config = std::get_if<ConfigError>(&error.value())) return config->text;
  return error.display();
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

std::vector<Position> fetch_positions(tws::TwsClient& client, std::string_view account,
                                      std::chrono::milliseconds wait) {
  auto subscription = client.positions();
  if (!subscription) {
    diag_line(fmt::format("[ibkr] failed to fetch positions: {}",
                          client_error_text(subscription.error())));
    return {};
  }
  std::vector<Position> positions;
  while (true) {
    auto event = subscription->next(wait);
    if (!event || std::holds_alternative<tws::PositionEnd>(*event)) break;
    const auto& message = std::get<tws::PositionMessage>(*event);
    if (message.account != account) continue;
    if (message.position && *message.position == 0) continue;
    positions.push_back(position_from_ibkr(message));
  }
  subscription->cancel();
  return positions;
}

std::vector<Order> fetch_open_orders(tws::TwsClient& client, std::chrono::milliseconds wait) {
  auto subscription = client.all_open_orders();
  if (!subscription) {
    diag_line(fmt::format("[ibkr] failed to fetch open orders: {}",
                          client_error_text(subscription.error())));
    return {};
  }
  std::map<std::int32_t, tws::OrderStatus> statuses;
  std::vector<Order> orders;
  while (true) {
    auto event = subscription->next(wait);
    if (!event || std::holds_alternative<tws::OpenOrderEnd>(*event)) break;
    if (auto* status = std::get_if<tws::OrderStatus>(&*event)) {
      statuses.insert_or_assign(status->order_id, *status);
    } else if (auto* open = std::get_if<tws::OpenOrder>(&*event)) {
      auto it = statuses.find(open->order_id);
      orders.push_back(order_from_ibkr(*open, it == statuses.end()
                                                  ? std::nullopt
                                                  : std::optional<tws::OrderStatus>(it->second)));
    }
  }
  return orders;
}

std::optional<AccountMetrics> fetch_account_summary(tws::TwsClient& client,
                                                    std::string_view account,
                                                    std::chrono::milliseconds wait) {
  auto subscription = client.account_summary("All", kSummaryTags);
  if (!subscription) return std::nullopt;
  std::map<std::string, double> values;
  while (true) {
    auto event = subscription->next(wait);
    if (!event || std::holds_alternative<tws::AccountSummaryEnd>(*event)) break;
    const auto& entry = std::get<tws::AccountSummaryEntry>(*event);
    if (entry.account != account) continue;
    if (auto value = parse_decimal(entry.value)) values.insert_or_assign(entry.tag, *value);
  }
  subscription->cancel();
  if (values.empty()) return std::nullopt;
  return metrics_from_summary(values);
}

}  // namespace quilldesk::ibkr

// AppState: the broker-neutral picture of one trading session.
//
// Built by a connector during connect, then owned by the UI thread and
// changed only through apply(), one BrokerEvent at a time. Data for the
// current account replaces what is shown, data for another account is
// dropped, and account-scoped data that arrives before any account is
// current is parked per account until the account list arrives.
//
// Not thread-safe: exactly one thread owns and uses an AppState.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "broker/broker_event.hpp"
#include "types/records.hpp"

namespace quilldesk {

class AppState {
 public:
  std::optional<AccountMetrics> metrics;
  std::vector<Account> accounts;
  std::vector<Position> positions;
  std::vector<Order> orders;
  std::vector<Instrument> instruments;  // unique by symbol
  std::vector<std::string> short_locate_destinations;
  std::vector<ShortLocateRequest> short_locates;  // unique by id
  std::optional<Account> current_account;
  std::unordered_map<std::string, PriceQuote> quotes;  // key == quote.symbol
  std::unordered_map<std::string, AccountMetrics> metrics_cache;
  std::map<std::string, std::map<std::string, std::string>> default_routes;
  std::map<std::string, std::string> user_settings;
  std::unordered_map<std::string, std::vector<Position>> pending_positions;
  std::unordered_map<std::string, std::vector<Order>> pending_orders;

  // Consumes one event and updates the state. Never fails.
  void apply(BrokerEvent event);

  std::optional<std::string> current_account_id() const;
  // True when the id is empty, no account is current, or it is the current id.
  bool is_current_account(std::string_view account_id) const;
  // True when the user settings hold "DEFAULT_ORDER_ROUTE_<current id> STOCK".
  bool has_user_route() const;
};

}  // namespace quilldesk

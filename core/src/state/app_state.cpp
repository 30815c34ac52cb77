#include "state/app_state.hpp"

namespace quilldesk {

void AppState::apply(BrokerEvent) {}

std::optional<std::string> AppState::current_account_id() const {
  if (!current_account) return std::nullopt;
  return current_account->id;
}

bool AppState::is_current_account(std::string_view account_id) const {
  return account_id.empty() || !current_account || current_account->id == account_id;
}

bool AppState::has_user_route() const {
  if (!current_account) return false;
  return user_settings.contains("DEFAULT_ORDER_ROUTE_" + current_account->id + " STOCK");
}

}  // namespace quilldesk

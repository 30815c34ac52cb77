/*
 * Names the account on the screen and decides which orders belong to it, both from
 * app.state.current_account.
 */
#include "shown_account.hpp"

#include "app.hpp"

namespace quilldesk::tui {

std::string shown_account_name(const App& app) {
  const auto& account = app.state.current_account;
  if (!account) return {};
  return account->accountCode.value_or(account->id);
}

bool of_shown_account(const App& app, const Order& order) {
  if (!order.account) return true;
  const auto& account = app.state.current_account;
  // With no current account, an order that names one matches nothing.
  if (!account) return false;
  return *order.account == account->id ||
         (account->accountCode && *order.account == *account->accountCode);
}

}  // namespace quilldesk::tui

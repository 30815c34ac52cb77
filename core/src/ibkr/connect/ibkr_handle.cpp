#include "ibkr/connect/ibkr_handle.hpp"

#include <variant>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "ibkr/connect/fetch.hpp"
#include "ibkr/types/record_mapping.hpp"

namespace quilldesk::ibkr {

namespace {

bool is_cancelled_status(const tws::OrderEvent& event) {
  const auto* status = std::get_if<tws::OrderStatus>(&event);
  return status && (status->status == "Cancelled" || status->status == "ApiCancelled");
}

}  // namespace

IbkrHandle::IbkrHandle(std::shared_ptr<tws::TwsClient> client, std::string account,
                       std::shared_ptr<std::atomic<bool>> shutdown)
    : shutdown_(std::move(shutdown)), client_(std::move(client)), account_(std::move(account)) {}

Result<std::shared_ptr<tws::TwsClient>> IbkrHandle::client() const {
  std::lock_guard lock(client_mutex_);
  if (!client_) return fail(Error::config("IBKR client disconnected"));
  return client_;
}

std::string IbkrHandle::account() const {
  std::shared_lock lock(account_mutex_);
  return account_;
}

QuoteWish IbkrHandle::quote_wish() const {
  std::lock_guard lock(quote_mutex_);
  return quote_wish_;
}

Result<std::string> IbkrHandle::place_order(const OrderRequest& request) {
  tws::OrderRequest order;
  order.action = request.side == "BUY" ? "BUY" : "SELL";
  auto type = order_type_for_placing(request.order_type);
  if (!type)
    return fail(Error::config(fmt::format("Unsupported order type: {}", request.order_type)));
  order.order_type = *type;
  if (*type == "LMT") {
    if (!request.limit_price) return fail(Error::config("Limit price required for LIMIT orders"));
    order.lmt_price = request.limit_price;
  }
  order.total_quantity = request.quantity;
  order.tif = tif_for_placing(request.time_in_force);
  order.account = account();

  auto client = this->client();
  if (!client) return fail(client.error());
  const std::int32_t order_id = (*client)->next_order_id();
  if (auto sent = (*client)->place_order(order_id, tws::stock_contract(request.symbol), order);
      !sent) {
    return fail(
        Error::config(fmt::format("Failed to place order: {}", client_error_text(sent.error()))));
  }
  return fmt::format("Order {} submitted", order_id);
}

Result<std::string> IbkrHandle::cancel_order(std::string_view /*account_id*/,
                                             std::string_view order_id) {
  const auto id = parse_order_id(order_id);
  if (!id) return fail(Error::config(fmt::format("Invalid order ID: {}", order_id)));
  auto client = this->client();
  if (!client) return fail(client.error());
  auto answers = (*client)->cancel_order(*id, "");
  if (!answers) {
    return fail(Error::config(
        fmt::format("Failed to cancel order: {}", client_error_text(answers.error()))));
  }
  while (true) {
    auto event = answers->next(kFetchWait);
    if (!event || is_cancelled_status(*event)) break;
  }
  return fmt::format("Order {} cancelled", *id);
}

Result<std::string> IbkrHandle::close_position(std::string_view /*position_code*/,
                                               std::string_view symbol) {
  return fail(Error::config(fmt::format("Use close_symbol_position for {} instead", symbol)));
}

Result<std::vector<SymbolSuggest>> IbkrHandle::search_symbol(std::string_view text) {
  auto client = this->client();
  if (!client) return fail(client.error());
  auto samples = (*client)->matching_symbols(text);
  if (!samples) {
    return fail(
        Error::config(fmt::format("Symbol search failed: {}", client_error_text(samples.error()))));
  }
  std::vector<SymbolSuggest> suggestions;
  suggestions.reserve(samples->size());
  for (const auto& sample : *samples) suggestions.push_back(suggestion_from_ibkr(sample));
  return suggestions;
}

Result<Instrument> IbkrHandle::get_instrument_info(std::string_view symbol) {
  auto client = this->client();
  if (!client) return fail(client.error());
  auto details = (*client)->contract_details(tws::stock_contract(std::string(symbol)));
  if (!details) {
    return fail(Error::config(
        fmt::format("Contract details failed: {}", client_error_text(details.error()))));
  }
  if (details->empty()) return fail(Error::config(fmt::format("No contract found for {}", symbol)));
  return instrument_from_ibkr(details->front());
}

Result<void> IbkrHandle::switch_account(std::string_view account_id) {
  std::unique_lock lock(account_mutex_);
  account_ = std::string(account_id);
  return {};
}

Result<void> IbkrHandle::subscribe_quotes(std::span<const std::string> symbols) {
  std::lock_guard lock(quote_mutex_);
  quote_wish_.symbol = symbols.empty() ? std::nullopt : std::optional<std::string>(symbols.front());
  ++quote_wish_.generation;
  return {};
}

Result<std::vector<Position>> IbkrHandle::get_positions() {
  auto client = this->client();
  if (!client) return fail(client.error());
  return fetch_positions(**client, account());
}

Result<std::vector<Order>> IbkrHandle::get_orders() {
  auto client = this->client();
  if (!client) return fail(client.error());
  return fetch_open_orders(**client);
}

void IbkrHandle::disconnect() {
  diag_line("[ibkr] disconnect: setting shutdown flag");
  shutdown_->store(true);
  std::shared_ptr<tws::TwsClient> dropped;
  {
    std::lock_guard lock(client_mutex_);
    dropped = std::exchange(client_, nullptr);
  }
  // The last reference closes the connection (and joins the client's reader),
  // so it is released outside the lock.
  if (dropped) {
    dropped.reset();
    diag_line("[ibkr] disconnect: client dropped, subscriptions will unblock");
  } else {
    diag_line("[ibkr] disconnect: client already gone");
  }
}

}  // namespace quilldesk::ibkr

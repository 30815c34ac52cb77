#include "ibkr/connect/ibkr_handle.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <chrono>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "ibkr/connect/fetch.hpp"
#include "ibkr/types/record_mapping.hpp"

namespace quilldesk::ibkr {

namespace {

// The open order TWS knows by `perm_id`, from a snapshot of the open orders.
std::optional<tws::OpenOrder> open_order_with_perm_id(tws::TwsClient& client,
                                                      std::int64_t perm_id) {
  auto snapshot = client.all_open_orders();
  if (!snapshot) return std::nullopt;
  std::optional<tws::OpenOrder> found;
  while (true) {
    auto event = snapshot->next(kFetchWait);
    if (!event || std::holds_alternative<tws::OpenOrderEnd>(*event)) break;
    if (const auto* open = std::get_if<tws::OpenOrder>(&*event);
        open && open->order.perm_id == perm_id) {
      found = *open;
    }
  }
  return found;
}

// What a cancel's text names, read without asking TWS: "{clientId}/{orderId}"
// (an identity before the permId), or one positive number that is a permId
// or an order id, or a signed 32-bit order id ("+42", "-3").
struct CancelTarget {
  std::optional<std::int32_t> client_id;
  std::int64_t number = 0;
  bool signed_id = false;  // written with a sign: an order id, never a permId
};

std::optional<CancelTarget> read_cancel_target(std::string_view text) {
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    const auto client_id = parse_order_id(text.substr(0, slash));
    const auto order_id = parse_order_id(text.substr(slash + 1));
    if (!client_id || !order_id) return std::nullopt;
    return CancelTarget{client_id, *order_id};
  }
  if (const auto order_id = parse_order_id(text)) {
    const bool signed_id = !text.empty() && (text.front() == '+' || text.front() == '-');
    return CancelTarget{std::nullopt, *order_id, signed_id};
  }
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size() || number <= 0) return std::nullopt;
  return CancelTarget{std::nullopt, number};
}

// The TWS order id to cancel or change (`verb`), with the order as TWS
// listed it when it was looked up by its permId. A number is first looked
// up as a permId among the open orders; one that is none of theirs is read
// as an order id only when this session placed an order of that id
// (`placed_here`) or the text carries a sign: a permId the open orders no
// longer list (the order just filled) must never act on whichever order of
// this client has that id. An order of another client is refused: TWS reads
// a cancel's or a placeOrder's id among the sender's own orders, so it
// would act on a different order, or none.
struct OwnOrder {
  std::int32_t order_id = 0;
  std::optional<tws::OpenOrder> listed;
};

Result<OwnOrder> own_order_id(tws::TwsClient& client, std::string_view text,
                              const std::function<bool(std::int32_t)>& placed_here,
                              std::string_view verb) {
  const auto read = read_cancel_target(text);
  if (!read) return fail(Error::config(fmt::format("Invalid order ID: {}", text)));
  const CancelTarget& target = *read;
  const auto owned = [&](std::int32_t client_id, std::int32_t order_id) -> Result<std::int32_t> {
    if (client_id != client.client_id()) {
      return fail(Error::config(fmt::format(
          "Order {} was placed by client {}: only that client can {} it", text, client_id, verb)));
    }
    return order_id;
  };
  if (target.client_id) {
    auto id = owned(*target.client_id, static_cast<std::int32_t>(target.number));
    if (!id) return fail(id.error());
    return OwnOrder{*id, std::nullopt};
  }
  if (target.number > 0) {
    if (auto open = open_order_with_perm_id(client, target.number)) {
      auto id = owned(open->order.client_id, open->order_id);
      if (!id) return fail(id.error());
      return OwnOrder{*id, std::move(open)};
    }
  }
  if (target.number < std::numeric_limits<std::int32_t>::min() ||
      target.number > std::numeric_limits<std::int32_t>::max()) {
    return fail(Error::config(fmt::format("Invalid order ID: {}", text)));
  }
  const auto order_id = static_cast<std::int32_t>(target.number);
  if (!target.signed_id && !placed_here(order_id)) {
    return fail(Error::config(
        fmt::format("Order {} is not among TWS's open orders: nothing to {}", text, verb)));
  }
  return OwnOrder{order_id, std::nullopt};
}

// The TWS order of a request: side, type, limit, quantity, time in force
// and account; refuses what place_order refuses.
Result<tws::OrderRequest> tws_order_for(const OrderRequest& request, std::string account) {
  if (auto checked = check_order_numbers(request); !checked) return fail(checked.error());
  tws::OrderRequest order;
  order.action = action_for_placing(request.side);
  auto type = order_type_for_placing(request.order_type);
  if (!type) {
    return fail(Error::config(
        fmt::format("Unsupported order type: {}", order_type_name(request.order_type))));
  }
  order.order_type = *type;
  if (*type == "LMT") {
    if (!request.limit_price) return fail(Error::config("Limit price required for LIMIT orders"));
    order.lmt_price = request.limit_price;
  }
  order.total_quantity = request.quantity;
  order.tif = tif_for_placing(request.time_in_force);
  order.account = std::move(account);
  return order;
}

bool is_cancelled_status(const tws::OrderEvent& event) {
  const auto* status = std::get_if<tws::OrderStatus>(&event);
  return status && (status->status == "Cancelled" || status->status == "ApiCancelled");
}

}  // namespace

IbkrHandle::IbkrHandle(std::shared_ptr<tws::TwsClient> client, std::string account,
                       std::shared_ptr<std::atomic<bool>> shutdown,
                       std::vector<std::string> managed_accounts,
                       std::shared_ptr<OrderTimes> order_times)
    : shutdown_(std::move(shutdown)),
      order_times_(std::move(order_times)),
      managed_accounts_(std::move(managed_accounts)),
      client_(std::move(client)),
      account_{std::move(account), 0} {}

Result<std::shared_ptr<tws::TwsClient>> IbkrHandle::client() const {
  std::lock_guard lock(client_mutex_);
  if (!client_) return fail(Error::config("IBKR client disconnected"));
  // The copy keeps the client alive for the caller even if disconnect runs meanwhile. The
  // connection can close only once such copies are gone, so stream threads should not hold one
  // while they sleep.
  return client_;
}

std::string IbkrHandle::account() const {
  std::shared_lock lock(account_mutex_);
  return account_.account;
}

AccountChoice IbkrHandle::account_choice() const {
  std::shared_lock lock(account_mutex_);
  return account_;
}

QuoteWish IbkrHandle::quote_wish() const {
  std::lock_guard lock(quote_mutex_);
  return quote_wish_;
}

void IbkrHandle::reopen_quote_line() {
  std::lock_guard lock(quote_mutex_);
  ++quote_wish_.reopen;
}

std::optional<tws::OpenOrder> IbkrHandle::placed_order(std::int32_t order_id) const {
  std::lock_guard lock(placed_mutex_);
  const auto found = placed_.find(order_id);
  if (found == placed_.end()) return std::nullopt;
  return found->second;
}

bool IbkrHandle::change_answered(std::int32_t order_id, const tws::OpenOrder* open) {
  std::lock_guard lock(placed_mutex_);
  const auto change = changing_.find(order_id);
  if (change == changing_.end()) return false;
  const tws::OrderRequest& sent = change->second;
  if (open && !(open->order.total_quantity == sent.total_quantity &&
                open->order.order_type == sent.order_type &&
                open->order.lmt_price == sent.lmt_price && open->order.tif == sent.tif)) {
    return false;  // an answer from before the change
  }
  changing_.erase(change);
  return true;
}

Result<std::string> IbkrHandle::place_order(const OrderRequest& request) {
  auto built = tws_order_for(request, account());
  if (!built) return fail(built.error());
  const tws::OrderRequest& order = *built;

  auto client = this->client();
  if (!client) return fail(client.error());
  const std::int32_t order_id = (*client)->next_order_id();
  tws::OpenOrder placed{.order_id = order_id,
                        .contract = tws::stock_contract(request.symbol),
                        .order = {.action = order.action,
                                  .total_quantity = order.total_quantity,
                                  .order_type = order.order_type,
                                  .lmt_price = order.lmt_price,
                                  .tif = order.tif,
                                  .account = order.account,
                                  .client_id = (*client)->client_id()},
                        .state = {.status = "PendingSubmit"}};
  {
    // Kept before the send: TWS may refuse the order before this returns.
    std::lock_guard lock(placed_mutex_);
    placed_.insert_or_assign(order_id, placed);
  }
  const tws::Contract& contract = placed.contract;
  if (auto sent = (*client)->place_order(order_id, contract, order); !sent) {
    return fail(with_text(
        sent.error(), fmt::format("Failed to place order: {}", client_error_text(sent.error()))));
  }
  const std::int64_t sent_at = order_times_->now();
  Order as_sent = order_as_sent((*client)->client_id(), order_id, contract, order, sent_at);
  order_times_->submitted(*as_sent.orderChainId, sent_at);
  remember_sent(std::move(as_sent));
  return fmt::format("Order {} submitted", order_id);
}

Result<std::string> IbkrHandle::cancel_order(std::string_view /*account_id*/,
                                             std::string_view order_id) {
  if (!read_cancel_target(order_id))
    return fail(Error::config(fmt::format("Invalid order ID: {}", order_id)));
  auto client = this->client();
  if (!client) return fail(client.error());
  const auto own = own_order_id(
      **client, order_id,
      [this](std::int32_t placed) { return placed_order(placed).has_value(); }, "cancel");
  if (!own) return fail(own.error());
  const std::int32_t id = own->order_id;
  auto answers = (*client)->cancel_order(id, "");
  if (!answers) {
    return fail(with_text(answers.error(), fmt::format("Failed to cancel order: {}",
                                                       client_error_text(answers.error()))));
  }
  while (true) {
    auto event = answers->next(kFetchWait);
    if (!event || is_cancelled_status(*event)) break;
    // TWS refuses with an error for the order's id (10147 not found, 10148
    // not cancellable in its state, 161 not in a cancellable state).
    if (const auto* refusal = std::get_if<tws::ErrorMessage>(&*event);
        refusal && !tws::is_informational(refusal->code)) {
      return fail(Error::broker(fmt::format("Cancel {} refused: {}", id, refusal->message)));
    }
  }
  return fmt::format("Order {} cancelled", id);
}

Result<std::string> IbkrHandle::modify_order(std::string_view /*account_id*/,
                                             std::string_view order_id,
                                             const OrderRequest& request) {
  auto built = tws_order_for(request, account());
  if (!built) return fail(built.error());
  auto client = this->client();
  if (!client) return fail(client.error());
  const auto own = own_order_id(
      **client, order_id,
      [this](std::int32_t placed) { return placed_order(placed).has_value(); }, "change");
  if (!own) return fail(own.error());
  // The order's own contract: a modification names the same instrument.
  const std::optional<tws::OpenOrder> placed = placed_order(own->order_id);
  const tws::Contract contract = own->listed ? own->listed->contract
                                 : placed    ? placed->contract
                                             : tws::stock_contract(request.symbol);
  tws::OrderRequest order = std::move(*built);
  if (own->listed) order.account = own->listed->order.account;
  {
    // Before the send: TWS may refuse the change before this returns.
    std::lock_guard lock(placed_mutex_);
    changing_.insert_or_assign(own->order_id, order);
  }
  if (auto sent = (*client)->place_order(own->order_id, contract, order); !sent) {
    (void)change_answered(own->order_id, nullptr);
    return fail(with_text(
        sent.error(), fmt::format("Failed to modify order: {}", client_error_text(sent.error()))));
  }
  return fmt::format("Order {} modified", own->order_id);
}

Result<std::string> IbkrHandle::close_position(std::string_view /*position_code*/,
                                               std::string_view symbol) {
  auto client = this->client();
  if (!client) return fail(client.error());
  // TWS has no close request: the close is the opposite order for the
  // whole position, as TWS holds it now (not as the screen last showed it).
  double held = 0.0;
  for (const Position& position : fetch_positions(**client, account())) {
    if (position.symbol == symbol) held += position.quantity.value_or(0.0);
  }
  if (held == 0.0 || !std::isfinite(held)) {
    return fail(Error::config(fmt::format("No open position in {}", symbol)));
  }
  return place_order(OrderRequest{.symbol = std::string(symbol),
                                  .side = held < 0.0 ? OrderSide::Buy : OrderSide::Sell,
                                  .quantity = std::fabs(held),
                                  .order_type = OrderType::Market,
                                  .time_in_force = TimeInForce::Day});
}

Result<std::vector<SymbolSuggest>> IbkrHandle::search_symbol(std::string_view text) {
  auto client = this->client();
  if (!client) return fail(client.error());
  auto samples = (*client)->matching_symbols(text);
  if (!samples) {
    return fail(with_text(samples.error(), fmt::format("Symbol search failed: {}",
                                                       client_error_text(samples.error()))));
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
    return fail(with_text(details.error(), fmt::format("Contract details failed: {}",
                                                       client_error_text(details.error()))));
  }
  if (details->empty()) return fail(Error::config(fmt::format("No contract found for {}", symbol)));
  return instrument_from_ibkr(details->front());
}

Result<void> IbkrHandle::switch_account(std::string_view account_id) {
  if (!managed_accounts_.empty() &&
      std::ranges::find(managed_accounts_, account_id) == managed_accounts_.end()) {
    return fail(Error::config(fmt::format("Unknown account: {}", account_id)));
  }
  std::unique_lock lock(account_mutex_);
  account_.account = std::string(account_id);
  ++account_.switches;
  return {};
}

Result<void> IbkrHandle::subscribe_quotes(std::span<const std::string> symbols) {
  std::lock_guard lock(quote_mutex_);
  quote_wish_.symbols.clear();
  for (const std::string& symbol : symbols) {
    if (quote_wish_.symbols.size() == kMaxQuoteLines) break;
    if (std::find(quote_wish_.symbols.begin(), quote_wish_.symbols.end(), symbol) ==
        quote_wish_.symbols.end())
      quote_wish_.symbols.push_back(symbol);
  }
  ++quote_wish_.generation;
  return {};
}

Result<std::vector<Position>> IbkrHandle::get_positions() {
  auto client = this->client();
  if (!client) return fail(client.error());
  const auto one_at_a_time = positions_lock();
  // A list cut short by a lost connection would read as flat: it fails.
  return request_positions(**client, account());
}

Result<std::vector<Order>> IbkrHandle::get_orders() {
  auto client = this->client();
  if (!client) return fail(client.error());
  return request_open_orders(**client, order_times_);
}

void IbkrHandle::remember_sent(Order order) {
  std::lock_guard lock(sent_mutex_);
  sent_.push_back(std::move(order));
}

std::vector<Order> IbkrHandle::take_sent_orders() {
  std::lock_guard lock(sent_mutex_);
  return std::exchange(sent_, {});
}

void IbkrHandle::disconnect() {
  diag_line("[ibkr] disconnect: setting shutdown flag");
  // The flag goes up before the client is dropped, because the order thread does not watch the
  // client and ends on this flag.
  shutdown_->store(true);
  std::shared_ptr<tws::TwsClient> dropped;
  {
    std::lock_guard lock(client_mutex_);
    // Exchanging under the lock lets just one caller take the client; a repeated disconnect finds
    // null and only logs.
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

#include "ibkr/connect/connect.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "ibkr/connect/fetch.hpp"
#include "ibkr/connect/ibkr_handle.hpp"
#include "ibkr/types/record_mapping.hpp"

namespace quilldesk::ibkr {

namespace {

// How many client ids a connect tries, from the configured one up, while TWS
// refuses each as in use.
constexpr std::int32_t kClientIdTries = 8;

// The client id `step` places above `base`, wrapping as a 32-bit id does.
std::int32_t client_id_after(std::int32_t base, std::int32_t step) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) +
                                   static_cast<std::uint32_t>(step));
}

}  // namespace

std::string_view connect_failure_hint(std::string_view error_text) {
  struct Hint {
    std::vector<std::string_view> markers;
    std::string_view text;
  };
  static const std::vector<Hint> hints = {
      {{"already in use"},
       " — another connection uses this client_id; close it or set another client_id."},
      {{"fill whole buffer", "connection reset"},
       " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
       "failed). Check that TWS is running and API connections are enabled."},
      {{"Connection refused", "No connection"},
       " — is TWS/Gateway running and accepting API connections?"},
  };
  for (const Hint& hint : hints) {
    for (std::string_view marker : hint.markers) {
      if (error_text.find(marker) != std::string_view::npos) return hint.text;
    }
  }
  return "";
}

Result<BrokerSession> connect(const Config& config, const StreamTimings& timings,
                              const tws::ClientOptions& client_options,
                              std::shared_ptr<OrderTimes> order_times) {
  const std::string address =
      config.broker.gateway_address.value_or(std::string(kDefaultGatewayAddress));
  const std::int32_t base_client_id = config.broker.client_id.value_or(kDefaultClientId);
  // TWS holds a client id only while a connection uses it: a reconnect after
  // the earlier connection has closed takes the same id, and with it the
  // right to cancel that connection's orders (another id gets 10147). Only
  // TWS's refusal (326: a connection still holds the id) moves on to the next.
  std::int32_t client_id = base_client_id;
  Result<std::shared_ptr<tws::TwsClient>> connected = fail(Error::config("not tried"));
  for (std::int32_t step = 0; step < kClientIdTries; ++step) {
    client_id = client_id_after(base_client_id, step);
    diag_line(fmt::format("[ibkr] connecting to {} with client_id={}", address, client_id));
    connected = tws::TwsClient::connect(address, client_id, client_options);
    if (connected || !tws::is_client_id_in_use(connected.error())) break;
  }
  if (!connected) {
    std::string why = client_error_text(connected.error());
    if (why.empty()) why = "no reason given";
    return fail(with_text(connected.error(),
                          fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}",
                                      address, client_id, why, connect_failure_hint(why))));
  }
  std::shared_ptr<tws::TwsClient> client = std::move(*connected);
  diag_line(
      fmt::format("[ibkr] connected successfully (server_version={})", client->server_version()));

  auto managed = client->managed_accounts();
  if (!managed) {
    return fail(with_text(managed.error(), fmt::format("Failed to get managed accounts: {}",
                                                       client_error_text(managed.error()))));
  }
  if (managed->empty()) return fail(Error::broker("No managed accounts returned by TWS"));

  std::string chosen = managed->front();
  if (config.account.id) {
    for (const auto& id : *managed) {
      if (id == *config.account.id) chosen = id;
    }
  }

  std::vector<Account> accounts;
  accounts.reserve(managed->size());
  for (const auto& id : *managed) accounts.push_back(account_from_ibkr(id));
  AppState state;
  state.apply(event::Accounts{std::move(accounts), account_from_ibkr(chosen)});

  if (!config.account.allow_live && state.current_account &&
      state.current_account->paperMoney != true) {
    return fail(Error::live_account_guard(state.current_account->id, false));
  }

  if (auto positions = fetch_positions(*client, chosen); !positions.empty()) {
    state.apply(event::Positions{chosen, std::move(positions)});
  }
  if (!order_times) order_times = std::make_shared<OrderTimes>();
  // The working orders, then the day's filled and cancelled ones, which a
  // reconnect would lose otherwise. Each request that fails leaves the
  // list as the other made it.
  auto orders = fetch_open_orders(*client, order_times);
  for (auto& completed : fetch_completed_orders(*client, order_times))
    orders.push_back(std::move(completed));
  // Filed under its own account, as the order thread does: another
  // account's order never shows among the current account's.
  std::erase_if(orders, [&](const Order& order) { return order.account.value_or(chosen) != chosen; });
  if (!orders.empty()) state.apply(event::Orders{chosen, std::move(orders)});
  if (auto metrics = fetch_account_summary(*client, chosen)) {
    state.apply(event::MetricsUpdate{std::move(*metrics), chosen});
  }

  auto order_updates = client->order_updates();
  if (!order_updates) {
    return fail(Error::config(fmt::format("Failed to start order update stream: {}",
                                          client_error_text(order_updates.error()))));
  }
  auto pnl = client->pnl(chosen, "");
  if (!pnl) {
    return fail(Error::config(
        fmt::format("Failed to start P&L stream: {}", client_error_text(pnl.error()))));
  }

  auto shutdown = std::make_shared<std::atomic<bool>>(false);
  auto handle = std::make_shared<IbkrHandle>(std::move(client), chosen, shutdown, *managed,
                                              std::move(order_times));
  auto streamer = std::make_unique<IbkrStreamer>(std::move(*order_updates), std::move(*pnl), handle,
                                                 std::move(shutdown), timings);
  return BrokerSession{std::move(state), std::move(handle), std::move(streamer)};
}

}  // namespace quilldesk::ibkr

// The broker interface: what the terminal application knows of a broker.
//
// BrokerHandle: request/response operations of a connected broker. Shared by
// reference count between the UI thread and the connector's own threads;
// every implementation guards its mutable parts itself, so every operation
// may be called from several threads at once. Calls block until the broker
// answers. Results carry no broker-specific types.
//
// BrokerStreamer: one-shot; start() consumes it, opens a new event channel,
// starts the background thread(s) that feed it (detached) and returns the
// receiving end. Dropping the receiving end makes every further send fail,
// which ends the stream threads.
//
// BrokerSession: what a successful connect returns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "broker/broker_event.hpp"
#include "state/app_state.hpp"
#include "types/records.hpp"

namespace quilldesk {

// Arguments of place_order, in the order the interface lists them.
struct OrderRequest {
  std::string symbol;
  std::string side;  // "BUY" or "SELL"
  double quantity = 0.0;
  std::string order_type;  // "MARKET", "LIMIT", "STOP_MARKET", "STOP_LIMIT"
  std::optional<double> limit_price;
  std::optional<double> stop_price;
  std::string time_in_force;  // "DAY", "GTC"
  std::optional<std::string> position_effect;
  std::optional<std::string> instrument_id;
};

class BrokerHandle {
 public:
  virtual ~BrokerHandle() = default;

  // 1. The broker's reply text, shown to the trader.
  [[nodiscard]] virtual Result<std::string> place_order(const OrderRequest& request) = 0;
  // 2. order_id: the order's orderChainId or, lacking one, its orderId.
  [[nodiscard]] virtual Result<std::string> cancel_order(std::string_view account_id,
                                                         std::string_view order_id) = 0;
  // 3.
  [[nodiscard]] virtual Result<std::string> close_position(std::string_view position_code,
                                                           std::string_view symbol) = 0;
  // 4.
  [[nodiscard]] virtual Result<std::vector<SymbolSuggest>> search_symbol(std::string_view text) = 0;
  // 5.
  [[nodiscard]] virtual Result<Instrument> get_instrument_info(std::string_view symbol) = 0;
  // 6.
  [[nodiscard]] virtual Result<void> switch_account(std::string_view account_id) = 0;
  // 7. Default: success, nothing done.
  [[nodiscard]] virtual Result<void> subscribe_quotes(std::span<const std::string> symbols);
  // 8. Default: success with an empty list.
  [[nodiscard]] virtual Result<std::vector<Position>> get_positions();
  // 9. Default: success with an empty list.
  [[nodiscard]] virtual Result<std::vector<Order>> get_orders();
  // 10. "dxtrade" or "ibkr".
  virtual std::string_view broker_name() const = 0;
  // 11. from/to in epoch ms. Default: success, nothing done.
  [[nodiscard]] virtual Result<void> request_order_history(std::int64_t from_ms,
                                                           std::int64_t to_ms);
  // 12-14. Default: Http "Short locate not supported".
  [[nodiscard]] virtual Result<void> request_short_locate(std::string_view symbol,
                                                          std::int64_t quantity);
  [[nodiscard]] virtual Result<void> accept_short_locate(std::string_view request_id);
  [[nodiscard]] virtual Result<void> decline_short_locate(std::string_view request_id);
  // 15. Default: does nothing.
  virtual void disconnect();
};

class BrokerStreamer {
 public:
  virtual ~BrokerStreamer() = default;
  // Consumes the streamer: call at most once, as std::move(*streamer).start().
  [[nodiscard]] virtual Result<EventReceiver> start() && = 0;
};

struct BrokerSession {
  AppState state;  // loaded during connect
  std::shared_ptr<BrokerHandle> handle;
  std::unique_ptr<BrokerStreamer> streamer;  // not yet started
};

}  // namespace quilldesk

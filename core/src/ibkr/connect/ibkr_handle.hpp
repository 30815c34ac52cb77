// IbkrHandle: the IBKR BrokerHandle.
//
// Holds the TWS API client (behind a mutex, only to copy or take the
// reference), the current account id (behind a reader-writer lock) and the
// shutdown flag shared with the stream threads. Every operation runs on the
// caller's thread and blocks on its TWS round trip; failures are Config
// errors with the connector's texts. disconnect is final: it sets the
// shutdown flag and drops the handle's client, after which every operation
// that needs the client fails with "IBKR client disconnected".
//
// Sent orders: every successful place_order keeps the order as it went out
// (order_as_sent) until take_sent_orders hands it to the journal.
//
// Closing: close_position asks TWS for the current account's positions and
// places a DAY MARKET order on the opposite side for the symbol's whole
// quantity, through place_order (so with every refusal it has); "No open
// position in {}" when TWS holds none. The position code is not used.
//
// Quotes: subscribe_quotes records the symbol whose quotes are wanted (the
// first of the list; an empty list stops quotes). The streamer's quote
// thread keeps one market-data line open for that symbol and cancels the
// previous one when the symbol changes, so at most one line is open.
//
// Thread-safe: shared by the UI thread and the stream threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broker/broker.hpp"
#include "ibkr/connect/order_tracker.hpp"
#include "tws/tws_client.hpp"

namespace quilldesk::ibkr {

// The symbol the quote thread should stream, with a counter that changes on
// every subscribe_quotes so the thread notices a repeated request too.
struct QuoteWish {
  std::optional<std::string> symbol;
  std::uint64_t generation = 0;
};

class IbkrHandle final : public BrokerHandle {
 public:
  IbkrHandle(std::shared_ptr<tws::TwsClient> client, std::string account,
             std::shared_ptr<std::atomic<bool>> shutdown,
             std::shared_ptr<OrderTimes> order_times = std::make_shared<OrderTimes>());

  Result<std::string> place_order(const OrderRequest& request) override;
  Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override;
  Result<std::string> close_position(std::string_view position_code,
                                     std::string_view symbol) override;
  Result<std::vector<SymbolSuggest>> search_symbol(std::string_view text) override;
  Result<Instrument> get_instrument_info(std::string_view symbol) override;
  Result<void> switch_account(std::string_view account_id) override;
  Result<void> subscribe_quotes(std::span<const std::string> symbols) override;
  Result<std::vector<Position>> get_positions() override;
  Result<std::vector<Order>> get_orders() override;
  std::vector<Order> take_sent_orders() override;
  std::string_view broker_name() const override { return "ibkr"; }
  void disconnect() override;

  // A new reference to the client; "IBKR client disconnected" after disconnect.
  [[nodiscard]] Result<std::shared_ptr<tws::TwsClient>> client() const;
  std::string account() const;
  QuoteWish quote_wish() const;
  const std::shared_ptr<std::atomic<bool>>& shutdown_flag() const { return shutdown_; }
  // The session's order times, shared with the order thread's tracker.
  const std::shared_ptr<OrderTimes>& order_times() const { return order_times_; }

 private:
  std::shared_ptr<std::atomic<bool>> shutdown_;
  const std::shared_ptr<OrderTimes> order_times_;  // thread-safe itself
  mutable std::mutex client_mutex_;
  std::shared_ptr<tws::TwsClient> client_;  // guarded by client_mutex_
  mutable std::shared_mutex account_mutex_;
  std::string account_;  // guarded by account_mutex_
  mutable std::mutex quote_mutex_;
  QuoteWish quote_wish_;  // guarded by quote_mutex_
  std::mutex sent_mutex_;
  std::vector<Order> sent_;  // guarded by sent_mutex_: placed, not yet taken

  void remember_sent(Order order);
};

}  // namespace quilldesk::ibkr

// IbkrHandle: the IBKR BrokerHandle.
//
// Holds the TWS API client (behind a mutex, only to copy or take the
// reference), the current account id with a switch counter (behind a
// reader-writer lock), the orders this session placed, and the shutdown
// flag shared with the stream threads. Every operation runs on the caller's
// thread and blocks on its TWS round trip. disconnect is final: it sets the
// shutdown flag and drops the handle's client, after which every operation
// that needs the client fails with "IBKR client disconnected".
//
// Sent orders: every successful place_order keeps the order as it went out
// (order_as_sent) until take_sent_orders hands it to the journal.
//
// Changing: modify_order sends a placeOrder with the working order's own id
// (looked up as cancel_order does, this client's orders only), its contract
// and account, and the request's quantity, type, limit price and time in
// force; TWS answers with the changed order on the stream. Until TWS
// answers, the order id is marked as changing (change_answered), so that
// the order thread reads an error for it as the change refused, not as the
// order rejected: TWS keeps the order working as it was.
//
// Closing: close_position asks TWS for the current account's positions and
// places a DAY MARKET order on the opposite side for the symbol's whole
// quantity, through place_order (so with every refusal it has); "No open
// position in {}" when TWS holds none. The position code is not used.
//
// Account switch: switch_account records the new id and raises the switch
// counter, which the stream's position thread watches: it sends the switch
// with the new account's snapshot, and the PnL thread moves its subscription.
//
// Quotes: subscribe_quotes records the symbols whose quotes are wanted, in
// the caller's order (the first is the active symbol's), at most
// kMaxQuoteLines of them, repeats dropped; an empty list stops quotes. The
// streamer's quote thread keeps one market-data line open per symbol, keeps
// a symbol's line while it stays in the list and cancels the others;
// reopen_quote_line asks it to request every line again (TWS lost its data).
//
// Positions: one positions request at a time. TWS answers every request
// with the whole list and one end marker that every open request shares, so
// a second request sent while a first is answered would take the first
// one's end for its own and miss positions. positions_lock() serialises them.
//
// Thread-safe: shared by the UI thread and the stream threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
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

// TWS allows a login a hundred market-data lines at a time (more with
// quote booster packs), shared with TWS's own windows and any other API
// client: the session opens at most half of them.
inline constexpr std::size_t kMaxQuoteLines = 50;

// The symbols the quote thread should stream, with a counter that changes on
// every subscribe_quotes so the thread notices a repeated request too, and
// one that changes when the lines must be requested again.
struct QuoteWish {
  std::vector<std::string> symbols;
  std::uint64_t generation = 0;
  std::uint64_t reopen = 0;
};

// The account orders go to, and how many switches led to it.
struct AccountChoice {
  std::string account;
  std::uint64_t switches = 0;
};

class IbkrHandle final : public BrokerHandle {
 public:
  IbkrHandle(std::shared_ptr<tws::TwsClient> client, std::string account,
             std::shared_ptr<std::atomic<bool>> shutdown,
             std::vector<std::string> managed_accounts = {},
             std::shared_ptr<OrderTimes> order_times = std::make_shared<OrderTimes>());

  Result<std::string> place_order(const OrderRequest& request) override;
  Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override;
  Result<std::string> close_position(std::string_view position_code,
                                     std::string_view symbol) override;
  bool modifies_orders() const override { return true; }
  Result<std::string> modify_order(std::string_view account_id, std::string_view order_id,
                                   const OrderRequest& request) override;
  Result<std::vector<SymbolSuggest>> search_symbol(std::string_view text) override;
  Result<Instrument> get_instrument_info(std::string_view symbol) override;
  Result<void> switch_account(std::string_view account_id) override;
  Result<void> subscribe_quotes(std::span<const std::string> symbols) override;
  Result<std::vector<Position>> get_positions() override;
  Result<std::vector<Order>> get_orders() override;
  std::vector<Order> take_sent_orders() override;
  std::optional<std::string> order_account() const override { return account(); }
  std::string_view broker_name() const override { return "ibkr"; }
  void disconnect() override;

  // A new reference to the client; "IBKR client disconnected" after disconnect.
  [[nodiscard]] Result<std::shared_ptr<tws::TwsClient>> client() const;
  std::string account() const;
  AccountChoice account_choice() const;
  QuoteWish quote_wish() const;
  void reopen_quote_line();
  // Held for the whole of one positions request, from sending it to its end.
  [[nodiscard]] std::unique_lock<std::mutex> positions_lock() const {
    return std::unique_lock(positions_mutex_);
  }
  // The order as this session placed it, for an answer about it (a
  // rejection) that TWS sends before, or instead of, the order itself.
  std::optional<tws::OpenOrder> placed_order(std::int32_t order_id) const;
  // Whether a modify_order of `order_id` waits for TWS's answer; the order
  // thread calls it for each answer about the order: an error (`open`
  // null) or an open order at the changed values ends the wait.
  bool change_answered(std::int32_t order_id, const tws::OpenOrder* open);
  const std::shared_ptr<std::atomic<bool>>& shutdown_flag() const { return shutdown_; }
  // The session's order times, shared with the order thread's tracker.
  const std::shared_ptr<OrderTimes>& order_times() const { return order_times_; }

 private:
  // Constant after construction.
  std::shared_ptr<std::atomic<bool>> shutdown_;
  const std::shared_ptr<OrderTimes> order_times_;  // thread-safe itself
  const std::vector<std::string> managed_accounts_;  // empty: any account is accepted

  mutable std::mutex client_mutex_;
  std::shared_ptr<tws::TwsClient> client_;  // guarded by client_mutex_

  mutable std::shared_mutex account_mutex_;
  AccountChoice account_;  // guarded by account_mutex_

  mutable std::mutex quote_mutex_;
  QuoteWish quote_wish_;  // guarded by quote_mutex_

  mutable std::mutex positions_mutex_;  // one positions request at a time

  mutable std::mutex placed_mutex_;
  std::map<std::int32_t, tws::OpenOrder> placed_;  // guarded by placed_mutex_
  // Guarded by placed_mutex_: the changes sent and not answered, as sent.
  std::map<std::int32_t, tws::OrderRequest> changing_;

  std::mutex sent_mutex_;
  std::vector<Order> sent_;  // guarded by sent_mutex_: placed, not yet taken

  void remember_sent(Order order);
};

}  // namespace quilldesk::ibkr

// TwsClient: one TWS API session with TWS or IB Gateway.
//
// connect opens the socket, advertises server versions 176..178, reads the
// server version, sends startApi with the client id and returns once TWS has
// sent both the managed accounts and the next valid order id. One reader
// thread per client then cuts frames, decodes them and routes each message:
// answers carrying a request id (or, for cancels, an order id) go to that
// request's Subscription; open orders, order statuses and order notices go
// to every order-update stream (and to a running open-orders snapshot);
// everything else is dropped. When the connection ends (peer closed, read
// error, broken framing, destruction of the client) every subscription and
// every waiting call ends with the error.
//
// Request ids and order ids come from one counter seeded by nextValidId, so
// an error's id names exactly one request or order. Outgoing messages are
// paced to at most ClientOptions::max_messages_per_second.
//
// Failures are Config errors whose text is the client's own description
// ("connect to 127.0.0.1:4002 failed: Connection refused", "TWS error 200:
// No security definition has been found for the request", ...).
//
// Thread-safe: any thread may call any operation. Shared by reference count;
// the connection closes when the last reference is dropped (the destructor
// joins the reader thread, so do not drop the last reference from inside a
// subscription's consumer that the destructor would wait for).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/wire_tap.hpp"
#include "tws/byte_stream.hpp"
#include "tws/messages.hpp"
#include "tws/subscription.hpp"

namespace quilldesk::tws {

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{5000};    // TCP connect, per address
  std::chrono::milliseconds handshake_timeout{5000};  // until the server version arrives
  std::chrono::milliseconds ready_timeout{10000};     // until managed accounts and next id arrived
  std::chrono::milliseconds request_timeout{
      30000};  // one-shot requests (accounts, search, details)
  std::size_t max_messages_per_second = 50;
  // Added to the one-second pacing window. TWS counts messages as it reads
  // them; a message delayed on the way lands in the same second as one sent
  // a full second after it, so an exact window is cut off now and then.
  std::chrono::milliseconds pacing_margin{100};
  // Every frame's payload TWS sends, on the reader thread (source "tws").
  WireTap frame_tap;
};

namespace detail {
class Session;
}

// True when `error` is TWS's refusal of the client id (326: another
// connection still holds it), as connect and connect_over report it.
bool is_client_id_in_use(const Error& error);

class TwsClient {
 public:
  // Connects to "host:port".
  [[nodiscard]] static Result<std::shared_ptr<TwsClient>> connect(std::string_view address,
                                                                  std::int32_t client_id,
                                                                  ClientOptions options = {});
  // Runs the session over an already connected stream.
  [[nodiscard]] static Result<std::shared_ptr<TwsClient>> connect_over(
      std::unique_ptr<ByteStream> stream, std::int32_t client_id, ClientOptions options = {});
  ~TwsClient();
  TwsClient(const TwsClient&) = delete;
  TwsClient& operator=(const TwsClient&) = delete;

  int server_version() const;
  const std::string& connection_time() const;
  std::int32_t client_id() const;
  // False once the connection has ended.
  bool connected() const;

  // reqManagedAccts: the account codes of this login, in TWS's order.
  [[nodiscard]] Result<std::vector<std::string>> managed_accounts();
  // reqIds: asks TWS for the next valid id (the counter is raised to it).
  [[nodiscard]] Result<std::int32_t> request_next_valid_id();
  // Takes the next id of the counter for a new order.
  std::int32_t next_order_id();

  // reqPositions: every position of every account, PositionEnd, then
  // changes. Cancelling sends cancelPositions when no other positions
  // subscription is open.
  [[nodiscard]] Result<Subscription<PositionEvent>> positions();
  // reqAllOpenOrders: OpenOrder / OrderStatus / notices, then OpenOrderEnd,
  // after which the subscription ends.
  [[nodiscard]] Result<Subscription<OrderEvent>> all_open_orders();
  // reqExecutions with an empty filter: the day's Execution messages with
  // the CommissionReports that come meanwhile, then ExecutionsEnd, after
  // which the subscription ends. An error for the request ends it.
  [[nodiscard]] Result<Subscription<ExecutionEvent>> executions();
  // reqCompletedOrders (orders entered in TWS included): the day's orders in
  // a final state, then CompletedOrdersEnd, after which the subscription
  // ends. TWS's answer names no request, so one may be in flight at a time:
  // a second call meanwhile fails.
  [[nodiscard]] Result<Subscription<CompletedOrderEvent>> completed_orders();
  // reqAccountSummary: entries, AccountSummaryEnd, then updates until cancelled.
  [[nodiscard]] Result<Subscription<AccountSummaryEvent>> account_summary(std::string_view group,
                                                                          std::string_view tags);
  // The shared stream of unsolicited order traffic: every open order and
  // order status, and errMsg notices not bound to an open request.
  [[nodiscard]] Result<Subscription<OrderEvent>> order_updates();
  // reqPnL for one account, until cancelled (cancelPnL).
  [[nodiscard]] Result<Subscription<PnlMessage>> pnl(std::string_view account,
                                                     std::string_view model_code);

  // placeOrder; no answer of its own (see order_updates). The order id
  // should come from next_order_id.
  [[nodiscard]] Result<void> place_order(std::int32_t order_id, const Contract& contract,
                                         const OrderRequest& order);
  // cancelOrder; the subscription receives the order's statuses, open orders
  // and errMsg notices (202 confirms); errors 10147 / 10148 end it.
  [[nodiscard]] Result<Subscription<OrderEvent>> cancel_order(std::int32_t order_id,
                                                              std::string_view manual_cancel_time);
  // reqMatchingSymbols: up to 16 entries.
  [[nodiscard]] Result<std::vector<SymbolSample>> matching_symbols(std::string_view pattern);
  // reqContractDetails: every matching contract; empty for an unknown one.
  [[nodiscard]] Result<std::vector<ContractDetails>> contract_details(const Contract& contract);

  // reqMarketDataType: applies to the market-data requests sent after it.
  [[nodiscard]] Result<void> request_market_data_type(MarketDataType type);
  // reqMktData, streaming: the quote line after each tick that changed it.
  // Cancelling sends cancelMktData.
  [[nodiscard]] Result<Subscription<StockQuote>> market_data(const Contract& contract);

 private:
  explicit TwsClient(std::shared_ptr<detail::Session> session);

  std::shared_ptr<detail::Session> session_;
  std::thread reader_;
};

}  // namespace quilldesk::tws

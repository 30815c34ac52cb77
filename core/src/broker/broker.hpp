// The broker interface: what the terminal application knows of a broker.
//
// BrokerHandle: request/response operations of a connected broker. Shared by
// reference count between the UI thread and the connector's own threads;
// every implementation guards its mutable parts itself, so any thread may
// call any operation, several at once. Each call blocks its caller until the
// broker has answered (the terminal makes them all on its event-loop thread
// and waits); each operation below says how long that can be. Results carry
// no broker-specific types, and a failure is the connector's Error, shown
// to the trader with its display text: DXtrade fails with Http (no answer,
// or a status >= 400 as "HTTP {} from {}: {}"), Io (a body that could not
// be read) or Json (an answer that does not parse), IBKR with Network (the
// socket failed), Broker (TWS refused or ended the session, in its words)
// or Config (the connector's own checks), each with the connector's text
// around the TWS client's description. What
// a request changes at the broker (a new order, a fill, another account)
// comes back later as BrokerEvents through the stream, never in the result.
//
// BrokerStreamer: one-shot; start() consumes it, opens a new event channel,
// starts the background thread(s) that feed it (detached) and returns the
// receiving end. Dropping the receiving end makes every further send fail,
// which ends the stream threads.
//
// BrokerSession: what a successful connect returns (dxtrade::connect,
// ibkr::connect, each run on the connect thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "broker/order_terms.hpp"
#include "events/broker_event.hpp"
#include "state/app_state.hpp"
#include "types/records.hpp"

namespace quilldesk {

// Arguments of place_order, in the order the interface lists them.
struct OrderRequest {
  std::string symbol;
  OrderSide side = OrderSide::Buy;
  double quantity = 0.0;
  OrderType order_type = OrderType::Market;
  std::optional<double> limit_price;
  std::optional<double> stop_price;
  TimeInForce time_in_force = TimeInForce::Day;
  std::optional<std::string> position_effect;
  std::optional<std::string> instrument_id;
};

// The refusal of every place_order, before anything is sent: the quantity,
// and each price the order type uses (the limit price of LIMIT and
// STOP_LIMIT, the stop price of STOP_MARKET and STOP_LIMIT), must be a
// finite number above 0. A NaN or infinite price has no meaning a broker
// would read as intended (a NaN limit once went out as 0, a SELL that fills
// at any price). Fails with Config "Order refused: {what} {value} is not a
// positive number" (what: "quantity", "limit price", "stop price").
[[nodiscard]] Result<void> check_order_numbers(const OrderRequest& request);

class BrokerHandle {
 public:
  virtual ~BrokerHandle() = default;

  // Sends one new order for the current account. Returns the broker's reply
  // text, shown to the trader (DXtrade: the answer body of the order
  // request; IBKR: "Order <id> submitted"); the order's states follow as
  // Orders events. Fails when the broker cannot be reached or refuses the
  // request; both refuse, before sending anything, what check_order_numbers
  // refuses; IBKR also refuses, before sending anything, an order type other
  // than MARKET and LIMIT ("Unsupported order type: {}") and a LIMIT order
  // without a limit price. Any thread. Blocks: DXtrade for two HTTP round
  // trips (a pre-check whose failure is only logged, then the order); IBKR
  // until the request is written to TWS (paced to 50 messages a second),
  // not for TWS's answer.
  [[nodiscard]] virtual Result<std::string> place_order(const OrderRequest& request) = 0;
  // Asks the broker to cancel one working order. `order_id` is the order's
  // orderChainId or, lacking one, its orderId; `account_id` is the account
  // it belongs to (IBKR ignores it). Returns the broker's reply text (IBKR:
  // "Order <id> cancelled"). Fails as place_order does. IBKR takes the
  // order's identity (its permId, looked up among TWS's open orders with
  // one round trip, or "{clientId}/{orderId}") or a plain 32-bit order id;
  // it fails with "Invalid order ID: {}" for anything else, with "Order {}
  // was placed by client {}: only that client can cancel it" for another
  // client's order, and with a BrokerError "Cancel {id} refused: {reason}"
  // when TWS refuses the cancel (10147, 10148, 161). Any
  // thread. Blocks: DXtrade for one HTTP round trip; IBKR until TWS reports
  // the order cancelled or the cancel request ends (at most 30 s without an
  // answer).
  [[nodiscard]] virtual Result<std::string> cancel_order(std::string_view account_id,
                                                         std::string_view order_id) = 0;
  // Closes the whole position `position_code` in `symbol` (there is no
  // quantity). Returns the broker's reply text. DXtrade: one HTTP round trip
  // for the current account, failing as place_order does. IBKR has no such
  // request: it reads the account's positions from TWS (at most 30 s) and
  // places a DAY MARKET order on the opposite side for the symbol's whole
  // quantity through place_order ("Order <id> submitted"), failing as
  // place_order does or with "No open position in {}" (the symbol). Any
  // thread.
  [[nodiscard]] virtual Result<std::string> close_position(std::string_view position_code,
                                                           std::string_view symbol) = 0;
  // Whether modify_order changes a working order where it stands (IBKR).
  // A broker without it (DXtrade) changes an order by cancelling it and,
  // once the cancel shows on the stream, placing the new one: the terminal
  // does that itself (order_changes.hpp). Constant; any thread.
  virtual bool modifies_orders() const { return false; }
  // Changes the working order `order_id` (as for cancel_order) to the
  // values of `request`, keeping its identity: on IBKR a placeOrder with
  // the order's own id, as the TWS API defines a modification. The symbol
  // and side stay the order's; the quantity, limit price, order type and
  // time in force are the request's. Returns the broker's reply text (IBKR:
  // "Order <id> modified"); the changed order comes back as Orders events.
  // Refuses, before sending anything, what place_order refuses, and an
  // order it cannot name as cancel_order does (another client's order
  // included). Any thread. Blocks: IBKR for one open-orders round trip
  // when it names the order by its permId, then until the request is
  // written. Default: fails with Config "This broker cannot change an
  // order in place".
  [[nodiscard]] virtual Result<std::string> modify_order(std::string_view account_id,
                                                         std::string_view order_id,
                                                         const OrderRequest& request);
  // The symbols the broker suggests for the search text (IBKR: at most 16).
  // Fails when the broker cannot be asked or its answer cannot be read (IBKR:
  // "Symbol search failed: {}"). Any thread. Blocks for one round trip (at
  // most the HTTP agent's or the TWS client's 30-s limit).
  [[nodiscard]] virtual Result<std::vector<SymbolSuggest>> search_symbol(std::string_view text) = 0;
  // The instrument record of `symbol`. Fails like search_symbol (IBKR:
  // "Contract details failed: {}", or "No contract found for {}" when TWS
  // knows no such stock). Any thread. Blocks for one round trip.
  [[nodiscard]] virtual Result<Instrument> get_instrument_info(std::string_view symbol) = 0;
  // Makes `account_id` the account that later orders, closes and locates go
  // to; the new account's data then arrives as events. DXtrade: one HTTP
  // round trip that fails only when no answer came (an error status is
  // logged and counts as done: the stream's AccountSwitched is what confirms
  // a switch). IBKR: records the id and wakes the stream, which sends
  // AccountSwitched with the new account's positions, then its open orders
  // and metrics, and moves the PnL subscription; fails at once with
  // "Unknown account: {}" for an account TWS does not manage, and does not
  // block on the network. Any thread.
  [[nodiscard]] virtual Result<void> switch_account(std::string_view account_id) = 0;
  // Asks for quotes of `symbols`, which arrive as PriceUpdate events; the
  // terminal passes the active symbol alone. DXtrade adds the symbols to the
  // stream's subscriptions with two HTTP round trips and never fails (a
  // refused request is only logged). IBKR streams the first symbol only (an
  // empty list stops quotes): it hands the symbol to its quote thread and
  // returns at once. Any thread. Default: success, nothing done.
  [[nodiscard]] virtual Result<void> subscribe_quotes(std::span<const std::string> symbols);
  // The current account's positions, fetched now (the terminal's refresh).
  // IBKR waits for TWS's list (at most 30 s; one positions request at a
  // time) and fails with "IBKR client disconnected", or with the client's
  // error when the request cannot be made or its answer is cut short (a
  // list cut short would read as positions closed). Any thread.
  // Default (DXtrade, whose positions come only from the stream): success
  // with an empty list, at once.
  [[nodiscard]] virtual Result<std::vector<Position>> get_positions();
  // The open orders, fetched now (the terminal's refresh). IBKR waits for
  // TWS's open-orders snapshot, as get_positions does, and fails the same
  // way. Any thread. Default (DXtrade, whose orders come only from the
  // stream): success with an empty list, at once.
  [[nodiscard]] virtual Result<std::vector<Order>> get_orders();
  // The account the next order goes to, when the handle keeps it apart from
  // the state (IBKR); the terminal refuses to send while it differs from
  // the account on the screen. Any thread; never blocks. Default: nothing
  // (DXtrade, whose server keeps the account).
  virtual std::optional<std::string> order_account() const;
  // "dxtrade" or "ibkr": which connector this is. Constant; any thread; never
  // blocks.
  virtual std::string_view broker_name() const = 0;
  // Asks the broker to send the orders of [from_ms, to_ms] (epoch ms), which
  // arrive as Orders events. DXtrade: one HTTP round trip that never fails (a
  // refused request is only logged). Any thread. Default (IBKR): success,
  // nothing done.
  [[nodiscard]] virtual Result<void> request_order_history(std::int64_t from_ms,
                                                           std::int64_t to_ms);
  // Short locates for the current account (DXtrade): request a locate of
  // `quantity` shares of `symbol`, then accept or decline the quote the
  // broker made for request `request_id`. The broker's answers arrive as
  // ShortLocateUpdate events; the results only say whether the request was
  // taken. DXtrade fails with Http ("Short locate issue failed: {}", "Short
  // locate accept failed: {}", "Short locate decline failed: {}"). Any
  // thread; one HTTP round trip each. Default (IBKR): fails at once with
  // Http "Short locate not supported".
  [[nodiscard]] virtual Result<void> request_short_locate(std::string_view symbol,
                                                          std::int64_t quantity);
  [[nodiscard]] virtual Result<void> accept_short_locate(std::string_view request_id);
  [[nodiscard]] virtual Result<void> decline_short_locate(std::string_view request_id);
  // The orders this handle has sent since the last call, each as it went out
  // (before the broker has answered), for the journal: an order whose
  // connection drops right after it was sent is still on record. IBKR: one
  // per successful place_order, with status PENDING, its submission time
  // and the identity "{clientId}/{orderId}" (TWS assigns the permId later).
  // Any thread; never blocks. Default (DXtrade, whose answer is the order):
  // none.
  [[nodiscard]] virtual std::vector<Order> take_sent_orders();
  // Ends the session at the broker; never fails. IBKR: final; sets the
  // shutdown flag its stream threads watch and drops its TWS client; once
  // the last reference is gone the connection closes (joining the client's
  // reader thread), and every operation that needs TWS fails with "IBKR
  // client disconnected". Any thread; the terminal calls it on disconnect
  // and on quit. Blocks only while the TWS reader thread ends. Default
  // (DXtrade): does nothing; its stream ends when the receiver is dropped.
  virtual void disconnect();
};

class BrokerStreamer {
 public:
  virtual ~BrokerStreamer() = default;
  // Consumes the streamer: call at most once, as std::move(*streamer).start().
  // Returns the receiving end of the new event channel at once, without
  // waiting for data; the threads run until their source ends or a send
  // fails, and the channel then reports Disconnected. Fails with the Error
  // that kept the stream from starting (the caller then drops the session).
  // Called by the thread that receives the events (the terminal's event
  // loop, when it installs a session).
  [[nodiscard]] virtual Result<EventReceiver> start() && = 0;
};

struct BrokerSession {
  AppState state;  // loaded during connect
  std::shared_ptr<BrokerHandle> handle;
  std::unique_ptr<BrokerStreamer> streamer;  // not yet started
};

}  // namespace quilldesk

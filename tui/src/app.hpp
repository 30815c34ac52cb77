// App: everything the terminal application keeps between loop passes, and
// the session lifecycle around it (connect on a thread of its own, session
// installation, event draining, disconnect).
//
// One pass of the loop (run_tui.hpp) calls, in order: collect_connect_result,
// apply_pending_events, clamp_selections and follow_active_symbol (all
// bundled in update_before_draw), then draws and dispatches one key. The
// session's order list is merged into session_orders where it changes: on
// installing a session, after each event that can change it, and after a
// refresh.
//
// App belongs to the event-loop thread alone. Other threads reach it only
// through the channels it holds (connect result, broker events, journal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "broker/broker.hpp"
#include "config/config.hpp"
#include "config/credentials.hpp"
#include "config_editor.hpp"
#include "order_entry.hpp"
#include "order_logger.hpp"
#include "state/app_state.hpp"
#include "term/key_event.hpp"
#include "term/table.hpp"

namespace quilldesk::tui {

enum class InputMode { Normal, OrderForm, AccountPicker, ConfigForm };

// Runs a connector for the configured broker; called on the connect thread.
using Connector = std::function<Result<BrokerSession>(const Config&)>;
using ConnectResult = Result<BrokerSession>;

inline constexpr std::string_view kStreamEndedStatus =
    "Stream ended — press d to disconnect, then c to reconnect";

struct App {
  term::TableState positions_table;
  term::TableState orders_table;  // indexes sorted_order_view(session_orders)
  AppState state;
  std::optional<EventReceiver> event_rx;               // while a stream runs
  std::optional<Receiver<ConnectResult>> connect_rx;   // while a connect runs
  std::optional<OrderLogger> order_logger;             // after a connect
  Config config;
  std::string broker_name;  // empty when disconnected
  OrderEntry order_entry;
  std::string status;
  ConfigEditor config_editor;
  std::optional<std::string> active_symbol;
  std::map<std::string, Order> session_orders;  // key: orderChainId, else orderId
  // Symbols whose latest quote is delayed market data: shown, but never used
  // by a hotkey to price an order. Kept beside state.quotes, from the
  // PriceUpdate events.
  std::set<std::string> delayed_quotes;
  std::uint64_t refresh_ms = 100;
  std::shared_ptr<BrokerHandle> handle;  // present = connected
  std::size_t account_picker_index = 0;
  bool connecting = false;
  bool orders_focused = false;
  InputMode mode = InputMode::Normal;
  // Every sender of event_rx is gone: the session's data is stale.
  bool stream_ended = false;

  // Constant after construction: how to connect and where the login lives.
  Connector connector;
  std::shared_ptr<CredentialStore> credentials;

  // Merges every order of state.orders into session_orders (orders without
  // a key are skipped), each without its raw `instruments` block.
  void sync_session_orders();
};

// The initial App over a loaded configuration.
App make_app(Config config, Connector connector, std::shared_ptr<CredentialStore> credentials);

// Connects to the broker config.broker.broker_type names, with the login
// kept in `credentials`.
Connector broker_connector(std::shared_ptr<CredentialStore> credentials);

// "dxTrade" or "IBKR".
std::string_view configured_broker_label(const Config& config);

bool is_connected(const App& app);

// The connect key: refuses while connected or connecting, otherwise starts
// the connect thread with a copy of the configuration.
void start_connect(App& app);

// Ends the session from any state. Returns the journal that was told to
// stop, so that a quitting caller can wait for it to finish its queue.
std::optional<OrderLogger> do_disconnect(App& app);

// Installs a finished connect attempt, if any (non-blocking), merging the
// snapshot's orders into session_orders.
void collect_connect_result(App& app);

// Applies every queued broker event in arrival order, handing order lists to
// the journal first and merging state.orders into session_orders after each
// event that can change it (orders, accounts, rejection notices). Notices
// when the stream has ended.
void apply_pending_events(App& app);

// Keeps both table selections and the picker index inside their lists.
void clamp_selections(App& app);

// Makes the selected row's symbol the active symbol, subscribing its quotes.
void follow_active_symbol(App& app);

// Steps 1 to 4 of a loop pass.
void update_before_draw(App& app);

// Keys of the account picker popup.
void account_picker_key(App& app, const term::KeyEvent& key);

}  // namespace quilldesk::tui

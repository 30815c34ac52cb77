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

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/channel.hpp"
#include "base/wire_tap.hpp"
#include "broker/broker.hpp"
#include "config/config.hpp"
#include "config/credentials.hpp"
#include "config_editor.hpp"
#include "confirm_prompt.hpp"
#include "login_prompt.hpp"
#include "order_changes.hpp"
#include "order_entry.hpp"
#include "order_logger.hpp"
#include "price_history.hpp"
#include "reconnect_policy.hpp"
#include "recording/recorder.hpp"
#include "row_selection.hpp"
#include "state/app_state.hpp"
#include "term/key_event.hpp"
#include "term/table.hpp"
#include "trading/session_orders.hpp"

namespace quilldesk::tui {

enum class InputMode { Normal, OrderForm, AccountPicker, ConfigForm, Help, LoginPrompt, Confirm };

// Runs a connector for the configured broker; called on the connect thread.
using Connector = std::function<Result<BrokerSession>(const Config&)>;
using ConnectResult = Result<BrokerSession>;
// Where the program reads the time; tests put a fake one in its place.
using Clock = std::function<std::chrono::system_clock::time_point()>;

class Replay;  // replay.hpp

inline constexpr std::string_view kStreamEndedStatus =
    "Stream ended — press d to disconnect, then c to reconnect";
// The same, naming the cause the broker gave.
std::string stream_ended_status(std::string_view reason);

// An order this session sent (or a close it asked for) that the broker's
// order list does not show yet: the risk check counts it as working until
// the list holds more orders of its symbol, side and quantity than it held
// when it was sent (`shown_before`, which counts the earlier such orders
// still waiting too).
struct SentOrder {
  std::string symbol;
  bool buy = true;
  double quantity = 0.0;
  std::size_t shown_before = 0;
};

struct App {
  term::TableState positions_table;
  term::TableState orders_table;  // indexes session_orders' newest-first view
  term::TableState watchlist_table;  // indexes config.watchlist's symbols
  // The rows the two selections belong to, followed by clamp_selections.
  std::optional<SelectedRow> selected_position;
  std::optional<SelectedRow> selected_order;
  AppState state;
  std::optional<EventReceiver> event_rx;              // while a stream runs
  std::optional<Receiver<ConnectResult>> connect_rx;  // while a connect runs
  std::optional<journal::OrderLogger> order_logger;   // after a connect
  // --record: where the session is written (session_recording.hpp).
  std::optional<recording::Recorder> recorder;
  // --replay: the recording shown instead of a broker (replay.hpp); the
  // replayed sessions write no journal.
  std::shared_ptr<Replay> replay;
  Config config;
  std::string broker_name;  // empty when disconnected
  OrderEntry order_entry;
  std::string status;
  ConfigEditor config_editor;
  LoginPrompt login_prompt;  // while mode is LoginPrompt; emptied as it closes
  std::size_t help_scroll = 0;  // first line of the help overlay shown
  std::optional<std::string> active_symbol;
  // The symbols whose quotes were last asked of the broker, and the active
  // symbol then (quote_subscription.hpp); emptied with the session.
  std::vector<std::string> subscribed_quotes;
  std::vector<std::string> subscribed_sorted;  // the same, sorted: looked up every pass
  std::optional<std::string> subscribed_for_active;
  SessionOrders session_orders;  // key: orderChainId, else orderId
  // The account whose positions at the connect (or at the switch to it)
  // are the session's opening positions (SessionOrders::set_opening_positions);
  // absent until they are taken.
  std::optional<std::string> opening_account;
  std::uint64_t refresh_ms = 100;
  std::shared_ptr<BrokerHandle> handle;  // present = connected
  std::size_t account_picker_index = 0;
  bool connecting = false;
  bool orders_focused = false;
  // The watchlist panel has the focus (then orders_focused is false): the
  // positions table has it only when neither is set.
  bool watchlist_focused = false;
  InputMode mode = InputMode::Normal;
  // Every sender of event_rx is gone, or the broker said the connection is
  // lost: the session's data is stale.
  // The last frame drawn was below the smallest screen (render.hpp): the
  // trader cannot see what a key would do, so no key acts but quitting.
  bool screen_too_small = false;
  bool stream_ended = false;
  // Why the stream ended, when the broker said (ConnectionLost).
  std::string stream_end_reason;
  // The broker lost its own link to its servers (TWS to IB, 1100) and has
  // not said it is back: quotes may be stale, hotkeys refuse.
  bool broker_link_lost = false;
  // The broker has left the session's own requests unanswered for a while
  // with the connection open (StreamStall) and has not answered since:
  // quotes may be stale, hotkeys and refresh refuse.
  bool stream_stalled = false;
  // When the stall began (the loop's time of its StreamStall); absent while
  // the stream answers. A stall that lasts kStalledTooLong ends the stream.
  std::optional<std::chrono::system_clock::time_point> stalled_since;
  // Connecting again by itself after the stream ended unasked (reconnect.hpp).
  Reconnect reconnect;
  // The account a switch was asked for and the broker has not yet confirmed:
  // no order goes out until it has (the screen still shows the old one).
  std::optional<std::string> pending_switch;
  // What this session sent that the order list does not show yet
  // (risk_gate.hpp); emptied with the session's orders.
  std::vector<SentOrder> unacknowledged;
  // The question K or F asked, while the mode is Confirm (confirm_prompt.hpp).
  std::optional<ConfirmPrompt> confirm;
  // A DXtrade order change waiting for its cancel to show (order_changes.hpp).
  std::optional<OrderReplacement> replacing;
  // The minimum price tick of each symbol a hotkey has priced, from the
  // broker's instrument record (absent when it gives none or the look-up
  // failed): asked once per symbol and session (price_tick.hpp).
  std::unordered_map<std::string, std::optional<double>> instrument_ticks;
  // The time of this loop step, read from `clock` before the screen is
  // brought up to date and again before a key is handled. Screens and key
  // handlers take the time from here and never read a clock themselves.
  std::chrono::system_clock::time_point now;

  // Constant after construction: how to connect, where the login lives and
  // where the time comes from.
  Connector connector;
  std::shared_ptr<CredentialStore> credentials;
  Clock clock = [] { return std::chrono::system_clock::now(); };

  // Each quoted symbol's recent last prices, for the sparkline; emptied
  // with the session.
  PriceHistory price_history;
  // The alerts on orders that became final since the loop last wrote them
  // (order_alerts.hpp).
  std::vector<std::string> pending_alerts;

  // When the session was installed, as an order time; empty before. Orders
  // whose time is earlier (or that came with the connect) are the day's
  // history, not this session's.
  std::string session_started;

  // Merges every order of state.orders into session_orders (orders without
  // a key are skipped), each without its raw `instruments` block. An order
  // of this session that has become REJECTED since it was last merged, or
  // whose rejection has gained a reason, sets the status to "Rejected
  // {symbol}: {reason}"; an order of this session that has become final
  // queues its alert (order_alerts.hpp).
  void sync_session_orders();
};

// The initial App over a loaded configuration.
App make_app(Config config, Connector connector, std::shared_ptr<CredentialStore> credentials);

// Connects to the broker config.broker.broker_type names, with the login
// kept in `credentials`; `tap` (for a recording) sees every message the
// connection receives.
Connector broker_connector(std::shared_ptr<CredentialStore> credentials, WireTap tap = {});

// "dxTrade" or "IBKR".
std::string_view configured_broker_label(const Config& config);

bool is_connected(const App& app);

// The connect key: refuses while connected or connecting, otherwise starts
// the connect thread with a copy of the configuration.
void start_connect(App& app);

// Starts the connect thread with `config` (the attempt's own copy);
// connect_rx receives its result. For start_connect and the reconnect.
void spawn_connect(App& app, Config config);

// Puts a reconnect's session in place of the one whose stream ended, keeping
// what the session had gathered: the day's orders seen (session_orders, with
// the snapshot's merged in), the opening lots, the sends not yet shown, the
// journal writer, the selections; the quote line of the active symbol is
// asked for again and the day's order history requested. Fails, changing
// nothing, when the new stream does not start.
Result<void> resume_session(App& app, BrokerSession session);

// Ends the session from any state. Returns the journal that was told to
// stop, so that a quitting caller can wait for it to finish its queue.
std::optional<journal::OrderLogger> do_disconnect(App& app);

// What besides a key ends the loop's wait early: a queued broker event, or
// the result of a running connect attempt; -1 for none. The descriptor is
// readable only while there is something to collect (a stream that ended is
// not watched), so a waiting loop sleeps its full refresh_ms instead of
// spinning.
int loop_wake_fd(App& app);

// Installs a finished connect attempt, if any (non-blocking), merging the
// snapshot's orders into session_orders.
void collect_connect_result(App& app);

// Applies every queued broker event in arrival order, handing order lists to
// the journal first and merging state.orders into session_orders after each
// event that can change it (orders, accounts, rejection notices). A price
// update that changes its symbol's quote stamps the quote with app.now.
// Notices when the stream has ended (at once on ConnectionLost, with its
// cause); BrokerLink sets or clears broker_link_lost, StreamStall
// stream_stalled (each with its status), a Notice goes to the
// status line, and the AccountSwitched a pending switch waits for ends it.
void apply_pending_events(App& app);

// Keeps each table's selection on the row it was on, wherever new, removed
// or reordered rows moved it (row_selection.hpp); a selection whose row is
// gone keeps its index, inside the list. Keeps the picker index inside the
// account list.
void clamp_selections(App& app);

// Records which row the focused table's selection is on now; for the keys
// that move a selection.
void remember_focused_row(App& app);

// Makes the selected row's symbol the active symbol (keep_quotes_subscribed
// then asks for its quotes).
void follow_active_symbol(App& app);

// Steps 1 to 4 of a loop pass, after reading the clock into app.now.
void update_before_draw(App& app);

// Keys of the account picker popup.
void account_picker_key(App& app, const term::KeyEvent& key);

}  // namespace quilldesk::tui

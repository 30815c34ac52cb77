#include "app.hpp"

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/detached_thread.hpp"
#include "debug_log.hpp"
#include "dxtrade/connect/connect.hpp"
#include "ibkr/connect/connect.hpp"
#include "keys.hpp"
#include "order_alerts.hpp"
#include "order_form.hpp"
#include "quote_subscription.hpp"
#include "reconnect.hpp"
#include "risk_gate.hpp"
#include "session_recording.hpp"
#include "trading/order_range.hpp"
#include "trading/order_view.hpp"
#include "trading/position_view.hpp"
#include "trading/position_worth.hpp"
#include "trading/realized_pnl.hpp"
#include "types/epoch_time.hpp"
#include "watchlist_panel.hpp"

namespace quilldesk::tui {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// The result is a view: its lambdas refer to app.state.positions, while count is fixed now. Use it
// at once, before the positions change.
TableRows position_rows(const App& app) {
  const auto& positions = app.state.positions;
  return TableRows{
      .count = positions.size(),
      .find = [&positions](std::string_view key, std::size_t hint) -> std::optional<std::size_t> {
        // The row's last known index is tried first, which spares the scan while rows stay put.
        // The bounds check matters after rows were removed.
        if (hint < positions.size() && position_key(positions[hint]) == key) return hint;
        for (std::size_t i = 0; i < positions.size(); ++i) {
          if (position_key(positions[i]) == key) return i;
        }
        return std::nullopt;
      },
      .key_at = [&positions](std::size_t index) { return position_key(positions[index]); },
  };
}

// Also a view, here on session_orders, which looks rows up by key itself; the index hint is
// therefore ignored.
TableRows order_rows(const App& app) {
  const auto& orders = app.session_orders;
  return TableRows{
      .count = orders.size(),
      .find = [&orders](std::string_view key, std::size_t) { return orders.row_of(key); },
      .key_at = [&orders](std::size_t index) { return orders.key_at(index); },
  };
}

// The quotes a connect delivered arrived with it, and start their symbols'
// price history.
void stamp_all_quotes(App& app) {
  for (auto& [symbol, quote] : app.state.quotes) {
    quote.changed_at = app.now;
    if (quote.last) app.price_history.record(symbol, *quote.last, app.now);
  }
}

// The loop's time as order times are written (UTC ISO text).
std::string now_iso(const App& app) {
  return epoch_ms_to_iso(
      std::chrono::duration_cast<std::chrono::milliseconds>(app.now.time_since_epoch()).count());
}

// What the screen knows of the stream's health and of an asked-for switch:
// nothing, at the start and end of a session.
void reset_stream_flags(App& app) {
  app.stream_ended = false;
  app.stream_end_reason.clear();
  app.broker_link_lost = false;
  app.stream_stalled = false;
  app.stalled_since.reset();
  app.pending_switch.reset();
}

// The current account's positions, when they are the first seen for it,
// become the lots the realized P&L closes first.
void take_opening_positions(App& app) {
  // Until a switch is confirmed the positions may be either account's.
  if (app.pending_switch) return;
  const std::optional<std::string> account = app.state.current_account_id();
  if (!account || app.opening_account == account) return;
  app.session_orders.set_opening_positions(opening_positions(
      app.state.positions, position_cost_of(app.config.broker.broker_type), now_iso(app)));
  app.opening_account = account;
}

void install_session(App& app, BrokerSession session) {
  if (app.recorder) {
    record(app, recording::entry::Connected{std::string(session.handle->broker_name()),
                                            session.state});
  }
  app.broker_name = std::string(session.handle->broker_name());
  app.state = std::move(session.state);
  app.instrument_ticks.clear();
  app.unacknowledged.clear();
  app.subscribed_quotes.clear();
  app.subscribed_sorted.clear();
  app.subscribed_for_active.reset();
  app.price_history.clear();
  stamp_all_quotes(app);
  reset_stream_flags(app);
  auto started = std::move(*session.streamer).start();
  if (started) {
    app.handle = std::move(session.handle);
    app.event_rx.emplace(std::move(*started));
    app.status = fmt::format("Connected to {}", app.broker_name);
    debug_log("connected to {}", app.broker_name);
  } else {
    app.status = fmt::format("Stream failed: {}", started.error());
    debug_log("stream failed: {}", started.error());
  }
  app.connecting = false;
  app.connect_rx.reset();
  app.opening_account.reset();
  take_opening_positions(app);
  app.pending_alerts.clear();
  app.session_started.clear();
  app.sync_session_orders();  // the snapshot's orders: the day's history
  app.session_started = now_iso(app);

  if (app.replay) return;  // a replay adds nothing to the journal
  auto logger = journal::OrderLogger::start(journal::default_journal_path());
  if (logger) {
    app.order_logger = std::move(*logger);
    // The snapshot's orders too: an order that reached its final state while
    // the program was away (on IBKR, the day's completed orders) is
    // journaled in it; a revision the journal holds already is not added.
    app.order_logger->log_orders(app.state.current_account_id().value_or(""), app.state.orders);
  } else {
    debug_log("order logger failed: {}", logger.error());
  }
}

// A rejection the trader has not been told of: an order of this session
// that was not REJECTED when last merged, or was without the reason it now
// has. Orders without a time (IBKR's, today) count as this session's: the
// connect's own orders were merged before the session started.
void report_rejections(App& app) {
  for (const Order& order : app.state.orders) {
    if (order.status != "REJECTED" || !from_this_session(order, app.session_started)) continue;
    const std::string key = order_key(order);
    if (key.empty()) continue;
    if (app.session_orders.contains(key)) {
      const Order& kept = *app.session_orders.by_key().at(key);
      if (kept.status == "REJECTED" &&
          (kept.rejectReason == order.rejectReason || !order.rejectReason))
        continue;
    }
    const std::string reason = order.rejectReason && !order.rejectReason->empty()
                                   ? std::string(*order.rejectReason)
                                   : std::string("no reason given");
    app.status =
        fmt::format("Rejected {}: {}", order.instrument.value_or(std::string("?")), reason);
  }
}

// The connector's result; whatever it throws becomes a connect failure.
ConnectResult run_connector(const Connector& connector, const Config& config) {
  try {
    return connector(config);
  } catch (const std::exception& e) {
    return fail(Error::config(fmt::format("connect failed: {}", e.what())));
  } catch (...) {
    return fail(Error::config("connect failed: unknown failure"));
  }
}

// The orders the handle has sent since the last look, journaled as they went
// out: before any answer of the broker's is applied, and even when none
// comes.
void journal_sent_orders(App& app) {
  if (!app.handle) return;
  for (Order& order : app.handle->take_sent_orders()) {
    if (app.order_logger) {
      const std::string account = order.account.value_or("");
      app.order_logger->log_orders(account, OrderList{std::move(order)});
    }
  }
}

// The broker's word about its link to its servers: a badge while lost.
void apply_broker_link(App& app, const event::BrokerLink& link) {
  using State = event::BrokerLink::State;
  app.broker_link_lost = link.state == State::Lost;
  switch (link.state) {
    case State::Lost:
      app.status = fmt::format("TWS lost its link to IB: {} — quote hotkeys wait until it is back",
                               link.text);
      break;
    case State::RestoredDataLost:
      app.status =
          fmt::format("TWS link to IB restored, data lost: {} — quotes requested again", link.text);
      break;
    case State::Restored:
      app.status = fmt::format("TWS link to IB restored: {}", link.text);
      break;
  }
}

// What the screen does with an event beyond applying it to the state.
void note_event(App& app, const BrokerEvent& event) {
  if (const auto* lost = std::get_if<event::ConnectionLost>(&event)) {
    app.stream_ended = true;
    app.stream_end_reason = lost->reason;
    app.status = stream_ended_status(lost->reason);
  } else if (const auto* link = std::get_if<event::BrokerLink>(&event)) {
    apply_broker_link(app, *link);
  } else if (const auto* stall = std::get_if<event::StreamStall>(&event)) {
    app.stream_stalled = stall->stalled;
    if (!stall->stalled) {
      app.stalled_since.reset();
    } else if (!app.stalled_since) {
      app.stalled_since = app.now;
    }
    app.status = stall->stalled
                     ? fmt::format(
                           "TWS has not answered for {} s — quote hotkeys and refresh "
                           "wait until it answers",
                           std::chrono::duration_cast<std::chrono::seconds>(stall->after).count())
                     : std::string("TWS answers again");
  } else if (const auto* notice = std::get_if<event::Notice>(&event)) {
    app.status = notice->text;
  }
}

// A quote that changed adds its last price to the symbol's history.
void note_last_price(App& app, const std::string& symbol) {
  const auto quote = app.state.quotes.find(symbol);
  if (quote != app.state.quotes.end() && quote->second.last)
    app.price_history.record(symbol, *quote->second.last, app.now);
}

// After an AccountSwitched: the switch asked for is done once the state
// shows that account.
void confirm_switch(App& app) {
  if (!app.pending_switch || app.state.current_account_id() != app.pending_switch) return;
  app.status = fmt::format("Switched to {}", *app.pending_switch);
  app.pending_switch.reset();
}

}  // namespace

std::string stream_ended_status(std::string_view reason) {
  if (reason.empty()) return std::string(kStreamEndedStatus);
  return fmt::format("Stream ended: {} — press d to disconnect, then c to reconnect", reason);
}

void App::sync_session_orders() {
  if (!session_started.empty()) report_rejections(*this);
  collect_order_alerts(*this);
  session_orders.merge(state.orders);
  forget_acknowledged(*this);
}

App make_app(Config config, Connector connector, std::shared_ptr<CredentialStore> credentials) {
  App app;
  // The editor must be filled before config and credentials are moved into the App below.
  app.config_editor = ConfigEditor::from_config(config, *credentials);
  app.refresh_ms = config.tui.refresh_ms;
  app.config = std::move(config);
  app.connector = std::move(connector);
  app.credentials = std::move(credentials);
  // Gives `now` a value before the first loop pass. The default clock is read here; one put in its
  // place later takes effect with the next update.
  app.now = app.clock();
  return app;
}

Connector broker_connector(std::shared_ptr<CredentialStore> credentials, WireTap tap) {
  // One set of IBKR order times for every connect of the program: after a
  // reconnect the day's orders come back with the times they had.
  return [credentials = std::move(credentials), order_times = std::make_shared<ibkr::OrderTimes>(),
          tap = std::move(tap)](const Config& config) -> Result<BrokerSession> {
    if (config.broker.broker_type == BrokerType::DxTrade)
      return dxtrade::connect(config, *credentials, {}, tap);
    return ibkr::connect(config, {}, tws::ClientOptions{.frame_tap = tap}, order_times);
  };
}

std::string_view configured_broker_label(const Config& config) {
  return config.broker.broker_type == BrokerType::Ibkr ? "IBKR" : "dxTrade";
}

bool is_connected(const App& app) { return app.handle != nullptr; }

void start_connect(App& app) {
  if (app.handle || app.connecting) {
    app.status = "Already connected — press d to disconnect";
    return;
  }
  app.connecting = true;
  app.status = fmt::format("Connecting to {}…", configured_broker_label(app.config));
  spawn_connect(app, app.config);
}

void spawn_connect(App& app, Config config) {
  // With the time stamps, this line and the outcome's give the connect's length.
  debug_log("connecting to {}", configured_broker_label(config));
  auto [sender, receiver] = make_channel<ConnectResult>();
  // Should the attempt fail before its send, the loop sees the channel close.
  spawn_detached("connect", [config = std::move(config), connector = app.connector,
                             tx = std::move(sender)] {
    (void)tx.send(run_connector(connector, config));
  });
  app.connect_rx.emplace(std::move(receiver));
}

Result<void> resume_session(App& app, BrokerSession session) {
  auto started = std::move(*session.streamer).start();
  if (!started) return fail(started.error());
  if (app.recorder) {
    // A replay installs it as a session of its own.
    record(app, recording::entry::Connected{std::string(session.handle->broker_name()),
                                            session.state});
  }
  journal_sent_orders(app);  // the last sends of the handle that goes now
  const std::optional<std::string> shown = app.state.current_account_id();
  app.broker_name = std::string(session.handle->broker_name());
  app.state = std::move(session.state);
  stamp_all_quotes(app);
  reset_stream_flags(app);
  app.handle = std::move(session.handle);
  app.event_rx.emplace(std::move(*started));
  app.connect_rx.reset();
  app.connecting = false;
  if (app.state.current_account_id() != shown) {
    // The account the session had is gone: its orders are not this one's.
    app.session_orders.clear();
    app.unacknowledged.clear();
    app.selected_order.reset();
    app.opening_account.reset();
    take_opening_positions(app);
  }
  // Orders rejected while the stream was down are this session's news.
  app.sync_session_orders();
  if (app.order_logger) {
    // One writer for the whole session: what the old stream queued is written
    // before the snapshot, and a revision already journaled is not added.
    app.order_logger->log_orders(app.state.current_account_id().value_or(""), app.state.orders);
  }
  // The new connection holds no quote line yet: every shown symbol's is
  // asked for again.
  subscribe_shown_quotes(app);
  // Orders that ended while the stream was down come back with the history.
  const auto [from, to] = today_order_range_ms();
  if (auto history = app.handle->request_order_history(from, to); !history)
    debug_log("request_order_history after reconnect failed: {}", history.error());
  debug_log("reconnected to {}", app.broker_name);
  return {};
}

std::optional<journal::OrderLogger> do_disconnect(App& app) {
  debug_log_line("disconnecting");
  record(app, recording::entry::Disconnected{});
  journal_sent_orders(app);
  if (auto handle = std::move(app.handle)) {
    app.handle.reset();
    handle->disconnect();
  }
  std::optional<journal::OrderLogger> stopped = std::move(app.order_logger);
  app.order_logger.reset();
  if (stopped) stopped->shutdown();
  app.event_rx.reset();
  app.connect_rx.reset();
  app.connecting = false;
  reset_stream_flags(app);
  app.reconnect = Reconnect{};

  app.broker_name.clear();
  app.state = AppState{};
  app.session_orders.clear();
  app.unacknowledged.clear();
  app.confirm.reset();
  app.replacing.reset();
  app.opening_account.reset();
  app.session_started.clear();
  app.positions_table = {};
  app.orders_table = {};
  app.selected_position.reset();
  app.selected_order.reset();
  app.order_entry = OrderEntry{};
  app.active_symbol.reset();
  app.subscribed_quotes.clear();
  app.subscribed_sorted.clear();
  app.subscribed_for_active.reset();
  app.pending_alerts.clear();
  app.price_history.clear();
  app.mode = InputMode::Normal;
  app.status = "Disconnected";
  return stopped;
}

int loop_wake_fd(App& app) {
  if (app.event_rx && !app.stream_ended) return app.event_rx->wait_fd();
  if (app.connect_rx) return app.connect_rx->wait_fd();
  return -1;
}

void collect_connect_result(App& app) {
  if (!app.connect_rx) return;
  auto received = app.connect_rx->try_recv();
  if (app.reconnect.phase == Reconnect::Phase::Attempting) {
    if (received) {
      collect_reconnect(app, std::move(*received));
    } else if (received.error() == RecvError::Disconnected) {
      collect_reconnect(app, fail(Error::broker("Connection thread died")));
    }
    return;
  }
  if (!received) {
    if (received.error() == RecvError::Disconnected) {
      app.status = "Connection thread died";
      app.connecting = false;
      app.connect_rx.reset();
      record(app, recording::entry::ConnectFailed{app.status});
    }
    return;
  }
  if (*received) {
    install_session(app, std::move(**received));
    return;
  }
  const Error& error = received->error();
  app.status = fmt::format("Connection failed: {}", error);
  app.connecting = false;
  app.connect_rx.reset();
  record(app, recording::entry::ConnectFailed{app.status});
  debug_log("connection failed: {}", error);
}

void apply_pending_events(App& app) {
  journal_sent_orders(app);
  if (!app.event_rx) return;
  std::vector<BrokerEvent> events;
  while (true) {
    auto event = app.event_rx->try_recv();
    if (event) {
      events.push_back(std::move(*event));
      continue;
    }
    if (event.error() == RecvError::Disconnected && !app.stream_ended) {
      // The session stays installed, but its prices are no longer live.
      app.stream_ended = true;
      app.status = stream_ended_status(app.stream_end_reason);
      record(app, recording::entry::StreamEnded{});
    }
    break;
  }
  for (auto& event : events) {
    if (app.recorder) record(app, recording::entry::Event{event});
    const auto* orders = std::get_if<event::Orders>(&event);
    if (orders && app.order_logger)
      app.order_logger->log_orders(orders->account_id, orders->orders);
    // What can change state.orders: a new list, an accounts message (it
    // releases a list parked until the account was known) and a rejection
    // notice (it sets a reason).
    const bool merge = orders != nullptr || std::holds_alternative<event::Accounts>(event) ||
                       std::holds_alternative<event::OrderRejection>(event);
    // A quote that changes is stamped with this step's time; a repeat of
    // the same values leaves it as old as it was.
    if (auto* price = std::get_if<event::PriceUpdate>(&event)) {
      std::string symbol = price->quote.symbol;
      if (app.state.apply(std::move(*price), app.now).quote) note_last_price(app, symbol);
      continue;
    }
    const auto* switched_to = std::get_if<event::AccountSwitched>(&event);
    const bool switched = switched_to != nullptr;
    // Positions, or a switch that brings the new account's (IBKR).
    const bool positions = std::holds_alternative<event::Positions>(event) ||
                           (switched_to && switched_to->positions.has_value());
    note_event(app, event);  // before apply: the event is moved
    app.state.apply(std::move(event));
    if (switched) confirm_switch(app);
    if (positions) take_opening_positions(app);
    // Merged after each such event, not once per pass: a broker that sends
    // one changed order per event (IBKR) would otherwise lose all but the
    // last order of a burst, and merging a day's thousands of unchanged
    // orders on every pass would cost each frame dearly.
    if (merge) app.sync_session_orders();
  }
  follow_replacement(app);
}

void clamp_selections(App& app) {
  follow_selected_row(app.positions_table, app.selected_position, position_rows(app));
  follow_selected_row(app.orders_table, app.selected_order, order_rows(app));
  const auto accounts = app.state.accounts.size();
  // With 3 accounts an index of 4 becomes 2. An empty list has no valid index, so the value is
  // left alone and the picker's Enter key rejects it.
  if (accounts > 0 && app.account_picker_index > accounts - 1)
    app.account_picker_index = accounts - 1;
}

void remember_focused_row(App& app) {
  if (app.watchlist_focused) return;  // the configuration's order: the index is the row
  if (app.orders_focused) {
    remember_selected_row(app.orders_table, app.selected_order, order_rows(app));
  } else {
    remember_selected_row(app.positions_table, app.selected_position, position_rows(app));
  }
}

void follow_active_symbol(App& app) {
  std::optional<std::string> candidate;
  if (app.watchlist_focused) {
    candidate = selected_watchlist_symbol(app);
  } else if (app.orders_focused) {
    if (app.orders_table.selected) {
      const auto& orders = app.session_orders;
      if (*app.orders_table.selected < orders.size())
        candidate = orders.at(*app.orders_table.selected).instrument;
    }
  } else if (app.positions_table.selected &&
             *app.positions_table.selected < app.state.positions.size()) {
    candidate = app.state.positions[*app.positions_table.selected].symbol;
  }
  if (!candidate || candidate == app.active_symbol) return;
  debug_log("active symbol → {}", *candidate);
  app.active_symbol = std::move(candidate);
}

void update_before_draw(App& app) {
  app.now = app.clock();
  report_recording_failure(app);
  collect_connect_result(app);
  apply_pending_events(app);
  drive_reconnect(app);
  clamp_selections(app);
  follow_active_symbol(app);
  // The order form asks for its own symbol's quotes first, and keeps them.
  if (app.mode != InputMode::OrderForm) keep_quotes_subscribed(app);
  // A quote can arrive while the form waits for a key: its price fills in
  // then, not on the next key.
  if (app.mode == InputMode::OrderForm) fill_order_price(app);
}

void account_picker_key(App& app, const term::KeyEvent& key) {
  const auto accounts = app.state.accounts.size();
  // A chord is not its letter here either: Ctrl+Q does not close the picker.
  const auto ch = is_chord(key.modifiers) ? std::nullopt : key.code.as_char();
  if (key.code == term::Key::Up || ch == U'k') {
    if (accounts > 0) {
      app.account_picker_index =
          app.account_picker_index == 0 ? accounts - 1 : app.account_picker_index - 1;
    }
  } else if (key.code == term::Key::Down || ch == U'j') {
    if (accounts > 0) app.account_picker_index = (app.account_picker_index + 1) % accounts;
  } else if (key.code == term::Key::Esc || ch == U'q') {
    app.mode = InputMode::Normal;
  } else if (key.code == term::Key::Enter) {
    if (!app.handle || app.account_picker_index >= accounts) return;
    if (auto reconnecting = reconnect_refusal(app)) {
      app.status = std::move(*reconnecting);
      app.mode = InputMode::Normal;
      return;
    }
    const Account account = app.state.accounts[app.account_picker_index];
    if (!app.config.account.allow_live && account.paperMoney != true) {
      app.status = fmt::format("Blocked: {} is a live account (enable allow_live to trade live)",
                               account.id);
      return;
    }
    if (auto switched = app.handle->switch_account(account.id); !switched) {
      app.status = fmt::format("Switch error: {}", switched.error());
    } else {
      // Until the broker confirms, the screen shows the old account: no
      // order goes out (risk_gate.hpp). Back to the shown account, nothing
      // waits (a switch the broker never confirmed is given up).
      app.pending_switch = app.state.current_account_id() != account.id
                               ? std::optional<std::string>(account.id)
                               : std::nullopt;
      app.session_orders.clear();
      app.unacknowledged.clear();
      app.opening_account.reset();  // the new account's first positions
      // The selected order was the previous account's; the new account's
      // list is selected by index until the trader picks a row.
      app.selected_order.reset();
      app.status = fmt::format("Switching to {}", account.id);
      const auto [from, to] = today_order_range_ms();
      if (auto history = app.handle->request_order_history(from, to); !history) {
        debug_log("request_order_history after switch failed: {}", history.error());
      }
    }
    app.mode = InputMode::Normal;
  }
}

}  // namespace quilldesk::tui

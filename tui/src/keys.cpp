/*
 * Turns one key press on the main screen into one action on App. normal_key is the way in: it
 * deals with chords first, then the fixed commands, and hands what is left to the hotkey table; q
 * is the one key that makes it return true. Navigation works on whichever of three tables has the
 * focus, told by two flags in App, and the row selected there is what closing and cancelling act
 * on. Handlers report by setting App::status and return early at the first condition that is not
 * met, before the broker is asked.
 */
#include "keys.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "bulk_actions.hpp"
#include "config/credentials.hpp"
#include "debug_log.hpp"
#include "help_overlay.hpp"
#include "hotkeys.hpp"
#include "login_prompt.hpp"
#include "order_changes.hpp"
#include "order_form.hpp"
#include "reconnect.hpp"
#include "risk_gate.hpp"
#include "session_recording.hpp"
#include "trading/order_range.hpp"
#include "trading/order_view.hpp"
#include "trading/position_view.hpp"
#include "watchlist_panel.hpp"

namespace quilldesk::tui {

namespace {

// The watchlist flag is tested before orders_focused, here and in focused_table, so both agree on
// the table in use. With the watchlist focused but no watchlist configured the count is 0, and the
// selection keys do nothing.
std::size_t focused_rows(const App& app) {
  if (app.watchlist_focused) return has_watchlist(app) ? app.config.watchlist->symbols.size() : 0;
  return app.orders_focused ? app.session_orders.size() : app.state.positions.size();
}

term::TableState& focused_table(App& app) {
  if (app.watchlist_focused) return app.watchlist_table;
  return app.orders_focused ? app.orders_table : app.positions_table;
}

// Wraps at the top: with 5 rows, no selection or row 0 goes to row 4, and row 3 goes to row 2. The
// early return on an empty table keeps rows - 1 from wrapping round to a huge unsigned index.
void select_previous(App& app) {
  const std::size_t rows = focused_rows(app);
  if (rows == 0) return;
  auto& selected = focused_table(app).selected;
  selected = !selected || *selected == 0 ? rows - 1 : *selected - 1;
  remember_focused_row(app);
}

// No selection counts as row 0, as it does when closing or cancelling, so the first press goes to
// row 1. With 3 rows, row 2 wraps to (2 + 1) % 3 = 0. The modulo needs the check for zero rows
// above it.
void select_next(App& app) {
  const std::size_t rows = focused_rows(app);
  if (rows == 0) return;
  auto& selected = focused_table(app).selected;
  selected = (selected.value_or(0) + 1) % rows;
  remember_focused_row(app);
}

// Positions, orders, then the watchlist when there is one.
void switch_focus(App& app) {
  // Two flags hold three states, both false meaning the positions table. The branches here never
  // leave both set: orders_focused is cleared before the watchlist takes the focus, so leaving the
  // watchlist lands on the positions.
  if (app.watchlist_focused) {
    app.watchlist_focused = false;
  } else if (app.orders_focused && has_watchlist(app)) {
    app.orders_focused = false;
    app.watchlist_focused = true;
  } else {
    app.orders_focused = !app.orders_focused;
  }
  auto& table = focused_table(app);
  // A table that gets the focus for the first time starts on row 0; one that has a selection
  // already keeps it.
  if (focused_rows(app) > 0 && !table.selected) {
    table.selected = 0;
    remember_focused_row(app);
  }
}

void open_config_editor(App& app) {
  if (app.credentials) {
    app.config_editor = ConfigEditor::from_config(app.config, *app.credentials);
  } else {
    // No store to read the login from: the editor shows it empty.
    MemoryCredentialStore empty;
    app.config_editor = ConfigEditor::from_config(app.config, empty);
  }
  app.mode = InputMode::ConfigForm;
}

void open_account_picker(App& app) {
  if (!is_connected(app)) {
    app.status = "Not connected";
    return;
  }
  const auto& accounts = app.state.accounts;
  if (accounts.empty()) {
    app.status = "No accounts available";
    return;
  }
  if (app.state.current_account) {
    const auto& current_id = app.state.current_account->id;
    // Opens on the account in use; row 0 stands if its id is not in the list.
    app.account_picker_index = 0;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      if (accounts[i].id == current_id) {
        app.account_picker_index = i;
        break;
      }
    }
  }
  app.mode = InputMode::AccountPicker;
}

void disconnect_key(App& app) {
  // A connect still under way can be broken off too, so only a fully idle session is turned away.
  if (!is_connected(app) && !app.connecting) {
    app.status = "Not connected";
    return;
  }
  do_disconnect(app);
}

void close_selected_position(App& app) {
  // The range check serves two cases: an empty table, where the default row 0 is already out of
  // range, and a selection left behind by a list that has since become shorter.
  const std::size_t row = app.positions_table.selected.value_or(0);
  if (row >= app.state.positions.size()) {
    app.status = "No position selected — use ↑↓ to select";
    return;
  }
  const Position& position = app.state.positions[row];
  const std::string symbol = position_symbol(position).value_or("");
  if (symbol.empty()) {
    app.status = "No symbol for position";
    return;
  }
  // The same RiskOrder is checked before the close and noted after it, so what is recorded as sent
  // is what was checked. note_sent runs only when the broker call succeeded; a failed close leaves
  // no note.
  const RiskOrder close = position_close(symbol, position);
  if (auto refusal = risk_refusal(app, close)) {
    app.status = std::move(*refusal);
    return;
  }
  if (auto closed = app.handle->close_position(position_id(position), symbol); closed) {
    note_sent(app, close);
    app.status = fmt::format("Closing {}", symbol);
  } else {
    app.status = fmt::format("Close error: {}", closed.error());
  }
}

void cancel_selected_order(App& app) {
  const std::size_t row = app.orders_table.selected.value_or(0);
  const auto& orders = app.session_orders;
  if (row >= orders.size()) {
    app.status = "No order selected — use ↑↓ to select";
    return;
  }
  const Order& order = orders.at(row);
  // An order that has ended is turned away here, so no cancel for it reaches the broker.
  if (is_final(order)) {
    app.status = fmt::format("Order already {}", *order.status);
    return;
  }
  const std::string id = order_key(order);
  if (id.empty()) {
    app.status = "No order ID";
    return;
  }
  if (!order_side(order)) {
    app.status = fmt::format("Order {} has an unknown side — not sent", id);
    return;
  }
  if (auto refusal = account_refusal(app)) {
    app.status = std::move(*refusal);
    return;
  }
  const std::string account = app.state.current_account_id().value_or("");
  // Being replaced: its cancel is already on its way; what the trader wants
  // now is that no replacement follows it.
  if (give_up_replacement(app, id)) {
    app.status = fmt::format("Cancelling {} — its replacement is given up", id);
    return;
  }
  if (auto cancelled = app.handle->cancel_order(account, id); cancelled) {
    app.status = fmt::format("Cancelling {}", id);
  } else if (cancelled.error().is<BrokerError>()) {
    app.status = cancelled.error().display();  // "Cancel {id} refused: {reason}"
  } else {
    app.status = fmt::format("Cancel error: {}", cancelled.error());
  }
}

}  // namespace

bool is_chord(term::Modifiers modifiers) {
  return term::has(modifiers, term::Modifiers::Control) ||
         term::has(modifiers, term::Modifiers::Alt);
}

void refresh(App& app) {
  if (!is_connected(app)) {
    app.status = "Not connected";
    return;
  }
  if (auto reconnecting = reconnect_refusal(app)) {
    app.status = std::move(*reconnecting);
    return;
  }
  if (app.stream_stalled) {
    // Its requests would wait as long as the stream's own do.
    app.status = "TWS does not answer — refresh waits until it answers again";
    return;
  }
  // Read once before the requests, so that positions and orders are recorded, logged and applied
  // under the same account.
  const std::string account = app.state.current_account_id().value_or("");
  auto positions = app.handle->get_positions();
  if (!positions) {
    app.status = fmt::format("Refresh error: {}", positions.error());
    return;
  }
  // Recording takes a copy and must come before the next line, which moves the list into the
  // state. The orders below keep the same sequence: log, record, then move.
  if (app.recorder) record(app, recording::entry::Event{event::Positions{account, *positions}});
  app.state.apply(event::Positions{account, std::move(*positions)});

  auto orders = app.handle->get_orders();
  if (!orders) {
    app.status = fmt::format("Refresh error: {}", orders.error());
    return;
  }
  OrderList fetched = std::move(*orders);
  if (app.order_logger) app.order_logger->log_orders(account, fetched);
  record(app, recording::entry::Event{event::Orders{account, fetched}});
  app.state.apply(event::Orders{account, std::move(fetched)});
  // Merges the fetched orders into the session orders, the list the orders table and its keys work
  // on; it has to follow the apply, which puts them into the state.
  app.sync_session_orders();

  const auto [from, to] = today_order_range_ms();
  // The history is an extra: a failure goes to the debug log only, and the refresh still counts as
  // done because both lists have arrived.
  if (auto history = app.handle->request_order_history(from, to); !history) {
    debug_log("request_order_history failed: {}", history.error());
  }
  app.status = "Refreshed";
}

void close_or_cancel(App& app) {
  if (!is_connected(app)) {
    app.status = "Not connected";
    return;
  }
  // Tested before orders_focused, as in focused_table, so x can't act on a table other than the
  // one in focus.
  if (app.watchlist_focused) {
    app.status = "Nothing to close in the watchlist — Tab to the positions or orders";
  } else if (app.orders_focused) {
    cancel_selected_order(app);
  } else {
    close_selected_position(app);
  }
}

bool normal_key(App& app, term::KeyCode code, term::Modifiers modifiers) {
  // A chord is never a command: fingers that know Ctrl+X or Ctrl+C from other
  // programs must not close a position or connect here. It fires a hotkey
  // configured for it, or nothing.
  if (is_chord(modifiers)) {
    if (!is_connected(app)) return false;
    if (const HotkeyBinding* binding = find_hotkey(app.config, code, modifiers))
      run_hotkey(app, *binding);
    return false;
  }
  if (code == term::Key::Up) {
    select_previous(app);
    return false;
  }
  if (code == term::Key::Down) {
    select_next(app);
    return false;
  }
  if (code == term::Key::Tab) {
    switch_focus(app);
    return false;
  }
  if (code == term::Key::Esc) {
    open_config_editor(app);
    return false;
  }
  // A key that carries no character gives 0, which matches no case and so goes on to the hotkeys.
  // Letter case matters: k moves the selection up, while K asks about cancelling all orders.
  switch (code.as_char().value_or(0)) {
    case U'k':
      select_previous(app);
      return false;
    case U'j':
      select_next(app);
      return false;
    case U'a':
      open_account_picker(app);
      return false;
    case U'b':
      open_order_entry(app, OrderSide::Buy);
      return false;
    case U's':
      open_order_entry(app, OrderSide::Sell);
      return false;
    case U'c':
      connect_key(app);
      return false;
    case U'd':
      disconnect_key(app);
      return false;
    case U'q':
      return true;
    case U'r':
      refresh(app);
      return false;
    case U'x':
      close_or_cancel(app);
      return false;
    case U'?':
      open_help(app);
      return false;
    case U'+':
      reprice_selected_order(app, 1);
      return false;
    case U'-':
      reprice_selected_order(app, -1);
      return false;
    case U'e':
      edit_selected_order(app);
      return false;
    case U'K':
      ask_cancel_all(app);
      return false;
    case U'F':
      ask_flatten_all(app);
      return false;
    default:
      break;
  }
  // Hotkeys act on a session; without one these keys stay silent.
  if (!is_connected(app)) return false;
  if (const HotkeyBinding* binding = find_hotkey(app.config, code, modifiers))
    run_hotkey(app, *binding);
  return false;
}

}  // namespace quilldesk::tui

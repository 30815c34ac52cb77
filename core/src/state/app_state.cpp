/*
 * Applies broker events to the state of one session. `apply` picks the `on` overload for the
 * event's type, and most overloads replace a list or update the entry with the same key. Which
 * account is current steers the account-scoped ones: their data is shown, dropped, or parked until
 * an Accounts event releases it, while metrics are also cached per account for a later switch.
 * Positions get their symbols from `instruments` just before they are shown.
 */
#include "state/app_state.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/debug_form.hpp"
#include "base/diagnostics.hpp"
#include "base/usable_price.hpp"

namespace quilldesk {

namespace {

bool debug_on() {
  static const bool on = debug_switch_from_environment();
  return on;
}

// Callers check `debug_on` first, so with debugging off neither the arguments nor the text are
// built.
template <typename... Args>
void state_line(fmt::format_string<Args...> format, Args&&... args) {
  diag_line(fmt::format(format, std::forward<Args>(args)...));
}

// There are two ways to match, and an empty code or symbol matches nothing. The code, compared
// with both ids of the order, is enough in any status; the symbol counts only for an order already
// marked REJECTED. For code "17" and symbol "ABC", order 17 matches, and so does a rejected ABC
// order 18, but not a working ABC order 19.
bool rejection_matches(const Order& order, const event::OrderRejection& rejection) {
  if (!rejection.order_code.empty() &&
      (order.orderCode == rejection.order_code || order.orderId == rejection.order_code)) {
    return true;
  }
  return !rejection.symbol.empty() && order.instrument == rejection.symbol &&
         order.status == "REJECTED";
}

}  // namespace

StateChange AppState::apply(BrokerEvent event,
                            std::optional<std::chrono::system_clock::time_point> now) {
  StateChange change;
  std::visit(
      [this, &change, now](auto&& e) {
        // Split at compile time because only the PriceUpdate overload takes `now` and returns
        // whether something changed. A new event type needs its own `on` overload before this
        // compiles.
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, event::PriceUpdate>) {
          change.quote = on(std::move(e), now);
        } else {
          on(std::move(e));
        }
      },
      std::move(event));
  return change;
}

std::optional<std::string> AppState::current_account_id() const {
  if (!current_account) return std::nullopt;
  return current_account->id;
}

bool AppState::is_current_account(std::string_view account_id) const {
  return account_id.empty() || !current_account || current_account->id == account_id;
}

bool AppState::has_user_route() const {
  if (!current_account) return false;
  // Only the presence of the setting counts, not its value.
  return user_settings.contains("DEFAULT_ORDER_ROUTE_" + current_account->id + " STOCK");
}

void AppState::on(event::Accounts&& e) {
  // Both ids are copied now, since `current_account` and `e.current` are overwritten or moved from
  // further down.
  std::optional<std::string> old_id = current_account_id();
  std::optional<std::string> new_id;
  if (e.current) new_id = e.current->id;
  if (debug_on()) {
    state_line("[state] ACCOUNTS: old_current={} new_current={} available={}", debug_form(old_id),
               debug_form(new_id), e.accounts.size());
  }

  // Going from no account to a first one also counts as a change. A repeated list with the same
  // current account keeps metrics, positions and orders.
  if (old_id != new_id) {
    // Reset first, so that the old account's figures do not stay on screen when the new one has
    // none cached.
    metrics.reset();
    if (new_id) {
      if (auto it = metrics_cache.find(*new_id); it != metrics_cache.end()) metrics = it->second;
    }
    if (debug_on()) state_line("[state] Account changed — metrics_cached={}", metrics.has_value());
    positions.clear();
    orders.clear();
  }

  current_account = std::move(e.current);
  accounts = std::move(e.accounts);

  if (current_account) {
    const std::string& id = current_account->id;
    // `extract` takes the entry out of the map and gives an empty handle when there is none, so
    // the list can be moved on without a copy. This must come after the lists were cleared above,
    // or the released one would be lost.
    if (auto parked = pending_positions.extract(id)) {
      if (debug_on()) {
        state_line("[state] Applying {} buffered positions for account {}", parked.mapped().size(),
                   id);
      }
      fill_position_symbols(parked.mapped());
      positions = std::move(parked.mapped());
    }
    if (auto parked = pending_orders.extract(id)) {
      if (debug_on()) {
        state_line("[state] Applying {} buffered orders for account {}", parked.mapped().size(),
                   id);
      }
      orders = std::move(parked.mapped());
    }
  }
  // Lists parked for any other account belong to an account the login is
  // not trading in; keeping them would resurface stale data on a later switch.
  pending_positions.clear();
  // Both maps are cleared outside the `if`, so an account list that names no current account drops
  // the parked lists too.
  pending_orders.clear();
}

void AppState::on(event::AccountSwitched&& e) {
  if (debug_on()) {
    state_line("[state] ACCOUNT_SWITCHED: old={} new={}", debug_form(current_account_id()),
               e.account_id);
  }
  const auto found = std::ranges::find(accounts, e.account_id, &Account::id);
  if (found == accounts.end()) {
    if (debug_on()) {
      state_line("[state] ACCOUNT_SWITCHED: account {} not found in accounts list", e.account_id);
    }
    return;
  }

  // Must be worked out before the next line overwrites `current_account`.
  const bool same = current_account && current_account->id == e.account_id;
  current_account = *found;
  // Metrics are read from the cache even if the account is the same, so with nothing cached none
  // are shown.
  metrics.reset();
  if (auto it = metrics_cache.find(e.account_id); it != metrics_cache.end()) metrics = it->second;
  if (debug_on()) {
    state_line("[state] Switched to account {}, same={}, metrics_cached={}", e.account_id, same,
               metrics.has_value());
  }
  if (!same) {
    positions.clear();
    orders.clear();
  }
  // Without positions in the event, a switch to another account leaves the list empty until a
  // Positions event comes, and a switch to the same account keeps it.
  if (e.positions) {
    fill_position_symbols(*e.positions);
    positions = std::move(*e.positions);
  }
}

void AppState::on(event::MetricsUpdate&& e) {
  const bool matches = is_current_account(e.account_id);
  if (debug_on()) {
    state_line("[state] ACCOUNT_METRICS accountId={} current={} matches={}",
               debug_form(e.account_id), debug_form(current_account_id()), matches);
  }
  // Cached before the check below and before the move at the end. With account A current, metrics
  // for B are stored but not shown, and a later switch to B finds them here.
  if (!e.account_id.empty()) metrics_cache.insert_or_assign(e.account_id, e.metrics);
  if (!matches) return;
  if (debug_on()) {
    state_line("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}",
               debug_form(e.metrics.equity), debug_form(e.metrics.stockBuyingPower),
               debug_form(e.metrics.openPl), debug_form(e.metrics.dayClosedPl));
  }
  metrics = std::move(e.metrics);
}

void AppState::on(event::Orders&& e) {
  // The test for a current account must come first: `is_current_account` is true for any id while
  // none is current, so asking it alone would show the list instead of parking it. With A current,
  // a list for B is dropped; with none current it is parked under B, replacing one parked earlier.
  if (current_account || e.account_id.empty()) {
    if (is_current_account(e.account_id)) orders = std::move(e.orders);
    return;
  }
  pending_orders.insert_or_assign(std::move(e.account_id), std::move(e.orders));
}

void AppState::on(event::Positions&& e) {
  if (current_account || e.account_id.empty()) {
    if (!is_current_account(e.account_id)) return;
    // Symbols are filled in while the list is still the event's, so `positions` is replaced by a
    // finished list.
    fill_position_symbols(e.positions);
    positions = std::move(e.positions);
    return;
  }
  // Filled on release instead: instruments may still arrive before then.
  pending_positions.insert_or_assign(std::move(e.account_id), std::move(e.positions));
}

void AppState::on(event::Instruments&& e) {
  for (Instrument& instrument : e.instruments) {
    if (debug_on()) {
      state_line("[state] INSTRUMENT sym={} additionalFields={}", debug_form(instrument.symbol),
                 debug_form(instrument.additionalFields));
    }
    // The search also sees entries added earlier in this loop, so of two instruments with one
    // symbol in the same event the later wins.
    const auto same_symbol = std::ranges::find(instruments, instrument.symbol, &Instrument::symbol);
    if (same_symbol != instruments.end()) {
      *same_symbol = std::move(instrument);
    } else {
      instruments.push_back(std::move(instrument));
    }
  }
}

bool AppState::on(event::PriceUpdate&& e,
                  std::optional<std::chrono::system_clock::time_point> now) {
  PriceQuote& update = e.quote;
  if (debug_on()) {
    state_line("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", update.symbol,
               debug_form(update.bid), debug_form(update.ask), debug_form(update.last));
  }
  // The key is a copy, which leaves `update.symbol` intact for the move into a fresh entry below.
  auto [it, fresh] = quotes.try_emplace(update.symbol);
  QuoteEntry& stored = it->second;
  if (fresh) stored.symbol = std::move(update.symbol);
  bool changed = fresh;
  // Writes and marks a change only when the value differs, so a repeated quote keeps its old
  // `changed_at`.
  const auto set = [&changed](auto& field, const auto& value) {
    if (field == value) return;
    field = value;
    changed = true;
  };
  // Take a stored bid of 10 and ask of 11, and an update with only a bid of 10.5. On the same line
  // and not whole, it leaves 10.5 and 11; if whole or from another line, the ask is cleared.
  if (e.whole || e.line != stored.line) {
    set(stored.bid, usable_price(update.bid));
    set(stored.ask, usable_price(update.ask));
    set(stored.last, usable_price(update.last));
  } else {
    // Quote and trade messages each carry only some of the values; an
    // absent one means "not in this message", not "no longer known". A
    // value that is there but no price clears its side.
    if (update.bid) set(stored.bid, usable_price(update.bid));
    if (update.ask) set(stored.ask, usable_price(update.ask));
    if (update.last) set(stored.last, usable_price(update.last));
  }
  // A new broker time counts as a change even at equal prices, while a missing one leaves the
  // stored time alone.
  if (update.time) set(stored.time, update.time);
  // The previous close says nothing of how fresh the prices are: it never
  // counts as a change (a summary must not make an old quote look new).
  if (e.whole || update.previousClose) stored.previousClose = usable_price(update.previousClose);
  stored.delayed = e.delayed;
  // Stored only now, because the comparison above needs the earlier line.
  stored.line = e.line;
  // An absent `now` also overwrites an earlier stamp: the new prices must not carry the time of
  // the old ones.
  if (changed) stored.changed_at = now;
  return changed;
}

void AppState::on(event::ShortLocateDestinations&& e) {
  if (debug_on()) state_line("[state] SHORT_LOCATE_DESTINATIONS: {}", debug_form(e.destinations));
  short_locate_destinations = std::move(e.destinations);
}

void AppState::on(event::ShortLocateUpdate&& e) {
  ShortLocateRequest& request = e.request;
  if (debug_on()) {
    state_line("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}", request.id, request.symbol,
               display_name(request.status));
  }
  const auto same_id = std::ranges::find(short_locates, request.id, &ShortLocateRequest::id);
  if (same_id != short_locates.end()) {
    *same_id = std::move(request);
  } else {
    short_locates.push_back(std::move(request));
  }
}

void AppState::on(event::OrderRejection&& e) {
  if (debug_on()) {
    state_line("[state] ORDER_REJECTION: code={} symbol={} reason={}", e.order_code, e.symbol,
               e.reason);
  }
  // The records may be shared with the session's order list and the
  // journal: a matching one is changed for this list alone.
  orders.edit_each([&e](const Order& order) { return rejection_matches(order, e); },
                   [&e](Order& order) { order.rejectReason = e.reason; });
}

void AppState::on(event::DefaultRoutes&& e) {
  if (debug_on()) state_line("[state] DEFAULT_ROUTES: {}", debug_form(e.routes));
  // Replaces all routes; nothing is merged with the earlier ones.
  default_routes = std::move(e.routes);
}

void AppState::on(event::UserSettings&& e) {
  if (debug_on()) state_line("[state] USER_SETTINGS: {} keys", e.settings.size());
  user_settings = std::move(e.settings);
}

// These events change no data, but `apply` needs an overload for each of them.
void AppState::on(event::StreamIdle&&) {}
// The screen's concern: the state's data stays as it was.
void AppState::on(event::ConnectionLost&&) {}
void AppState::on(event::BrokerLink&&) {}
void AppState::on(event::StreamStall&&) {}
void AppState::on(event::Notice&&) {}

void AppState::fill_position_symbols(std::vector<Position>& list) const {
  for (Position& position : list) {
    // Keeps a symbol that is already there, and makes sure both optionals hold a value before they
    // are dereferenced below.
    if (position.symbol || !position.positionKey || !position.positionKey->instrumentId) continue;
    const std::string& instrument_id = *position.positionKey->instrumentId;
    const auto found = std::ranges::find_if(
        instruments, [&](const Instrument& instrument) { return instrument.id == instrument_id; });
    // A position whose instrument is not known stays in the list without a symbol.
    if (found != instruments.end()) position.symbol = found->symbol;
  }
}

}  // namespace quilldesk

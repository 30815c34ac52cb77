// AppState: the broker-neutral picture of one trading session.
//
// Built by a connector during connect, then owned by the UI thread and
// changed only through apply(), one BrokerEvent at a time. Data for the
// current account replaces what is shown, data for another account is
// dropped, and account-scoped data that arrives before any account is
// current is parked per account until the account list arrives.
//
// Invariants kept by apply():
//   - `instruments` holds at most one entry per symbol; an absent symbol
//     counts as a value, so at most one entry has none;
//   - `short_locates` holds at most one request per id;
//   - after an Accounts event both pending maps are empty.
//
// Quotes: a price that is not usable (usable_price.hpp) is never stored.
// A whole quote (IBKR's line) replaces the stored prices, so a withdrawn
// side is cleared; a partial one (DXtrade) changes only the values it
// carries. A quote from another market-data line than the stored one
// replaces it whole: what an earlier line left never prices an order.
// The state reads no clock: a quote whose prices changed is stamped with the
// time the caller passes to apply() (the loop's time), and apply() says so.
//
// Order and position lists are moved in, never copied: an IBKR session or a
// busy DXtrade account sends them often. An order list's records are shared
// read-only (order_list.hpp); a rejection notice changes a shared record by
// replacing it in this state's list alone.
//
// With QUILLDESK_DEBUG set when the state code first runs, apply() writes
// "[state] ..." lines to standard error (read once per process).
//
// Not thread-safe: exactly one thread owns and uses an AppState.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "events/broker_event.hpp"
#include "types/records.hpp"

namespace quilldesk {

// One symbol's quote with what the state knows of it besides its prices.
// Read as a PriceQuote wherever only the prices matter.
struct QuoteEntry : PriceQuote {
  QuoteEntry() = default;
  QuoteEntry(PriceQuote quote) : PriceQuote(std::move(quote)) {}  // NOLINT: implicit by design
  using PriceQuote::operator=;

  // Delayed market data: shown, never used to price an order.
  bool delayed = false;
  // The market-data line that delivered it (0: none, as on DXtrade).
  std::uint64_t line = 0;
  // When its prices (or the broker's time) last changed, as the caller of
  // apply() told it; absent when that is unknown. The quote line's age, the
  // order form's freshness and the risk check's quote age count from here.
  std::optional<std::chrono::system_clock::time_point> changed_at;
};

// What one apply() changed, for the caller that reacts to it.
struct StateChange {
  // The event's quote is new, or its prices or time differ from the stored
  // ones; a repeat of the same values, or only a new `delayed` flag or
  // line, is no change.
  bool quote = false;

  bool operator==(const StateChange&) const = default;
};

class AppState {
 public:
  std::optional<AccountMetrics> metrics;
  std::vector<Account> accounts;
  std::vector<Position> positions;
  OrderList orders;                     // records shared with whoever keeps them
  std::vector<Instrument> instruments;  // unique by symbol
  std::vector<std::string> short_locate_destinations;
  std::vector<ShortLocateRequest> short_locates;  // unique by id
  std::optional<Account> current_account;
  std::unordered_map<std::string, QuoteEntry> quotes;  // key == quote.symbol
  std::unordered_map<std::string, AccountMetrics> metrics_cache;
  std::map<std::string, std::map<std::string, std::string>> default_routes;
  std::map<std::string, std::string> user_settings;
  std::unordered_map<std::string, std::vector<Position>> pending_positions;
  std::unordered_map<std::string, OrderList> pending_orders;

  // Consumes one event and updates the state. Never fails: unknown account
  // ids are ignored and lists for another account are dropped silently.
  // A quote that changes gets `now` as its QuoteEntry::changed_at (absent:
  // its time is unknown until the caller stamps it, as after a connect).
  StateChange apply(BrokerEvent event,
                    std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

  std::optional<std::string> current_account_id() const;
  // True when the id is empty, no account is current, or it is the current id.
  bool is_current_account(std::string_view account_id) const;
  // True when the user settings hold "DEFAULT_ORDER_ROUTE_<current id> STOCK".
  bool has_user_route() const;

 private:
  void on(event::Accounts&& e);
  void on(event::AccountSwitched&& e);
  void on(event::MetricsUpdate&& e);
  void on(event::Orders&& e);
  void on(event::Positions&& e);
  void on(event::Instruments&& e);
  // True when the quote changed (StateChange::quote).
  bool on(event::PriceUpdate&& e, std::optional<std::chrono::system_clock::time_point> now);
  void on(event::ShortLocateDestinations&& e);
  void on(event::ShortLocateUpdate&& e);
  void on(event::OrderRejection&& e);
  void on(event::DefaultRoutes&& e);
  void on(event::UserSettings&& e);
  void on(event::StreamIdle&& e);
  void on(event::ConnectionLost&& e);
  void on(event::BrokerLink&& e);
  void on(event::StreamStall&& e);
  void on(event::Notice&& e);

  // Positions arrive keyed by instrument id only; the screens need symbols.
  void fill_position_symbols(std::vector<Position>& list) const;
};

}  // namespace quilldesk

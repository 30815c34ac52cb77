// BrokerEvent: one message from a stream thread to the UI loop, and the
// channel types that carry it. Values are moved; an order list's records
// are shared read-only with whoever keeps them (order_list.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "types/order_list.hpp"
#include "types/records.hpp"

namespace quilldesk {

namespace event {

struct Accounts {
  std::vector<Account> accounts;
  std::optional<Account> current;
};
struct AccountSwitched {
  std::string account_id;
  // The new account's positions, when the switch brings them (IBKR): the
  // screen then never shows the new account without its positions. Absent:
  // they follow as a Positions event (DXtrade).
  std::optional<std::vector<Position>> positions;
};
struct MetricsUpdate {
  AccountMetrics metrics;
  std::string account_id;  // may be empty
};
struct Orders {
  std::string account_id;  // may be empty
  OrderList orders;
};
struct Positions {
  std::string account_id;  // may be empty
  std::vector<Position> positions;
};
struct Instruments {
  std::vector<Instrument> instruments;
};
struct PriceUpdate {
  PriceQuote quote;
  // Delayed market data (IBKR without a live data subscription): shown, but
  // never used to price an order.
  bool delayed = false;
  // The quote is the whole line (IBKR): an absent value has been withdrawn.
  // Otherwise (DXtrade) an absent value is only "not in this message".
  bool whole = false;
  // The market-data line that delivered it (IBKR's request, 0 for none): a
  // quote of a new line replaces what an earlier line left.
  std::uint64_t line = 0;
};
struct ShortLocateDestinations {
  std::vector<std::string> destinations;
};
struct ShortLocateUpdate {
  ShortLocateRequest request;
};
struct OrderRejection {
  std::string order_code;  // each may be empty
  std::string symbol;
  std::string reason;
};
struct DefaultRoutes {
  std::map<std::string, std::map<std::string, std::string>> routes;
};
struct UserSettings {
  std::map<std::string, std::string> settings;
};
// Once per socket read time-out (5 s without data).
struct StreamIdle {};
// The connection to the broker is gone; the stream ends after it. The
// reason is for the status line ("TWS closed the connection").
struct ConnectionLost {
  std::string reason;
};
// The broker's own link to its servers (TWS to IB: 1100, 1101, 1102).
struct BrokerLink {
  enum class State { Lost, Restored, RestoredDataLost };
  State state = State::Lost;
  std::string text;  // the broker's words
};
// The broker has left the session's requests unanswered for `after` with
// the connection open: its data may be stale. Sent again with stalled false
// once answers come.
struct StreamStall {
  bool stalled = true;
  std::chrono::milliseconds after{0};
};
// A notice for the status line that changes no data (a farm notice, an
// order warning).
struct Notice {
  std::string text;
};

}  // namespace event

using BrokerEvent =
    std::variant<event::Accounts, event::AccountSwitched, event::MetricsUpdate, event::Orders,
                 event::Positions, event::Instruments, event::PriceUpdate,
                 event::ShortLocateDestinations, event::ShortLocateUpdate, event::OrderRejection,
                 event::DefaultRoutes, event::UserSettings, event::StreamIdle,
                 event::ConnectionLost, event::BrokerLink, event::StreamStall, event::Notice>;

using EventSender = Sender<BrokerEvent>;
using EventReceiver = Receiver<BrokerEvent>;

}  // namespace quilldesk

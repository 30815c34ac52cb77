// BrokerEvent: one message from a stream thread to the UI loop, and the
// channel types that carry it. Values are moved; an order list's records
// are shared read-only with whoever keeps them (order_list.hpp).
#pragma once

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

}  // namespace event

using BrokerEvent =
    std::variant<event::Accounts, event::AccountSwitched, event::MetricsUpdate, event::Orders,
                 event::Positions, event::Instruments, event::PriceUpdate,
                 event::ShortLocateDestinations, event::ShortLocateUpdate, event::OrderRejection,
                 event::DefaultRoutes, event::UserSettings, event::StreamIdle>;

using EventSender = Sender<BrokerEvent>;
using EventReceiver = Receiver<BrokerEvent>;

}  // namespace quilldesk

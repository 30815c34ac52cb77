/*
 * Turns one decoded stream message into the events the rest of the program consumes. A visit on
 * the message picks the add_events overload for the kind it holds, and that overload moves the
 * payload into events appended to a fresh vector. The three kinds of quote list share one helper
 * and come out as the same event type, so a receiver can't tell them apart. apply_message runs the
 * same translation and feeds the result to an AppState, so both routes yield the same events.
 */
#include "dxtrade/wire/broker_events.hpp"

#include <type_traits>
#include <utility>

#include "base/text_format.hpp"
#include "dxtrade/wire/ws_debug.hpp"

namespace quilldesk::dxtrade {

namespace {

// The reserve counts this list alone, which is enough because the caller hands in an empty vector.
// An empty list adds no event.
void add_price_updates(std::vector<PriceQuote>&& quotes, std::vector<BrokerEvent>& out) {
  out.reserve(quotes.size());
  for (PriceQuote& quote : quotes) out.emplace_back(event::PriceUpdate{std::move(quote)});
}

void add_events(message::Accounts&& m, std::vector<BrokerEvent>& out) {
  event::Accounts accounts;
  accounts.accounts.reserve(m.accounts.size());
  for (DxTradeAccount& account : m.accounts) {
    accounts.accounts.push_back(std::move(account).into_normalized());
  }
  // A message without a current account leaves the event's own default in place.
  if (m.current) accounts.current = std::move(*m.current).into_normalized();
  out.emplace_back(std::move(accounts));
}
void add_events(message::AccountSwitched&& m, std::vector<BrokerEvent>& out) {
  out.emplace_back(event::AccountSwitched{std::move(m.account_id)});
}
void add_events(message::Metrics&& m, std::vector<BrokerEvent>& out) {
  // Metrics come first here and the account second, the reverse of Orders and Positions; the
  // braces fill by position.
  out.emplace_back(event::MetricsUpdate{std::move(m.metrics), std::move(m.account_id)});
}
void add_events(message::Orders&& m, std::vector<BrokerEvent>& out) {
  out.emplace_back(event::Orders{std::move(m.account_id), std::move(m.orders)});
}
void add_events(message::Positions&& m, std::vector<BrokerEvent>& out) {
  out.emplace_back(event::Positions{std::move(m.account_id), std::move(m.positions)});
}
void add_events(message::Instruments&& m, std::vector<BrokerEvent>& out) {
  out.emplace_back(event::Instruments{std::move(m.instruments)});
}
void add_events(message::Quotes&& m, std::vector<BrokerEvent>& out) {
  add_price_updates(std::move(m.quotes), out);
}
void add_events(message::Trades&& m, std::vector<BrokerEvent>& out) {
  add_price_updates(std::move(m.quotes), out);
}
void add_events(message::Summaries&& m, std::vector<BrokerEvent>& out) {
  add_price_updates(std::move(m.quotes), out);
}
void add_events(message::ShortLocateDestinations&& m, std::vector<BrokerEvent>& out) {
  out.emplace_back(event::ShortLocateDestinations{std::move(m.destinations)});
}
void add_events(message::ShortLocate&& m, std::vector<BrokerEvent>& out) {
  out.emplace_back(event::ShortLocateUpdate{std::move(m.request)});
}
void add_events(message::ShortLocateList&& m, std::vector<BrokerEvent>& out) {
  // An empty list gives no event at all, whereas an empty Orders list still gives one event.
  out.reserve(m.requests.size());
  for (ShortLocateRequest& request : m.requests) {
    out.emplace_back(event::ShortLocateUpdate{std::move(request)});
  }
}
void add_events(message::DefaultRoutes&& m, std::vector<BrokerEvent>& out) {
  out.emplace_back(event::DefaultRoutes{std::move(m.routes)});
}
void add_events(message::UserSettings&& m, std::vector<BrokerEvent>& out) {
  out.emplace_back(event::UserSettings{std::move(m.settings)});
}
void add_events(message::OrderRejected&& m, std::vector<BrokerEvent>& out) {
  out.emplace_back(
      event::OrderRejection{std::move(m.order_code), std::move(m.symbol), std::move(m.reason)});
}
void add_events(message::Unhandled&& m, std::vector<BrokerEvent>& /*out*/) {
  // The switch is tested first because the whole body is turned to text before it is cut to 200
  // code points.
  if (detail::ws_debug_on()) {
    const std::string body = detail::compact_json(m.body);
    detail::ws_line("[ws] Unhandled message type={} body={}", m.type,
                    truncate_code_points(body, 200));
  }
}

}  // namespace

std::vector<BrokerEvent> into_broker_events(DxTradeMessage message) {
  std::vector<BrokerEvent> out;
  // Inside the lambda m is a named variable, so without std::move it would not bind to the &&
  // overloads.
  std::visit([&out](auto&& m) { add_events(std::move(m), out); }, std::move(message));
  return out;
}

namespace ws {

void apply_message(AppState& state, DxTradeMessage message) {
  for (BrokerEvent& event : into_broker_events(std::move(message))) state.apply(std::move(event));
}

}  // namespace ws

}  // namespace quilldesk::dxtrade

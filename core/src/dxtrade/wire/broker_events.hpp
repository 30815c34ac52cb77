// Translation of decoded stream messages into BrokerEvents, and the
// connect-time shortcut that applies them straight to an AppState.
//
//   Accounts         one Accounts (each account through into_normalized)
//   AccountSwitched  one AccountSwitched
//   Metrics          one MetricsUpdate (the account text may be empty)
//   Orders / Positions / Instruments   one event of the same name
//   Quotes, Trades, Summaries          one PriceUpdate per quote, in order
//   ShortLocateDestinations            one ShortLocateDestinations
//   ShortLocate      one ShortLocateUpdate; ShortLocateList one per request
//   DefaultRoutes / UserSettings       one event of the same name
//   OrderRejected    one OrderRejection
//   Unhandled        none; with the debug switch on, the line
//                    "[ws] Unhandled message type={} body={:.200}"
//
// into_broker_events is called on the stream thread, apply_message on the
// connecting thread; neither touches shared data. Thread-safe.
#pragma once

#include <vector>

#include "events/broker_event.hpp"
#include "dxtrade/wire/message.hpp"
#include "state/app_state.hpp"

namespace quilldesk::dxtrade {

// The events of one message, in order (possibly none). Consumes the message.
[[nodiscard]] std::vector<BrokerEvent> into_broker_events(DxTradeMessage message);

namespace ws {

// Applies every event of the message, in order, with AppState::apply.
void apply_message(AppState& state, DxTradeMessage message);

}  // namespace ws

}  // namespace quilldesk::dxtrade

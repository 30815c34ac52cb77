// ibkr::connect: turns the configuration into a running IBKR session.
//
// Connects the TWS API client to `gateway_address` (default 127.0.0.1:4002)
// with the configured client id (default 2001): a reconnect takes the same
// id again once the earlier connection has closed, so it may cancel that
// connection's orders. Only when TWS refuses the id as in use (326) does it
// try the next one up, at most 8 ids in all. Then chooses the account (the configured one when
// TWS manages it, else the first), refuses a live account unless
// allow_live, loads positions, open orders, the day's completed orders
// (the current account's) and metrics into a fresh
// AppState, and opens the order-update stream and the PnL subscription for
// the streamer.
//
// `order_times` are the orders' times the session keeps and shares with
// its trackers: a caller that reconnects passes the same ones each time, so
// that an order that comes back (the day's completed orders) keeps the time
// the earlier session gave it, and the journal sees the same revision again
// rather than a new one. Nothing: a fresh set.
//
// Blocks the calling (connect) thread; a failure drops the client.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "broker/broker.hpp"
#include "config/config.hpp"
#include "ibkr/connect/order_tracker.hpp"
#include "ibkr/connect/streamer.hpp"
#include "tws/tws_client.hpp"

namespace quilldesk::ibkr {

inline constexpr std::string_view kDefaultGatewayAddress = "127.0.0.1:4002";
inline constexpr std::int32_t kDefaultClientId = 2001;

// The hint appended to a failed connection, chosen from the client's error
// text; empty when nothing in it points anywhere.
std::string_view connect_failure_hint(std::string_view error_text);

[[nodiscard]] Result<BrokerSession> connect(const Config& config, const StreamTimings& timings = {},
                                            const tws::ClientOptions& client_options = {},
                                            std::shared_ptr<OrderTimes> order_times = nullptr);

}  // namespace quilldesk::ibkr

// ibkr::connect: turns the configuration into a running IBKR session.
//
// Connects the TWS API client to `gateway_address` (default 127.0.0.1:4002)
// with the base client id (default 2001) plus a process-wide offset that
// every attempt raises by one, so a reconnect never collides with a session
// TWS has not yet let go. Then chooses the account (the configured one when
// TWS manages it, else the first), refuses a live account unless
// allow_live, loads positions, open orders and metrics into a fresh
// AppState, and opens the order-update stream and the PnL subscription for
// the streamer.
//
// Blocks the calling (connect) thread; a failure drops the client.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "broker/broker.hpp"
#include "config/config.hpp"
#include "ibkr/connect/streamer.hpp"
#include "tws/tws_client.hpp"

namespace quilldesk::ibkr {

inline constexpr std::string_view kDefaultGatewayAddress = "127.0.0.1:4002";
inline constexpr std::int32_t kDefaultClientId = 2001;

// The hint appended to a failed connection, chosen from the client's error
// text; empty when nothing in it points anywhere.
std::string_view connect_failure_hint(std::string_view error_text);

[[nodiscard]] Result<BrokerSession> connect(const Config& config, const StreamTimings& timings = {},
                                            const tws::ClientOptions& client_options = {});

}  // namespace quilldesk::ibkr

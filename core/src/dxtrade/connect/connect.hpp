// dxtrade::connect: turns the configuration into a running DXtrade session.
//
// Logs in, opens the stream and collects its snapshot, puts the session on
// the target account (the configured one, else the server's current one:
// switch, wait, drain, and a second stream when the account changed),
// refuses non-paper accounts unless allow_live, makes sure the user has a
// default stock route (settings write on the socket, REST as fallback), and
// returns the snapshot state, the shared handle and an unstarted streamer.
//
// Blocks the calling (connect) thread for the whole sequence; every failure
// returns its Error and drops what was built.
#pragma once

#include <chrono>

#include "base/error.hpp"
#include "broker/broker.hpp"
#include "config/config.hpp"
#include "config/credentials.hpp"
#include "dxtrade/connect/stream.hpp"

namespace quilldesk::dxtrade {

struct ConnectTimings {
  StreamTimings stream;
  std::chrono::milliseconds switch_wait{2'000};  // after the account switch
  std::chrono::milliseconds drain_time{2'000};   // reading the switch's updates
  std::chrono::milliseconds drain_read_timeout{500};
  std::chrono::milliseconds settings_wait{500};  // after the route settings write
};

// `tap` sees every message of the session's stream (wire_tap.hpp).
[[nodiscard]] Result<BrokerSession> connect(const Config& config, CredentialStore& credentials,
                                            const ConnectTimings& timings = {}, WireTap tap = {});

}  // namespace quilldesk::dxtrade

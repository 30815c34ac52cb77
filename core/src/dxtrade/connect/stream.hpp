// The DXtrade Atmosphere stream: opening it with the login cookies and
// collecting the initial snapshot (ws::handshake), and the streamer that
// runs it for the rest of the session.
//
// ws::handshake opens the WebSocket at <base URL, scheme ws/wss>
// "/client/connector?..." with exactly the upgrade headers Host, Cookie,
// Origin, Connection, Upgrade, Sec-WebSocket-Version, Sec-WebSocket-Key (no
// User-Agent), then reads the snapshot into a fresh AppState: phase one until
// the accounts message (at most `snapshot_wait`), phase two a short while
// after it (`after_accounts_wait`), with reads limited by `read_timeout`.
// A closed connection or read error ends the snapshot quietly.
//
// DxTradeStreamer owns the socket until start() moves it into the stream
// thread. That thread turns every message into broker events, sends
// StreamIdle after each silent `idle_timeout`, and ends (with a close frame)
// when the connection breaks or the receiver is gone. A connection that ends
// leaves the line "[ws] Stream ended: <cause>" (the client's description);
// a receiver that went away leaves none.
//
// handshake runs on the connecting thread; the stream thread is the only
// user of the socket afterwards.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "broker/broker.hpp"
#include "dxtrade/connect/ws_connection.hpp"
#include "state/app_state.hpp"

namespace quilldesk::dxtrade {

// The fixed waits and time-outs of the stream and the connect sequence.
// Tests shorten them; the program uses the defaults.
struct StreamTimings {
  std::chrono::milliseconds read_timeout{15'000};        // handshake and connect
  std::chrono::milliseconds snapshot_wait{12'000};       // until the accounts message
  std::chrono::milliseconds after_accounts_wait{3'000};  // after it
  std::chrono::milliseconds idle_timeout{5'000};         // one StreamIdle per silent interval
};

namespace ws {

// "https://" → "wss://", "http://" → "ws://", plus the connector path and
// the Atmosphere query.
std::string stream_url(std::string_view base_url);
// The part after the first "://", cut before the next "/".
std::string stream_host(std::string_view base_url);

struct Handshake {
  AppState state;
  std::string tracking_id;  // "" when the server sent none
  WsConnection socket;
};

// `tap` sees every message the stream's socket reads, the snapshot's too.
[[nodiscard]] Result<Handshake> handshake(std::string_view base_url, std::string_view cookie_header,
                                          const StreamTimings& timings = {}, WireTap tap = {});

void set_read_timeout(WsConnection& socket, std::chrono::milliseconds timeout);

}  // namespace ws

class DxTradeStreamer final : public BrokerStreamer {
 public:
  DxTradeStreamer(WsConnection socket, std::chrono::milliseconds idle_timeout);
  [[nodiscard]] Result<EventReceiver> start() && override;

 private:
  WsConnection socket_;
  std::chrono::milliseconds idle_timeout_;
};

}  // namespace quilldesk::dxtrade

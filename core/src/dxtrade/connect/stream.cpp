#include "dxtrade/connect/stream.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "base/detached_thread.hpp"
#include "base/diagnostics.hpp"
#include "dxtrade/wire/atmosphere_frame.hpp"
#include "dxtrade/wire/broker_events.hpp"

namespace quilldesk::dxtrade {

namespace ws {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Reads until `deadline` (checked between reads), applying every message to
// `state`. Returns whether an accounts message arrived; `keep_tracking_id`
// decides whether a reported tracking id replaces the current one.
struct PhaseResult {
  bool saw_accounts = false;
  bool ended = false;  // connection closed or failed
};

PhaseResult read_phase(WsConnection& socket, AppState& state, std::string& tracking_id,
                       std::chrono::steady_clock::time_point deadline,
                       std::chrono::milliseconds read_timeout, bool replace_tracking_id,
                       bool stop_on_accounts) {
  PhaseResult result;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) break;
    // A read never waits past the phase's deadline: a quiet server would
    // otherwise hold the connect a whole read time-out longer. Cutting a read
    // short loses nothing, since the connection keeps the unfinished read.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                      std::chrono::milliseconds(1);
    socket.set_read_timeout(std::min(read_timeout, left));
    WsRead read = socket.read();
    switch (read.kind) {
      case WsRead::Kind::Timeout:
      case WsRead::Kind::Other:
        continue;
      case WsRead::Kind::Closed:
      case WsRead::Kind::Error:
        result.ended = true;
        return result;
      case WsRead::Kind::Text:
        break;
    }
    // The text goes as soon as it is decoded (a full order list runs to megabytes).
    AtmosphereFrame frame = parse_atmosphere_frame(std::exchange(read.text, std::string()));
    if (frame.tracking_id && (replace_tracking_id || tracking_id.empty()))
      tracking_id = *frame.tracking_id;
    bool accounts = false;
    for (auto& message : frame.messages) {
      accounts = accounts || std::holds_alternative<message::Accounts>(message);
      apply_message(state, std::move(message));
    }
    if (accounts) result.saw_accounts = true;
    if (accounts && stop_on_accounts) return result;
  }
  return result;
}

}  // namespace

std::string stream_url(std::string_view base_url) {
  std::string url =
      replace_all(replace_all(std::string(base_url), "https://", "wss://"), "http://", "ws://");
  return url +
         // clang-format off
         "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
         "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
         "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-new"
         "&guest-mode=false";
  // clang-format on
}

std::string stream_host(std::string_view base_url) {
  std::string_view rest = base_url;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos)
    rest.remove_prefix(scheme + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

Result<Handshake> handshake(std::string_view base_url, std::string_view cookie_header,
                            const StreamTimings& timings, WireTap tap) {
  const HeaderList headers = {
      {"Host", stream_host(base_url)},   {"Cookie", std::string(cookie_header)},
      {"Origin", std::string(base_url)}, {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},          {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", ""},  // filled with 16 fresh random bytes by the client
  };
  auto socket = WsConnection::open(stream_url(base_url), headers);
  if (!socket) return fail(socket.error());
  if (tap) socket->set_tap(std::move(tap));

  Handshake result{AppState{}, std::string(), std::move(*socket)};
  set_read_timeout(result.socket, timings.read_timeout);
  const auto phase_one =
      read_phase(result.socket, result.state, result.tracking_id,
                 std::chrono::steady_clock::now() + timings.snapshot_wait, timings.read_timeout,
                 /*replace_tracking_id=*/true, /*stop_on_accounts=*/true);
  if (phase_one.saw_accounts && !phase_one.ended) {
    read_phase(result.socket, result.state, result.tracking_id,
               std::chrono::steady_clock::now() + timings.after_accounts_wait, timings.read_timeout,
               /*replace_tracking_id=*/false, /*stop_on_accounts=*/false);
  }
  set_read_timeout(result.socket, timings.read_timeout);
  return result;
}

void set_read_timeout(WsConnection& socket, std::chrono::milliseconds timeout) {
  socket.set_read_timeout(timeout);
}

}  // namespace ws

namespace {

// The program learns that the stream ended only from its channel closing, so
// the end is written down with its cause, unless the receiver went away.
void stream_thread(WsConnection socket, EventSender events) {
  std::string cause;
  try {
    while (true) {
      WsRead read = socket.read();
      bool receiver_alive = true;
      if (read.kind == WsRead::Kind::Timeout) {
        receiver_alive = events.send(event::StreamIdle{});
      } else if (read.kind == WsRead::Kind::Closed || read.kind == WsRead::Kind::Error) {
        cause = read.text.empty() ? std::string("connection closed") : std::move(read.text);
        break;
      } else if (read.kind == WsRead::Kind::Text) {
        // The text goes as soon as it is decoded, before the main thread
        // starts on the events: a full order list runs to megabytes.
        ws::AtmosphereFrame frame =
            ws::parse_atmosphere_frame(std::exchange(read.text, std::string()));
        for (auto& message : frame.messages) {
          for (auto& event : into_broker_events(std::move(message))) {
            if (!events.send(std::move(event))) {
              receiver_alive = false;
              break;
            }
          }
          if (!receiver_alive) break;
        }
      }
      if (!receiver_alive) break;
    }
  } catch (const std::exception& failure) {
    cause = failure.what();
  } catch (...) {
    cause = "unknown failure";
  }
  if (!cause.empty()) diag_line("[ws] Stream ended: " + cause);
  socket.close();
}

}  // namespace

DxTradeStreamer::DxTradeStreamer(WsConnection socket, std::chrono::milliseconds idle_timeout)
    : socket_(std::move(socket)), idle_timeout_(idle_timeout) {}

Result<EventReceiver> DxTradeStreamer::start() && {
  ws::set_read_timeout(socket_, idle_timeout_);
  auto [sender, receiver] = make_channel<BrokerEvent>();
  spawn_detached("dx-stream", [socket = std::move(socket_), events = std::move(sender)]() mutable {
    stream_thread(std::move(socket), std::move(events));
  });
  return std::move(receiver);
}

}  // namespace quilldesk::dxtrade

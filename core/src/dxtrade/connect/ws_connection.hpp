// WsConnection: one WebSocket client connection (ws:// over TCP, wss:// over
// TLS verified against the system's certificate store with SNI and host-name
// checking), as the DXtrade stream uses it.
//
// open() performs the upgrade with exactly the caller's headers, in the
// caller's order (no User-Agent is added), and follows up to 3 redirects
// (a 3xx answer with a Location header). TCP_NODELAY is set.
//
// read() waits at most the read time-out for one whole message. A time-out
// never loses data: the read stays outstanding and the next read() continues
// it, so a message that was partly received when the time ran out arrives
// whole later. write_text() may be called between reads.
//
// The library fails the connection (and read() gives Error) on a message
// larger than kMaxMessageBytes, announced or received, and on a text
// message that is not valid UTF-8, as the WebSocket protocol requires.
//
// Owned and used by one thread at a time (the connect sequence, then the
// stream thread); moving it hands it over. Not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/wire_tap.hpp"

namespace quilldesk::dxtrade {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The largest message read() takes in: room for a big account's day of
// 50,000 and more orders in one list (about 30 MiB), while a broken server
// cannot make the client hoard memory.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;

struct WsRead {
  enum class Kind {
    Text,     // a text message; `text` holds it
    Timeout,  // nothing complete within the read time-out
    Closed,   // a close frame, or the connection ended
    Error,    // any other read failure; `text` holds the description
    Other,    // a binary message (pings and pongs are answered internally)
  };
  Kind kind = Kind::Timeout;
  std::string text;
};

class WsConnection {
 public:
  // Connects to `url` ("ws://host[:port]/path?query" or "wss://..."), sending
  // `headers` as the upgrade request's header list. Failures are
  // Error::websocket with the client's description.
  [[nodiscard]] static Result<WsConnection> open(std::string_view url, const HeaderList& headers);

  WsConnection(WsConnection&&) noexcept;
  WsConnection& operator=(WsConnection&&) noexcept;
  ~WsConnection();

  void set_read_timeout(std::chrono::milliseconds timeout);
  // Every text message read() returns from now on is shown to `tap` first
  // (source "ws").
  void set_tap(WireTap tap);
  WsRead read();
  [[nodiscard]] Result<void> write_text(std::string_view text);
  // Sends a close frame (bounded wait; failures ignored) and drops the connection.
  void close();

 private:
  struct Impl;
  explicit WsConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quilldesk::dxtrade

// The stream's WebSocket URL taken apart for the connection: scheme, host,
// port and request target.
//
// "ws://" or "wss://" only; the port defaults to 80 or 443; user information
// ("user@") is dropped from the host but kept in the Host header text; an
// IPv6 host is written in brackets. Failures are Error::websocket texts
// starting "Failed to build WS request: ".
//
// Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace quilldesk::dxtrade {

struct ParsedUrl {
  bool tls = false;
  std::string host;  // without port
  std::string port;
  std::string host_header;  // as written in the URL (with a port if given)
  std::string target;       // path and query, "/" at least
};

[[nodiscard]] Result<ParsedUrl> parse_url(std::string_view url);

}  // namespace quilldesk::dxtrade

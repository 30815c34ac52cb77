#include "dxtrade/connect/ws_url.hpp"

#include <fmt/format.h>

namespace quilldesk::dxtrade {

Result<ParsedUrl> parse_url(std::string_view url) {
  ParsedUrl parsed;
  std::string_view rest;
  if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else if (url.starts_with("wss://")) {
    parsed.tls = true;
    rest = url.substr(6);
  } else {
    return fail(Error::websocket(
        fmt::format("Failed to build WS request: unsupported URL scheme in {}", url)));
  }
  const auto slash = rest.find_first_of("/?");
  parsed.host_header = std::string(rest.substr(0, slash));
  const std::string_view target = slash == std::string_view::npos ? "/" : rest.substr(slash);
  parsed.target = target.front() == '?' ? fmt::format("/{}", target) : std::string(target);
  if (parsed.host_header.empty())
    return fail(Error::websocket("Failed to build WS request: empty host"));
  std::string_view authority = parsed.host_header;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with("[")) {  // [IPv6]:port
    const auto close = authority.find(']');
    if (close == std::string_view::npos)
      return fail(Error::websocket("Failed to build WS request: bad host"));
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':')
      port = authority.substr(close + 2);
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  parsed.host = std::string(host);
  parsed.port = port.empty() ? (parsed.tls ? "443" : "80") : std::string(port);
  return parsed;
}

}  // namespace quilldesk::dxtrade

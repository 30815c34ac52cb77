// Internal to the connector: building and sending the handle's requests
// (send_lenient also carries connect's settings write).
//
// Every request of an established session carries the session headers
// (DxTradeSession::auth_headers) in list order. Two ways to send:
//   HttpAgent::request   for the operations whose failure is returned: a
//                        status >= 400 or an unreadable body is the failure;
//   send_lenient         for the requests whose outcome is only logged or
//                        whose body may be discarded (pre-check, quote
//                        subscription, order history, locate issue): a
//                        status >= 400 is still a failure, but an unreadable
//                        body of a success counts as the empty text.
//
// Thread-safe; each call blocks for one HTTP round trip.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "dxtrade/http/dxtrade_session.hpp"

namespace quilldesk::dxtrade::detail {

// `method` to `url` with the session headers and `body` (absent: none).
[[nodiscard]] HttpRequest session_request(const DxTradeSession& session, HttpMethod method,
                                          std::string url,
                                          std::optional<std::string> body = std::nullopt);

// The response body text (empty when it could not be read), or the failure:
// the client's own error when no response arrived, "HTTP {} from {}: {}" for
// a status >= 400.
[[nodiscard]] Result<std::string> send_lenient(const HttpAgent& agent, const HttpRequest& request);

// The HTTP client's description of a failure, without the "HTTP error: "
// prefix that the display text of Error adds.
[[nodiscard]] std::string failure_text(const Error& error);

// The current account id, or "" when none is set (copied under its lock).
[[nodiscard]] std::string account_or_empty(const DxTradeSession& session);

}  // namespace quilldesk::dxtrade::detail

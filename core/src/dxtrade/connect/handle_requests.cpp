/*
 * Builds the handle's requests from the session and reduces each lenient exchange to a body text
 * or an error, keeping no state of its own.
 */
#include "dxtrade/connect/handle_requests.hpp"

#include <utility>
#include <variant>

namespace quilldesk::dxtrade::detail {

HttpRequest session_request(const DxTradeSession& session, HttpMethod method, std::string url,
                            std::optional<std::string> body) {
  return HttpRequest{
      .method = method,
      .url = std::move(url),
      .headers = session.auth_headers(),
      .body = std::move(body),
  };
}

Result<std::string> send_lenient(const HttpAgent& agent, const HttpRequest& request) {
  auto response = agent.exchange(request);
  if (!response) return fail(std::move(response.error()));
  // Text held beside a body error is dropped, so a 502 with an unreadable body still fails with
  // its status and URL.
  const std::string_view body =
      response->body_error ? std::string_view() : std::string_view(response->body);
  if (response->status >= 400) return fail(Error::http_status(response->status, request.url, body));
  return std::string(body);
}

std::string failure_text(const Error& error) {
  // Kinds other than HTTP and I/O fall through to the full display text.
  if (const auto* http = std::get_if<HttpError>(&error.value())) return http->text;
  if (const auto* io = std::get_if<IoError>(&error.value())) return io->code.message();
  return error.display();
}

std::string account_or_empty(const DxTradeSession& session) {
  // With no account set, a locate URL carries an empty accountId and is still sent.
  return session.account_id().value_or(std::string());
}

}  // namespace quilldesk::dxtrade::detail

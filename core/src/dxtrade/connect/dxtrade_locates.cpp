// The short-locate operations of DxTradeHandle. The server's answers to them
// arrive on the stream (SHORT_LOCATE_* messages), so the HTTP responses are
// only checked for failure.
#include <string>

#include <fmt/format.h>

#include "base/diagnostics.hpp"
#include "base/text_format.hpp"
#include "dxtrade/connect/dxtrade_handle.hpp"
#include "dxtrade/connect/handle_requests.hpp"
#include "dxtrade/http/debug_switch.hpp"
#include "dxtrade/http/query_encoding.hpp"

namespace quilldesk::dxtrade {

namespace {

// One locate POST with no body. `request_line` and `failure_line` are the
// debug line templates, `failure_message` the template of the returned
// error; each takes one "{}".
Result<std::string> post_locate(const DxTradeSession& session, const std::string& url,
                                fmt::format_string<const std::string&> request_line,
                                fmt::format_string<const std::string&> failure_line,
                                fmt::format_string<const std::string&> failure_message) {
  const bool debug = debug_enabled();
  if (debug) diag_line(fmt::format(request_line, url));
  auto answer = detail::send_lenient(session.agent(),
                                     detail::session_request(session, HttpMethod::Post, url));
  if (!answer) {
    const std::string description = detail::failure_text(answer.error());
    if (debug) diag_line(fmt::format(failure_line, description));
    return fail(Error::http(fmt::format(failure_message, description)));
  }
  return answer;
}

}  // namespace

Result<void> DxTradeHandle::request_short_locate(std::string_view symbol, std::int64_t quantity) {
  const std::string url = fmt::format(
      "{}/api/shortlocate/issue?accountId={}&symbol={}&quantity={}", session_.base_url(),
      percent_encode_query_value(detail::account_or_empty(session_)),
      percent_encode_query_value(symbol), quantity);
  auto answer = post_locate(session_, url, "[sls] POST {}", "[sls] issue failed: {}",
                            "Short locate issue failed: {}");
  if (!answer) return fail(std::move(answer.error()));
  if (debug_enabled()) {
    diag_line(fmt::format("[sls] issue response: {}", truncate_code_points(*answer, 500)));
  }
  return {};
}

Result<void> DxTradeHandle::accept_short_locate(std::string_view request_id) {
  // The server names the id "shortLocateOrderId" here but "locateId" in the
  // decline request; both take the locate record's id.
  const std::string url = fmt::format(
      "{}/api/shortlocate/accept?accountId={}&shortLocateOrderId={}", session_.base_url(),
      percent_encode_query_value(detail::account_or_empty(session_)),
      percent_encode_query_value(request_id));
  auto answer = post_locate(session_, url, "[sls] POST {} (accept)", "[sls] accept failed: {}",
                            "Short locate accept failed: {}");
  if (!answer) return fail(std::move(answer.error()));
  return {};
}

Result<void> DxTradeHandle::decline_short_locate(std::string_view request_id) {
  const std::string url =
      fmt::format("{}/api/shortlocate/decline?accountId={}&locateId={}", session_.base_url(),
                  percent_encode_query_value(detail::account_or_empty(session_)),
                  percent_encode_query_value(request_id));
  auto answer = post_locate(session_, url, "[sls] POST {} (decline)", "[sls] decline failed: {}",
                            "Short locate decline failed: {}");
  if (!answer) return fail(std::move(answer.error()));
  return {};
}

}  // namespace quilldesk::dxtrade

// HttpAgent: the one HTTP client of a DXtrade session (libcurl underneath).
//
// Every request of the DXtrade connector goes through the agent that the login
// made. Its settings are fixed: the browser user agent below, 30-second limits
// for the whole request and for establishing the connection, redirects
// followed up to 5 times (http and https only), no proxy whatever the
// environment says, TLS peers and host names verified against the system's
// certificate store, bodies decoded for any content encoding the server
// applies (gzip, deflate, br, zstd). Tests may shorten the time limits.
//
// What goes on the wire, in this order:
//   request line, Host, User-Agent, the caller's headers in the caller's order,
//   then Content-Length when a body is sent (a POST or PUT always sends one).
// libcurl writes Host and User-Agent before any caller header; that is the one
// place where the received order can differ from a browser's. Nothing else is
// added: libcurl's default "Accept", its own "Accept-Encoding", the form
// "Content-Type" of a POST and "Expect: 100-continue" are suppressed, so a
// caller that wants one of them lists it. A header with an empty value is sent
// as "Name:" with nothing after it. A header name or value holding CR, LF or
// NUL is refused (Error::http) instead of being allowed to split the request.
// The agent keeps no cookies of its own: the caller sends "Cookie" itself and
// reads "set-cookie" from the response (CookieJar).
//
// Outcomes:
//   exchange() fails only when no response arrived: Error::http with libcurl's
//     description (connection refused, TLS failure, time-out, malformed reply,
//     too many redirects, ...). Any status is a response. When the status line
//     and headers arrived but the body failed, the response carries body_error
//     (an Io error: timed_out for a time-out) and an empty body.
//   request() is exchange() plus: status >= 400 is
//     Error::http_status(status, url, body) ("HTTP {} from {}: {}", the body
//     empty when it could not be read); a body_error of a success status is
//     returned as the failure.
//
// Thread-safety: one agent serves any number of threads at once; each request
// uses a libcurl handle of its own, taken from a small pool so that sequential
// requests reuse connections. Moving an agent leaves the source unusable.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quilldesk::dxtrade {

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";
inline constexpr long kMaxRedirects = 5;

enum class HttpMethod { Get, Post, Put, Delete };

std::string_view http_method_name(HttpMethod method);  // "GET", "POST", ...

struct HttpHeader {
  std::string name;
  std::string value;

  bool operator==(const HttpHeader&) const = default;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order
  // Absent: no body. POST and PUT without a body still send
  // "Content-Length: 0", which servers expect of those methods.
  std::optional<std::string> body;
};

struct HttpResponse {
  long status = 0;
  // The URL that answered: the request URL, or the last redirect target.
  std::string url;
  // Every header of the final response in the order received, names as the
  // server spelled them; repeated headers (set-cookie) appear once each.
  std::vector<HttpHeader> headers;
  // The decoded body bytes (not checked for UTF-8).
  std::string body;
  // Set when the body could not be read completely; body is then empty.
  std::optional<Error> body_error;

  // Values of every header called `name` (compared without regard to case).
  std::vector<std::string_view> header_values(std::string_view name) const;
};

struct HttpAgentSettings {
  std::chrono::milliseconds request_timeout{30'000};
  std::chrono::milliseconds connect_timeout{30'000};
};

class HttpAgent {
 public:
  explicit HttpAgent(HttpAgentSettings settings = {});
  ~HttpAgent();
  HttpAgent(HttpAgent&&) noexcept;
  HttpAgent& operator=(HttpAgent&&) noexcept;
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  // See the header comment for what each returns.
  [[nodiscard]] Result<HttpResponse> exchange(const HttpRequest& request) const;
  [[nodiscard]] Result<HttpResponse> request(const HttpRequest& request) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quilldesk::dxtrade

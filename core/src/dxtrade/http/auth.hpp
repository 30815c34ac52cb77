// Logging in to a DXtrade server and switching its account, the way the
// server's own browser client does (module `auth`).
//
// auth::login runs the login steps of connect:
//   1. an HttpAgent with the fixed settings (http_agent.hpp);
//   2. the base URL: the configured base_url without any trailing "/";
//   3. user name and password from the credential store;
//   4. GET the base URL with landing_page_headers(), merge its cookies and
//      find the CSRF token in its body (find_csrf_token);
//   5. POST base URL + "/api/auth/login" with login_headers() and the compact
//      JSON body {"password":...,"username":...} (keys in ascending order),
//      merge its cookies;
//   6. the answer must be one JSON value whose "/loginInfoTO/successful" is
//      the boolean true.
// Failures, each ending the login with nothing kept:
//   the credential store's Error::config (before anything is sent);
//   Error::http from the landing page or the login request (no connection,
//     time-out, status >= 400 as "HTTP {} from {}: {}");
//   Error::io when a body cannot be read (timed_out for a time-out);
//   Error::json when the login answer is not one JSON value (or repeats a
//     key within an object, or nests deeper than kMaxJsonDepth: such an
//     answer is never rendered);
//   Error::login("Login failed: " + the answer as indented JSON) otherwise;
//   Error::login when user name or password is not UTF-8 (JSON cannot carry it).
//
// auth::switch_account: POST base URL + "/api/accounts/switch?accountId=" +
// the percent-encoded account id, no body, account_switch_headers(). Any
// response merges its cookies into `cookies`. A status >= 400 is not a
// failure: the line "[auth] switch_account got {status} for account {id}:
// {body}" goes to standard error and the switch counts as done: the answer is
// not what confirms a switch, the stream's account message is. Only a failure
// without a response returns an error (Error::http with the client's
// description), and the jar is then unchanged.
//
// Thread-safety: both block on the network. switch_account reads and writes
// `cookies` without locking; a session calls it with its cookie lock held.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/config.hpp"
#include "config/credentials.hpp"
#include "dxtrade/http/cookie_jar.hpp"
#include "dxtrade/http/http_agent.hpp"

namespace quilldesk::dxtrade {

// What the login hands to the rest of connect.
struct LoginOutcome {
  HttpAgent agent;
  std::string base_url;    // without trailing "/"
  std::string csrf_token;  // "" when the landing page has none
  CookieJar cookies;       // landing page and login cookies
};

namespace auth {

// `base_url` without any trailing "/" characters.
std::string_view trim_trailing_slashes(std::string_view base_url);

// The token of the page's CSRF tag: after the first `name="csrf"`, the text
// following the first `content="` up to the next double quote. "" when any of
// the three is missing (not an error: requests then carry an empty token).
std::string find_csrf_token(std::string_view page);

// The body of the login POST's answer: success when it is JSON whose
// "/loginInfoTO/successful" is exactly true; otherwise the JSON error, or
// Error::login "Login failed: " and the answer as indented JSON.
[[nodiscard]] Result<void> read_login_answer(std::string_view body);

[[nodiscard]] Result<LoginOutcome> login(const Config& config, CredentialStore& credentials);

[[nodiscard]] Result<void> switch_account(const HttpAgent& agent, std::string_view base_url,
                                          std::string_view csrf_token, std::string_view account_id,
                                          CookieJar& cookies);

}  // namespace auth
}  // namespace quilldesk::dxtrade

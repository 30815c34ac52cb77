// DxTradeSession: the shared state of a connected DXtrade session.
//
// Design: the DXtrade BrokerHandle (DxTradeHandle, written with the trading
// operations in dxtrade/connect) owns one DxTradeSession and builds every
// request from it. Keeping the state here, apart from the operations, puts
// both locks and the rule that joins them in one small class: the cookie jar
// and the current account id each sit behind their own mutex, no method holds
// both at once, and no lock is ever handed out.
//
// Contents:
//   constant after construction: base URL (no trailing "/"), CSRF token
//     (fixed at login, "" when the page had none), Atmosphere tracking id
//     ("" when the stream reported none), stock route (chosen at connect),
//     allow_live, and the HttpAgent (itself thread-safe);
//   guarded by cookies_mutex_: the CookieJar;
//   guarded by account_mutex_: the current account id.
//
// Every request of an established session carries auth_headers(), applied in
// list order. Thread-safety: every method may be called from any thread at
// once. Not copyable or movable (it owns its locks); share it through the
// handle.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "dxtrade/http/cookie_jar.hpp"
#include "dxtrade/http/http_agent.hpp"

namespace quilldesk::dxtrade {

// What connect has gathered when it builds the session.
struct DxTradeSessionSetup {
  std::string base_url;
  std::string csrf_token;
  std::string tracking_id;
  std::optional<std::string> stock_route;
  HttpAgent agent;
  CookieJar cookies;
  std::optional<std::string> account_id;
  bool allow_live = false;
};

class DxTradeSession {
 public:
  explicit DxTradeSession(DxTradeSessionSetup setup);
  DxTradeSession(const DxTradeSession&) = delete;
  DxTradeSession& operator=(const DxTradeSession&) = delete;

  const std::string& base_url() const { return base_url_; }
  const std::string& csrf_token() const { return csrf_token_; }
  const std::string& tracking_id() const { return tracking_id_; }
  const std::optional<std::string>& stock_route() const { return stock_route_; }
  bool allow_live() const { return allow_live_; }
  const HttpAgent& agent() const { return agent_; }

  // The 16 request headers, in this order: Content-Type, Accept,
  // Accept-Language, Accept-Encoding, X-Requested-With, X-CSRF-Token,
  // X-Atmosphere-tracking-id, Sec-CH-UA, Sec-CH-UA-Mobile, Sec-CH-UA-Platform,
  // Sec-Fetch-Dest, Sec-Fetch-Mode, Sec-Fetch-Site, Origin (base URL),
  // Referer (base URL + "/"), Cookie (the jar, read under its lock).
  std::vector<HttpHeader> auth_headers() const;

  // The jar's "Cookie" header text, read under its lock.
  std::string cookie_header() const;

  // A copy of the current account id, taken under its lock.
  std::optional<std::string> account_id() const;

  // The handle's account switch: holds the cookie lock for the whole
  // auth::switch_account exchange (so no request reads a half-updated jar),
  // releases it, and only then sets the current account id under its own
  // lock. On failure (no response) returns that error unchanged and leaves
  // the account id as it was; a status >= 400 counts as done (auth.hpp).
  [[nodiscard]] Result<void> switch_account(std::string_view account_id);

 private:
  // Constant after construction.
  const std::string base_url_;
  const std::string csrf_token_;
  const std::string tracking_id_;
  const std::optional<std::string> stock_route_;
  const bool allow_live_;
  const HttpAgent agent_;

  mutable std::mutex cookies_mutex_;
  // Guarded by cookies_mutex_.
  CookieJar cookies_;

  mutable std::mutex account_mutex_;
  // Guarded by account_mutex_.
  std::optional<std::string> account_id_;
};

}  // namespace quilldesk::dxtrade

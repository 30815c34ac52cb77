/*
 * Moves connect's results into the session, then builds request headers from them; the guarded
 * values leave only as copies, so callers hold nothing that needs a lock.
 */
#include "dxtrade/http/dxtrade_session.hpp"

#include <utility>

#include "dxtrade/http/auth.hpp"
#include "dxtrade/http/browser_headers.hpp"

namespace quilldesk::dxtrade {

DxTradeSession::DxTradeSession(DxTradeSessionSetup setup)
    : base_url_(std::move(setup.base_url)),
      csrf_token_(std::move(setup.csrf_token)),
      tracking_id_(std::move(setup.tracking_id)),
      stock_route_(std::move(setup.stock_route)),
      allow_live_(setup.allow_live),
      agent_(std::move(setup.agent)),
      cookies_(std::move(setup.cookies)),
      account_id_(std::move(setup.account_id)) {}

std::vector<HttpHeader> DxTradeSession::auth_headers() const {
  // cookie_header() takes and releases cookies_mutex_ itself; calling this with that mutex held
  // would lock it twice, which std::mutex does not allow.
  return session_headers(base_url_, csrf_token_, tracking_id_, cookie_header());
}

std::string DxTradeSession::cookie_header() const {
  std::lock_guard lock(cookies_mutex_);
  return cookies_.to_header_string();
}

std::optional<std::string> DxTradeSession::account_id() const {
  std::lock_guard lock(account_mutex_);
  return account_id_;
}

Result<void> DxTradeSession::switch_account(std::string_view account_id) {
  {
    std::lock_guard lock(cookies_mutex_);
    auto switched = auth::switch_account(agent_, base_url_, csrf_token_, account_id, cookies_);
    if (!switched) return switched;
  }
  std::lock_guard lock(account_mutex_);
  // Copied into an owned string, since the viewed text may not outlive the call.
  account_id_ = std::string(account_id);
  return {};
}

}  // namespace quilldesk::dxtrade

// The browser-like request headers of the DXtrade session.
//
// The server serves its own browser client; requests that do not look like
// that client's (Chrome 133 on Linux, same-origin XMLHttpRequests) may be
// refused, so every list below copies what the browser sends, in the
// browser's order. Callers apply a list in order (HttpAgent keeps it).
//
// Pure functions over their arguments; thread-safe.
#pragma once

#include <string_view>
#include <vector>

#include "dxtrade/http/http_agent.hpp"

namespace quilldesk::dxtrade {

inline constexpr std::string_view kJsonContentType = "application/json; charset=UTF-8";
inline constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";
inline constexpr std::string_view kAcceptEncoding = "gzip, deflate, br, zstd";
// The double quotes are part of these two values.
inline constexpr std::string_view kSecChUa =
    R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
inline constexpr std::string_view kSecChUaPlatform = R"("Linux")";

// The top-level navigation to the landing page: no cookie, no token.
std::vector<HttpHeader> landing_page_headers();

// The login request: like an XMLHttpRequest of the page, without the CSRF
// token (the page has not used it yet) and without a tracking id.
std::vector<HttpHeader> login_headers(std::string_view base_url, std::string_view cookie_header);

// The account switch: the login's headers plus "X-CSRF-Token" after
// "X-Requested-With"; no tracking id.
std::vector<HttpHeader> account_switch_headers(std::string_view base_url,
                                               std::string_view csrf_token,
                                               std::string_view cookie_header);

// The 16 headers of every request of an established session (auth_headers).
std::vector<HttpHeader> session_headers(std::string_view base_url, std::string_view csrf_token,
                                        std::string_view tracking_id,
                                        std::string_view cookie_header);

}  // namespace quilldesk::dxtrade

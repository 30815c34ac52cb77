/*
 * Builds the ordered header lists for the session's requests. The landing page has a list of its
 * own, modelled on a page navigation; login, account switch and session requests share
 * xhr_headers() and differ only in which optional headers they switch on. Each list owns copies of
 * its strings, so the arguments need not outlive the call.
 */
#include "dxtrade/http/browser_headers.hpp"

#include <optional>
#include <string>

namespace quilldesk::dxtrade {

namespace {

HttpHeader header(std::string_view name, std::string_view value) {
  return HttpHeader{std::string(name), std::string(value)};
}

// The XMLHttpRequest headers shared by login, switch and session requests.
// `csrf_token` / `tracking_id` absent: that header is not sent at all.
std::vector<HttpHeader> xhr_headers(std::string_view base_url,
                                    std::optional<std::string_view> csrf_token,
                                    std::optional<std::string_view> tracking_id,
                                    std::string_view cookie_header) {
  std::vector<HttpHeader> headers;
  // Fourteen fixed headers plus the two optional ones: a login sends 14, an account switch 15, a
  // session request 16.
  headers.reserve(16);
  headers.push_back(header("Content-Type", kJsonContentType));
  headers.push_back(header("Accept", "*/*"));
  headers.push_back(header("Accept-Language", kAcceptLanguage));
  // Announces the encodings a response may use, so whatever reads the body has to decode them.
  headers.push_back(header("Accept-Encoding", kAcceptEncoding));
  headers.push_back(header("X-Requested-With", "XMLHttpRequest"));
  // Only nullopt drops the header; an empty token still sends it with an empty value. Its place in
  // the list is part of the imitated order.
  if (csrf_token) headers.push_back(header("X-CSRF-Token", *csrf_token));
  if (tracking_id) headers.push_back(header("X-Atmosphere-tracking-id", *tracking_id));
  headers.push_back(header("Sec-CH-UA", kSecChUa));
  headers.push_back(header("Sec-CH-UA-Mobile", "?0"));
  headers.push_back(header("Sec-CH-UA-Platform", kSecChUaPlatform));
  headers.push_back(header("Sec-Fetch-Dest", "empty"));
  headers.push_back(header("Sec-Fetch-Mode", "cors"));
  headers.push_back(header("Sec-Fetch-Site", "same-origin"));
  headers.push_back(header("Origin", base_url));
  // Adds the slash itself, so base_url must come without one: "host/" would give "host//" here and
  // a wrong Origin above.
  headers.push_back(HttpHeader{"Referer", std::string(base_url) + "/"});
  // Sent even when the jar is empty, then with an empty value.
  headers.push_back(header("Cookie", cookie_header));
  return headers;
}

}  // namespace

// "none" for Sec-Fetch-Site marks a navigation the user started, not one coming from another page,
// which fits the missing Referer and Origin.
std::vector<HttpHeader> landing_page_headers() {
  return {
      header("Accept",
             "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
             "image/apng,*/*;q=0.8"),
      header("Accept-Language", kAcceptLanguage),
      header("Accept-Encoding", kAcceptEncoding),
      header("Sec-CH-UA", kSecChUa),
      header("Sec-CH-UA-Mobile", "?0"),
      header("Sec-CH-UA-Platform", kSecChUaPlatform),
      header("Sec-Fetch-Dest", "document"),
      header("Sec-Fetch-Mode", "navigate"),
      header("Sec-Fetch-Site", "none"),
      header("Sec-Fetch-User", "?1"),
      header("Upgrade-Insecure-Requests", "1"),
  };
}

std::vector<HttpHeader> login_headers(std::string_view base_url, std::string_view cookie_header) {
  return xhr_headers(base_url, std::nullopt, std::nullopt, cookie_header);
}

std::vector<HttpHeader> account_switch_headers(std::string_view base_url,
                                               std::string_view csrf_token,
                                               std::string_view cookie_header) {
  // The token converts to an engaged optional even when it is empty, so the header is present in
  // every switch request.
  return xhr_headers(base_url, csrf_token, std::nullopt, cookie_header);
}

std::vector<HttpHeader> session_headers(std::string_view base_url, std::string_view csrf_token,
                                        std::string_view tracking_id,
                                        std::string_view cookie_header) {
  return xhr_headers(base_url, csrf_token, tracking_id, cookie_header);
}

}  // namespace quilldesk::dxtrade

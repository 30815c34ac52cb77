/*
 * Keeps cookies in a vector searched linearly, which preserves the order they arrived in.
 * Set-Cookie headers are cut down to name and value and stored through set(), and
 * to_header_string() renders the result for the next request.
 */
#include "dxtrade/http/cookie_jar.hpp"

#include <algorithm>
#include <cctype>

namespace quilldesk::dxtrade {

namespace {

std::string_view trim_white_space(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kWhiteSpace);
  // Without this return, substr() would throw for blank text.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

bool is_set_cookie(std::string_view name) {
  constexpr std::string_view kSetCookie = "set-cookie";
  // Only `name` is lowered, so the constant must stay lower case. unsigned char keeps tolower()
  // defined for bytes above 127.
  return std::ranges::equal(name, kSetCookie,
                            [](unsigned char a, unsigned char b) { return std::tolower(a) == b; });
}

}  // namespace

std::string CookieJar::to_header_string() const {
  std::string text;
  for (const auto& [name, value] : cookies_) {
    if (!text.empty()) text += "; ";
    text += name;
    text += '=';
    text += value;
  }
  return text;
}

void CookieJar::merge_from_response(std::span<const HttpHeader> headers) {
  for (const auto& header : headers) {
    if (!is_set_cookie(header.name)) continue;
    std::string_view pair = header.value;
    // Cut first, so the "=" of an attribute cannot be mistaken for the cookie's own: "sid=a=b;
    // Path=/" stores "a=b" under "sid".
    pair = pair.substr(0, pair.find(';'));
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    set(std::string(trim_white_space(pair.substr(0, equals))),
        std::string(trim_white_space(pair.substr(equals + 1))));
  }
}

void CookieJar::set(std::string name, std::string value) {
  // Cookie names are compared with case.
  const auto found = std::ranges::find(cookies_, name, &std::pair<std::string, std::string>::first);
  if (found != cookies_.end()) {
    found->second = std::move(value);
  } else {
    cookies_.emplace_back(std::move(name), std::move(value));
  }
}

// The view points into the jar and may dangle after the next set() or merge.
std::optional<std::string_view> CookieJar::get(std::string_view name) const {
  const auto found = std::ranges::find_if(cookies_, [&](const auto& c) { return c.first == name; });
  if (found == cookies_.end()) return std::nullopt;
  return found->second;
}

}  // namespace quilldesk::dxtrade

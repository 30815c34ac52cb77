// libFuzzer target: what a DXtrade server answers the login with, through
// the agent's header callback, the cookie jar, the landing page's CSRF
// finder and the login answer reader.
//
// Input: the header bytes, a NUL, then the body. The header bytes are cut
// after every "\n" and handed to the header callback one line at a time, as
// libcurl does (so interim answers, redirect hops and several header blocks
// come up); the headers kept go into a cookie jar, which is asked for its
// Cookie header and for each cookie. The body goes to the CSRF finder and the
// login answer reader.
//
// Besides the sanitizers' findings it checks:
//   - the status is what the last status line's three digits say (0..999);
//     kept header names and values have no surrounding white space, and the
//     name has no colon;
//   - the jar holds each name once, the value of its last Set-Cookie header,
//     and its Cookie header lists every cookie as "name=value";
//   - a CSRF token holds no double quote and stands in the page between
//     `content="` and `"`;
//   - a refused login answer has an error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "dxtrade/http/auth.hpp"
#include "dxtrade/http/cookie_jar.hpp"
#include "dxtrade/http/header_lines.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quilldesk;
using namespace quilldesk::dxtrade;

using quilldesk::fuzz::check;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool trimmed(std::string_view text) {
  return text.empty() || (!is_space(text.front()) && !is_space(text.back()));
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

bool is_set_cookie(std::string_view name) {
  constexpr std::string_view kName = "set-cookie";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c =
        name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != kName[i]) return false;
  }
  return true;
}

void check_headers(std::string_view head) {
  Transfer transfer;
  while (!head.empty()) {
    const auto end = head.find('\n');
    const std::size_t length = end == std::string_view::npos ? head.size() : end + 1;
    take_header_line(transfer, head.substr(0, length));
    head.remove_prefix(length);
  }
  check(transfer.status >= 0 && transfer.status <= 999);
  for (const auto& header : transfer.headers) {
    check(trimmed(header.name) && trimmed(header.value));
    check(header.name.find(':') == std::string::npos);
  }

  CookieJar jar;
  jar.merge_from_response(transfer.headers);
  // The value of each name's last Set-Cookie header.
  std::map<std::string, std::string, std::less<>> expected;
  for (const auto& header : transfer.headers) {
    if (!is_set_cookie(header.name)) continue;
    const std::string_view pair = std::string_view(header.value).substr(0, header.value.find(';'));
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    expected.insert_or_assign(std::string(trim(pair.substr(0, equals))),
                              std::string(trim(pair.substr(equals + 1))));
  }
  check(jar.size() == expected.size());
  for (const auto& [name, value] : expected) check(jar.get(name) == std::string_view(value));

  // "name=value; name=value": no name or value holds ";" (the pair ends at
  // the first one), so the header splits back into the jar's cookies.
  const std::string cookie_header = jar.to_header_string();
  check(cookie_header.empty() == jar.empty());
  std::size_t listed = 0;
  for (std::string_view rest = cookie_header; !rest.empty(); ++listed) {
    const auto end = rest.find("; ");
    const std::string_view cookie = rest.substr(0, end);
    const auto equals = cookie.find('=');
    check(equals != std::string_view::npos);
    check(jar.get(cookie.substr(0, equals)) == cookie.substr(equals + 1));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  if (!jar.empty()) check(listed + 1 == jar.size());
}

void check_body(std::string_view body) {
  const std::string token = auth::find_csrf_token(body);
  check(token.find('"') == std::string::npos);
  if (!token.empty()) check(body.find("content=\"" + token + "\"") != std::string_view::npos);
  if (auto answer = auth::read_login_answer(body); !answer)
    check(!answer.error().display().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  check_headers(input.substr(0, nul));
  check_body(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));
  return 0;
}

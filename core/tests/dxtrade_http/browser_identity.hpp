// The browser our DXtrade requests present themselves as, spelled the way a
// server must receive it. Tests compare received headers with these texts
// rather than with the connector's own constants, so a changed constant fails.
#pragma once

#include <string>
#include <vector>

#include "dxtrade/http/http_agent.hpp"

namespace quilldesk::dxtrade::testing {

inline constexpr const char* kUserAgentText =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";
inline constexpr const char* kSecChUaText =
    R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";

// The 16 headers of an authenticated session request for the given values,
// written out as the browser client sends them (Host, User-Agent and
// Content-Length aside).
inline std::vector<HttpHeader> expected_session_headers(const std::string& base,
                                                        const std::string& csrf,
                                                        const std::string& tracking,
                                                        const std::string& cookie) {
  return {
      {"Content-Type", "application/json; charset=UTF-8"},
      {"Accept", "*/*"},
      {"Accept-Language", "en-US,en;q=0.9"},
      {"Accept-Encoding", "gzip, deflate, br, zstd"},
      {"X-Requested-With", "XMLHttpRequest"},
      {"X-CSRF-Token", csrf},
      {"X-Atmosphere-tracking-id", tracking},
      {"Sec-CH-UA", kSecChUaText},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", "\"Linux\""},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-origin"},
      {"Origin", base},
      {"Referer", base + "/"},
      {"Cookie", cookie},
  };
}

}  // namespace quilldesk::dxtrade::testing

// The browser our DXtrade requests present themselves as, spelled the way a
// server must receive it. Tests compare received headers with these texts
// rather than with the connector's own constants, so a changed constant fails.
#pragma once

namespace quilldesk::dxtrade::testing {

inline constexpr const char* kUserAgentText =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";
inline constexpr const char* kSecChUaText =
    R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";

}  // namespace quilldesk::dxtrade::testing

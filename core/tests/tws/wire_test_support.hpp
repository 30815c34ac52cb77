// Building TWS payloads in tests from readable field lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilldesk::tws::testing {

// Fields each followed by NUL, as on the wire.
inline std::string payload_of(const std::vector<std::string>& fields) {
  std::string out;
  for (const auto& f : fields) {
    out += f;
    out += '\0';
  }
  return out;
}

// "a|b|" -> the payload "a\0b\0": the way the protocol notes print messages.
inline std::string payload_from_bars(std::string_view bars) {
  std::string out(bars);
  for (char& c : out) {
    if (c == '|') c = '\0';
  }
  return out;
}

// The payload with NULs shown as '|', for readable failure output.
inline std::string bars_of(std::string_view payload) {
  std::string out(payload);
  for (char& c : out) {
    if (c == '\0') c = '|';
  }
  return out;
}

}  // namespace quilldesk::tws::testing

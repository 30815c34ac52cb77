/*
 * Numbers, stores and filters client requests and renders them as JSON. add() stamps an entry and
 * trims the deque from its front; to_json() later walks it in arrival order and passes the body
 * bytes through base64_encode(). The two Base64 functions share no state with the log, and
 * decoding restores whatever bytes were encoded.
 */
#include "request_log.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace quilldesk::sim {

using nlohmann::json;

// Sets seq and time_us; time_ms stays as the caller filled it. A limit of 0 means no limit. With a
// limit of 1 or more, trimming stops before the new entry, so back() is valid.
std::uint64_t RequestLog::add(LoggedRequest entry) {
  entry.seq = next_seq_++;
  entry.time_us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  entries_.push_back(std::move(entry));
  while (limit_ > 0 && entries_.size() > limit_) entries_.pop_front();
  return entries_.back().seq;
}

// since is exclusive and numbering starts at 1, so 0 selects from all entries still held. clear()
// keeps the numbering, so a caller's last seen seq stays usable.
json RequestLog::to_json(std::uint64_t since, std::string_view path_prefix) const {
  json out = json::array();
  for (const LoggedRequest& entry : entries_) {
    if (entry.seq <= since) continue;
    const std::string_view target = entry.target;
    const std::size_t query_start = target.find('?');
    const std::string_view path = target.substr(0, query_start);
    if (!path.starts_with(path_prefix)) continue;
    json headers = json::array();
    for (const auto& [name, value] : entry.headers) headers.push_back(json::array({name, value}));
    // A body that is not UTF-8 becomes null because nlohmann's dump() throws on such strings by
    // default.
    out.push_back({
        {"seq", entry.seq},
        {"timeMs", entry.time_ms},
        {"timeUs", entry.time_us},
        {"kind", entry.kind},
        {"method", entry.method},
        {"target", entry.target},
        {"path", std::string(path)},
        {"query", query_start == std::string_view::npos
                      ? std::string()
                      : std::string(target.substr(query_start + 1))},
        {"headers", headers},
        {"body", is_valid_utf8(entry.body) ? json(entry.body) : json(nullptr)},
        {"bodyBase64", base64_encode(entry.body)},
        {"bodyLength", entry.body.size()},
    });
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kTable[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned char casts, bytes from 0x80 up could sign-extend into their neighbours'
    // bits.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kTable[(v >> 18) & 63];
    out += kTable[(v >> 12) & 63];
    out += kTable[(v >> 6) & 63];
    out += kTable[v & 63];
  }
  if (i + 1 == bytes.size()) {
    // One byte left: 'M' (0x4D) gives the sextets 19 and 16, so "TQ==".
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kTable[(v >> 18) & 63];
    out += kTable[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kTable[(v >> 18) & 63];
    out += kTable[(v >> 12) & 63];
    out += kTable[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace quilldesk::sim

namespace quilldesk::sim {

std::optional<std::string> base64_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (const char letter : text) {
    int sextet;
    if (letter >= 'A' && letter <= 'Z') {
      sextet = letter - 'A';
    } else if (letter >= 'a' && letter <= 'z') {
      sextet = letter - 'a' + 26;
    } else if (letter >= '0' && letter <= '9') {
      sextet = letter - '0' + 52;
    } else if (letter == '+') {
      sextet = 62;
    } else if (letter == '/') {
      sextet = 63;
    } else {
      return std::nullopt;
    }
    // acc is never cleared: old bits shift out at the top and the mask picks the newest whole
    // byte. "TQ" gives 1232 in 12 bits; 1232 >> 4 is 77, 'M', and the last 4 bits are dropped.
    acc = (acc << 6) | static_cast<unsigned>(sextet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace quilldesk::sim

// Log of every request the simulator received outside /__sim/, for tests
// that assert on exactly what a client sent: HTTP requests (method, target
// with its query, headers in the order and spelling received, body bytes) and
// the text frames clients wrote on the stream (kind "ws", method "WS").
//
// The JSON form gives the body twice: "body" as text (null when the bytes are
// not valid UTF-8) and "bodyBase64" with the exact bytes. The log keeps at
// most `limit` entries, dropping the oldest; sequence numbers keep counting.
//
// Thread-safety: none; used on the simulator's event-loop thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quilldesk::sim {

struct LoggedRequest {
  std::uint64_t seq = 0;  // assigned by add()
  std::int64_t time_ms = 0;
  std::int64_t time_us = 0;  // wall clock in µs, set by add(): for latency measurements
  std::string kind;          // "http" or "ws"
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class RequestLog {
 public:
  explicit RequestLog(std::size_t limit) : limit_(limit) {}

  std::uint64_t add(LoggedRequest entry);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

  // Entries with seq > since whose path (target before "?") starts with
  // path_prefix, oldest first.
  nlohmann::json to_json(std::uint64_t since, std::string_view path_prefix) const;

 private:
  std::size_t limit_;
  std::uint64_t next_seq_ = 1;
  std::deque<LoggedRequest> entries_;
};

std::string base64_encode(std::string_view bytes);
// Strict decoding (padding optional); nullopt on any other character.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quilldesk::sim

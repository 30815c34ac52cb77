// Fault switches that tests arm, from the command line or the control
// endpoint, to make the server misbehave on purpose.
//
// HTTP rules: the next `remaining` requests to `path` (exact path without the
// query, or "*" for every path outside /__sim/), optionally only with
// `method`, are held back `delay_ms` and then, when `status` is set, answered
// with that status and `body` instead of the real answer. remaining = -1
// means until cleared. The first rule that matches a request is used.
//
// Stream rules: end the stream — with a close frame (Close), by cutting the
// TCP connection without one (Drop), or by cutting it in the middle of a
// text frame whose header announces more bytes than follow (Cut) — right
// after the envelope that makes a stream's count of sent envelopes reach
// `after_envelopes`, or right after an envelope of type `after_type`. Each trigger uses up one of
// `remaining`
// (-1: never used up); a rule applies to every stream, open or future.
//
// Thread-safety: none; used on the simulator's event-loop thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quilldesk::sim {

struct HttpFaultRule {
  std::string path;
  std::optional<std::string> method;
  std::optional<unsigned> status;
  std::string body;
  std::int64_t delay_ms = 0;
  std::int64_t remaining = 1;
};

enum class StreamEnd { Close, Drop, Cut };

struct StreamFaultRule {
  StreamEnd action = StreamEnd::Close;
  std::optional<std::int64_t> after_envelopes;
  std::optional<std::string> after_type;
  std::int64_t remaining = 1;
};

struct HttpFaultHit {
  std::optional<unsigned> status;
  std::string body;
  std::int64_t delay_ms = 0;
};

class FaultBoard {
 public:
  void add_http(HttpFaultRule rule) { http_.push_back(std::move(rule)); }
  void add_stream(StreamFaultRule rule) { stream_.push_back(std::move(rule)); }
  void clear() {
    http_.clear();
    stream_.clear();
  }

  // Consumes one use of the first matching HTTP rule.
  std::optional<HttpFaultHit> take_http(std::string_view method, std::string_view path);

  // Called for every envelope sent on a stream, with the stream's count of
  // sent envelopes including this one; consumes one use of the first rule
  // that triggers.
  std::optional<StreamEnd> take_stream(std::int64_t envelopes_sent, std::string_view type);

  nlohmann::json to_json() const;

 private:
  std::vector<HttpFaultRule> http_;
  std::vector<StreamFaultRule> stream_;
};

// Control-endpoint bodies: {"path", "method"?, "status"?, "body"?,
// "delayMs"?, "count"?} and {"action": "close"|"drop"|"cut", "afterEnvelopes"?,
// "afterType"?, "count"?}. The message says what is wrong.
std::expected<HttpFaultRule, std::string> http_fault_from_json(const nlohmann::json& j);
std::expected<StreamFaultRule, std::string> stream_fault_from_json(const nlohmann::json& j);

// Command-line forms: "PATH:STATUS[:COUNT]" (--fail), "PATH:MS[:COUNT]"
// (--delay) and "close|drop|cut:N|TYPE[:COUNT]" (--stream-fault).
std::expected<HttpFaultRule, std::string> parse_fail_arg(std::string_view text);
std::expected<HttpFaultRule, std::string> parse_delay_arg(std::string_view text);
std::expected<StreamFaultRule, std::string> parse_stream_fault_arg(std::string_view text);

}  // namespace quilldesk::sim

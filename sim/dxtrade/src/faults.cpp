/*
 * Builds fault rules from JSON bodies or command-line text, and picks the rule that applies to a
 * request or a sent envelope. Both kinds of input end in the same rule structs, and the parsers
 * return an error text instead of a rule when a field is out of range. Matching walks the rules in
 * the order they were added, takes the first live match and uses up one of its uses. Spent rules
 * stay on the board with a count of 0 until it is cleared, so the JSON dump still shows them.
 */
#include "faults.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace quilldesk::sim {

using nlohmann::json;

namespace {

// Takes one use from a counter. A count of 2 goes to 1, 0 is refused, and -1 is left alone, which
// is what makes a rule unlimited.
bool use(std::int64_t& remaining) {
  if (remaining == 0) return false;
  if (remaining > 0) --remaining;
  return true;
}

// Accepts the text only if all of it is a number. Empty text fails too, because from_chars reports
// an error when it finds no digits.
std::optional<std::int64_t> parse_int(std::string_view s) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Cuts at every colon and keeps empty pieces: "/a:503:" gives "/a", "503" and "". The result has
// at least one piece, so callers may read the first without checking. The pieces point into the
// input and must not outlive it.
std::vector<std::string_view> split_colon(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t c = s.find(':', start);
    out.push_back(
        s.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
    if (c == std::string_view::npos) break;
    start = c + 1;
  }
  return out;
}

// Reads the optional "count", which is 1 when absent. Zero is refused because such a rule would be
// spent from the start, and -1 is the one negative value allowed. The type is tested first, since
// get would throw on text.
std::expected<std::int64_t, std::string> count_of(const json& given) {
  if (!given.contains("count")) return 1;
  if (!given["count"].is_number_integer() || given["count"].get<std::int64_t>() < -1 ||
      given["count"].get<std::int64_t>() == 0) {
    return std::unexpected("\"count\" must be a positive integer or -1 (unlimited)");
  }
  return given["count"].get<std::int64_t>();
}

const char* end_name(StreamEnd end_kind) {
  switch (end_kind) {
    case StreamEnd::Close:
      return "close";
    case StreamEnd::Drop:
      return "drop";
    case StreamEnd::Cut:
      return "cut";
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // when a new enumerator is not handled.
  return "close";
}

std::optional<StreamEnd> end_from_name(std::string_view name) {
  if (name == "close") return StreamEnd::Close;
  if (name == "drop") return StreamEnd::Drop;
  if (name == "cut") return StreamEnd::Cut;
  return std::nullopt;
}

}  // namespace

// Finds the first live rule whose path and optional method match, both compared exactly. With "/a"
// (count 1) added before "*" (count -1), the first request to /a uses the former and later ones
// fall through to "*". The hit is a copy, so it stays valid if the board is cleared while a reply
// is being held back.
std::optional<HttpFaultHit> FaultBoard::take_http(std::string_view method, std::string_view path) {
  for (HttpFaultRule& rule : http_) {
    if (rule.remaining == 0) continue;
    if (rule.path != "*" && rule.path != path) continue;
    if (rule.method && *rule.method != method) continue;
    use(rule.remaining);
    return HttpFaultHit{rule.status, rule.body, rule.delay_ms};
  }
  return std::nullopt;
}

std::optional<StreamEnd> FaultBoard::take_stream(std::int64_t envelopes_sent,
                                                 std::string_view type) {
  for (StreamFaultRule& rule : stream_) {
    if (rule.remaining == 0) continue;
    // Either trigger is enough when a rule has both. The count test is "at least", not "equal":
    // with afterEnvelopes 3, a stream that has already sent 10 when the rule is armed is hit at
    // its 11th envelope.
    const bool hit = (rule.after_envelopes && envelopes_sent >= *rule.after_envelopes) ||
                     (rule.after_type && *rule.after_type == type);
    if (!hit) continue;
    use(rule.remaining);
    return rule.action;
  }
  return std::nullopt;
}

json FaultBoard::to_json() const {
  json out = {{"http", json::array()}, {"stream", json::array()}};
  for (const HttpFaultRule& rule : http_) {
    json given = {{"path", rule.path},
                  {"delayMs", rule.delay_ms},
                  {"remaining", rule.remaining},
                  {"body", rule.body}};
    // Optional fields are written as null instead of being left out, so each entry has the same
    // keys. "remaining" shows what is left, not the count first given.
    given["method"] = rule.method ? json(*rule.method) : json(nullptr);
    given["status"] = rule.status ? json(*rule.status) : json(nullptr);
    out["http"].push_back(given);
  }
  for (const StreamFaultRule& rule : stream_) {
    json given = {{"action", end_name(rule.action)}, {"remaining", rule.remaining}};
    given["afterEnvelopes"] = rule.after_envelopes ? json(*rule.after_envelopes) : json(nullptr);
    given["afterType"] = rule.after_type ? json(*rule.after_type) : json(nullptr);
    out["stream"].push_back(given);
  }
  return out;
}

std::expected<HttpFaultRule, std::string> http_fault_from_json(const json& given) {
  if (!given.is_object()) return std::unexpected("body must be a JSON object");
  if (!given.contains("path") || !given["path"].is_string() ||
      given["path"].get<std::string>().empty()) {
    return std::unexpected("\"path\" (text) is required");
  }
  // Fields not named here keep their defaults: no method or status, no delay, and one use.
  HttpFaultRule rule{.path = given["path"].get<std::string>()};
  if (given.contains("method")) {
    if (!given["method"].is_string()) return std::unexpected("\"method\" must be text");
    rule.method = given["method"].get<std::string>();
  }
  if (given.contains("status")) {
    if (!given["status"].is_number_integer() || given["status"].get<int>() < 100 ||
        given["status"].get<int>() > 599) {
      return std::unexpected("\"status\" must be an HTTP status code");
    }
    rule.status = given["status"].get<unsigned>();
  }
  if (given.contains("body")) {
    if (!given["body"].is_string()) return std::unexpected("\"body\" must be text");
    rule.body = given["body"].get<std::string>();
  }
  if (given.contains("delayMs")) {
    if (!given["delayMs"].is_number_integer() || given["delayMs"].get<std::int64_t>() < 0) {
      return std::unexpected("\"delayMs\" must be a non-negative integer");
    }
    rule.delay_ms = given["delayMs"].get<std::int64_t>();
  }
  // A rule with neither would change nothing about the reply, yet it would use up matches and hide
  // later rules for the same path.
  if (!rule.status && rule.delay_ms == 0) {
    return std::unexpected("give \"status\", \"delayMs\" or both");
  }
  auto count = count_of(given);
  if (!count) return std::unexpected(count.error());
  rule.remaining = *count;
  return rule;
}

// Both triggers are optional here, and a rule without them is still returned as valid.
// control_add_stream_fault treats that case as an order to end the streams at once.
std::expected<StreamFaultRule, std::string> stream_fault_from_json(const json& given) {
  if (!given.is_object()) return std::unexpected("body must be a JSON object");
  StreamFaultRule rule;
  const std::string action = given.contains("action") && given["action"].is_string()
                                 ? given["action"].get<std::string>()
                                 : "";
  const auto end = end_from_name(action);
  if (!end) return std::unexpected("\"action\" must be \"close\", \"drop\" or \"cut\"");
  rule.action = *end;
  if (given.contains("afterEnvelopes")) {
    if (!given["afterEnvelopes"].is_number_integer() ||
        given["afterEnvelopes"].get<std::int64_t>() < 1) {
      return std::unexpected("\"afterEnvelopes\" must be a positive integer");
    }
    rule.after_envelopes = given["afterEnvelopes"].get<std::int64_t>();
  }
  if (given.contains("afterType")) {
    if (!given["afterType"].is_string()) return std::unexpected("\"afterType\" must be text");
    rule.after_type = given["afterType"].get<std::string>();
  }
  auto count = count_of(given);
  if (!count) return std::unexpected(count.error());
  rule.remaining = *count;
  return rule;
}

// "/orders:503:2" answers the next two requests to /orders with 503; without the last part the
// rule is used once. The path cannot contain a colon, as that would shift the parts.
std::expected<HttpFaultRule, std::string> parse_fail_arg(std::string_view text) {
  auto parts = split_colon(text);
  if (parts.size() < 2 || parts.size() > 3 || parts[0].empty()) {
    return std::unexpected("expected PATH:STATUS[:COUNT]");
  }
  auto status = parse_int(parts[1]);
  if (!status || *status < 100 || *status > 599) {
    return std::unexpected("STATUS must be an HTTP status code");
  }
  HttpFaultRule rule{.path = std::string(parts[0]), .status = static_cast<unsigned>(*status)};
  if (parts.size() == 3) {
    auto count = parse_int(parts[2]);
    if (!count || *count == 0 || *count < -1) {
      return std::unexpected("COUNT must be positive or -1");
    }
    rule.remaining = *count;
  }
  return rule;
}

// "/orders:250" holds one request back for 250 ms. The status stays unset, so the real answer
// follows the delay.
std::expected<HttpFaultRule, std::string> parse_delay_arg(std::string_view text) {
  auto parts = split_colon(text);
  if (parts.size() < 2 || parts.size() > 3 || parts[0].empty()) {
    return std::unexpected("expected PATH:MS[:COUNT]");
  }
  auto ms = parse_int(parts[1]);
  // Zero is refused because the delay is the sole effect of this form.
  if (!ms || *ms <= 0) return std::unexpected("MS must be a positive number of milliseconds");
  HttpFaultRule rule{.path = std::string(parts[0]), .delay_ms = *ms};
  if (parts.size() == 3) {
    auto count = parse_int(parts[2]);
    if (!count || *count == 0 || *count < -1) {
      return std::unexpected("COUNT must be positive or -1");
    }
    rule.remaining = *count;
  }
  return rule;
}

// "drop:5" ends a stream once it has sent 5 envelopes, and "cut:QUOTE:-1" ends streams after each
// QUOTE. Unlike the JSON form, this one requires a trigger.
std::expected<StreamFaultRule, std::string> parse_stream_fault_arg(std::string_view text) {
  auto parts = split_colon(text);
  if (parts.size() < 2 || parts.size() > 3) {
    return std::unexpected("expected close|drop|cut:N|TYPE[:COUNT]");
  }
  StreamFaultRule rule;
  const auto end = end_from_name(parts[0]);
  if (!end) return std::unexpected("action must be close, drop or cut");
  rule.action = *end;
  if (parts[1].empty()) return std::unexpected("give an envelope count or a message type");
  // Text that is wholly a number is a count, and other text is a message type: "5" is a count and
  // "5x" a type. "-2" parses as a number, so it is refused and not taken for a type.
  if (auto after = parse_int(parts[1])) {
    if (*after < 1) return std::unexpected("the envelope count must be positive");
    rule.after_envelopes = *after;
  } else {
    rule.after_type = std::string(parts[1]);
  }
  if (parts.size() == 3) {
    auto count = parse_int(parts[2]);
    if (!count || *count == 0 || *count < -1) {
      return std::unexpected("COUNT must be positive or -1");
    }
    rule.remaining = *count;
  }
  return rule;
}

}  // namespace quilldesk::sim

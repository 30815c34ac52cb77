/*
 * Holds the fault rules that make the simulator fail on purpose, and reads them from JSON bodies
 * or from short colon-separated arguments. The parsers return either a complete rule or a message
 * for the user. Once stored on the board, a rule is looked up by take_http or take_stream, which
 * return the first match and use up one of its remaining hits. In remaining, a positive number
 * counts down, 0 means spent and -1 means unlimited.
 */
#include "faults.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace quilldesk::sim {

using nlohmann::json;

namespace {

// Negative counts are left as they are, which is what makes -1 unlimited. A count of 2 gives two
// hits and then stays at 0.
bool use(std::int64_t& remaining) {
  if (remaining == 0) return false;
  if (remaining > 0) --remaining;
  return true;
}

// The whole text must be the number: "5x" and empty text both fail.
std::optional<std::int64_t> parse_int(std::string_view s) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty parts, so "a::b" gives three parts, "a:" gives two and empty text gives one. The
// callers depend on this to refuse a missing value instead of shifting the later ones. The parts
// are views into s and are valid only as long as its text is.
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

std::expected<std::int64_t, std::string> count_of(const json& j) {
  // Without "count" a JSON rule fires once. The test must also come before the lookups below,
  // because operator[] on a const json requires the key to exist.
  if (!j.contains("count")) return 1;
  if (!j["count"].is_number_integer() || j["count"].get<std::int64_t>() < -1 ||
      j["count"].get<std::int64_t>() == 0)
    return std::unexpected("\"count\" must be a positive integer or -1 (unlimited)");
  return j["count"].get<std::int64_t>();
}

const char* end_name(StreamEnd e) {
  switch (e) {
    case StreamEnd::Close:
      return "close";
    case StreamEnd::Drop:
      return "drop";
    case StreamEnd::Cut:
      return "cut";
  }
  return "close";
}

// The inverse of end_name. Names are matched exactly, in lower case.
std::optional<StreamEnd> end_from_name(std::string_view name) {
  if (name == "close") return StreamEnd::Close;
  if (name == "drop") return StreamEnd::Drop;
  if (name == "cut") return StreamEnd::Cut;
  return std::nullopt;
}

}  // namespace

// Consumes a hit as well as finding it, so it should be called once per request. The order of the
// rules matters: an early "*" rule hides later, more specific ones until it is spent. Paths and
// methods are compared exactly, and a rule without a method matches any.
std::optional<HttpFaultHit> FaultBoard::take_http(std::string_view method, std::string_view path) {
  for (HttpFaultRule& r : http_) {
    if (r.remaining == 0) continue;
    if (r.path != "*" && r.path != path) continue;
    if (r.method && *r.method != method) continue;
    use(r.remaining);
    // status may be empty here, when the rule only delays.
    return HttpFaultHit{r.status, r.body, r.delay_ms};
  }
  return std::nullopt;
}

std::optional<StreamEnd> FaultBoard::take_stream(std::int64_t envelopes_sent,
                                                 std::string_view type) {
  for (StreamFaultRule& r : stream_) {
    if (r.remaining == 0) continue;
    // Either trigger is enough when a rule has both. The count test is "at least", not "equal", so
    // with after_envelopes 3 and a count of 2 the rule hits at the third envelope and again on the
    // next call with 3 or more.
    const bool hit = (r.after_envelopes && envelopes_sent >= *r.after_envelopes) ||
                     (r.after_type && *r.after_type == type);
    if (!hit) continue;
    use(r.remaining);
    return r.action;
  }
  return std::nullopt;
}

// Spent rules are listed too, with remaining 0, so a test can see that its fault really fired.
// Conditions that were not set appear as null.
json FaultBoard::to_json() const {
  json out = {{"http", json::array()}, {"stream", json::array()}};
  for (const HttpFaultRule& r : http_) {
    json j = {
        {"path", r.path}, {"delayMs", r.delay_ms}, {"remaining", r.remaining}, {"body", r.body}};
    j["method"] = r.method ? json(*r.method) : json(nullptr);
    j["status"] = r.status ? json(*r.status) : json(nullptr);
    out["http"].push_back(j);
  }
  for (const StreamFaultRule& r : stream_) {
    json j = {{"action", end_name(r.action)}, {"remaining", r.remaining}};
    j["afterEnvelopes"] = r.after_envelopes ? json(*r.after_envelopes) : json(nullptr);
    j["afterType"] = r.after_type ? json(*r.after_type) : json(nullptr);
    out["stream"].push_back(j);
  }
  return out;
}

// Stops at the first problem and returns its message, which the control route sends back as a 400.
std::expected<HttpFaultRule, std::string> http_fault_from_json(const json& j) {
  if (!j.is_object()) return std::unexpected("body must be a JSON object");
  if (!j.contains("path") || !j["path"].is_string() || j["path"].get<std::string>().empty())
    return std::unexpected("\"path\" (text) is required");
  HttpFaultRule r{.path = j["path"].get<std::string>()};
  if (j.contains("method")) {
    if (!j["method"].is_string()) return std::unexpected("\"method\" must be text");
    r.method = j["method"].get<std::string>();
  }
  if (j.contains("status")) {
    if (!j["status"].is_number_integer() || j["status"].get<int>() < 100 ||
        j["status"].get<int>() > 599)
      return std::unexpected("\"status\" must be an HTTP status code");
    r.status = j["status"].get<unsigned>();
  }
  if (j.contains("body")) {
    if (!j["body"].is_string()) return std::unexpected("\"body\" must be text");
    r.body = j["body"].get<std::string>();
  }
  if (j.contains("delayMs")) {
    if (!j["delayMs"].is_number_integer() || j["delayMs"].get<std::int64_t>() < 0)
      return std::unexpected("\"delayMs\" must be a non-negative integer");
    r.delay_ms = j["delayMs"].get<std::int64_t>();
  }
  // A rule with neither would use up hits without any effect. An explicit delayMs of 0 counts as
  // not given.
  if (!r.status && r.delay_ms == 0) return std::unexpected("give \"status\", \"delayMs\" or both");
  auto count = count_of(j);
  if (!count) return std::unexpected(count.error());
  r.remaining = *count;
  return r;
}

// Both triggers are optional here. The control route treats a rule without them as an order to end
// the streams at once.
std::expected<StreamFaultRule, std::string> stream_fault_from_json(const json& j) {
  if (!j.is_object()) return std::unexpected("body must be a JSON object");
  StreamFaultRule r;
  const std::string action =
      j.contains("action") && j["action"].is_string() ? j["action"].get<std::string>() : "";
  const auto end = end_from_name(action);
  if (!end) return std::unexpected("\"action\" must be \"close\", \"drop\" or \"cut\"");
  r.action = *end;
  if (j.contains("afterEnvelopes")) {
    if (!j["afterEnvelopes"].is_number_integer() || j["afterEnvelopes"].get<std::int64_t>() < 1)
      return std::unexpected("\"afterEnvelopes\" must be a positive integer");
    r.after_envelopes = j["afterEnvelopes"].get<std::int64_t>();
  }
  if (j.contains("afterType")) {
    if (!j["afterType"].is_string()) return std::unexpected("\"afterType\" must be text");
    r.after_type = j["afterType"].get<std::string>();
  }
  auto count = count_of(j);
  if (!count) return std::unexpected(count.error());
  r.remaining = *count;
  return r;
}

// "/orders:503:2" answers /orders with 503 twice. Since the colon separates the parts, a path that
// contains one cannot be given in this form.
std::expected<HttpFaultRule, std::string> parse_fail_arg(std::string_view text) {
  auto parts = split_colon(text);
  if (parts.size() < 2 || parts.size() > 3 || parts[0].empty())
    return std::unexpected("expected PATH:STATUS[:COUNT]");
  auto status = parse_int(parts[1]);
  if (!status || *status < 100 || *status > 599)
    return std::unexpected("STATUS must be an HTTP status code");
  HttpFaultRule r{.path = std::string(parts[0]), .status = static_cast<unsigned>(*status)};
  // Without COUNT, remaining keeps the default set in the rule type.
  if (parts.size() == 3) {
    auto count = parse_int(parts[2]);
    if (!count || *count == 0 || *count < -1)
      return std::unexpected("COUNT must be positive or -1");
    r.remaining = *count;
  }
  return r;
}

// Same layout as parse_fail_arg, but the number is a delay and no status is set. "/orders:250"
// delays by 250 ms.
std::expected<HttpFaultRule, std::string> parse_delay_arg(std::string_view text) {
  auto parts = split_colon(text);
  if (parts.size() < 2 || parts.size() > 3 || parts[0].empty())
    return std::unexpected("expected PATH:MS[:COUNT]");
  auto ms = parse_int(parts[1]);
  if (!ms || *ms <= 0) return std::unexpected("MS must be a positive number of milliseconds");
  HttpFaultRule r{.path = std::string(parts[0]), .delay_ms = *ms};
  if (parts.size() == 3) {
    auto count = parse_int(parts[2]);
    if (!count || *count == 0 || *count < -1)
      return std::unexpected("COUNT must be positive or -1");
    r.remaining = *count;
  }
  return r;
}

std::expected<StreamFaultRule, std::string> parse_stream_fault_arg(std::string_view text) {
  auto parts = split_colon(text);
  if (parts.size() < 2 || parts.size() > 3)
    return std::unexpected("expected close|drop|cut:N|TYPE[:COUNT]");
  StreamFaultRule r;
  const auto end = end_from_name(parts[0]);
  if (!end) return std::unexpected("action must be close, drop or cut");
  r.action = *end;
  if (parts[1].empty()) return std::unexpected("give an envelope count or a message type");
  // A middle part that reads as an integer is an envelope count, otherwise a message type:
  // "drop:5" acts after five envelopes, "drop:QUOTE" on that type. A negative number is therefore
  // refused and not taken for a type.
  if (auto n = parse_int(parts[1])) {
    if (*n < 1) return std::unexpected("the envelope count must be positive");
    r.after_envelopes = *n;
  } else {
    r.after_type = std::string(parts[1]);
  }
  if (parts.size() == 3) {
    auto count = parse_int(parts[2]);
    if (!count || *count == 0 || *count < -1)
      return std::unexpected("COUNT must be positive or -1");
    r.remaining = *count;
  }
  return r;
}

}  // namespace quilldesk::sim

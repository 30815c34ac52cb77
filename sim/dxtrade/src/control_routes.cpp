// The loopback control endpoint under /__sim/: request log, state dump, fault
// switches, market control, raw pushes and shutdown. Part of Simulation
// (simulation.hpp); options.cpp's help text lists the routes.
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framing.hpp"
#include "simulation.hpp"
#include "wire_json.hpp"

namespace quilldesk::sim {

using nlohmann::json;

namespace {

// Reads the whole text as a decimal number. from_chars stops at the first character it can't use,
// so the end pointer must reach the end of the text: "12" gives 12, while "12x" and " 12" give
// nothing, as does a number too large for 64 bits. Negative numbers pass, so callers check the
// range themselves.
std::optional<std::int64_t> to_int(std::string_view text) {
  std::int64_t value = 0;
  auto [parsed_end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || parsed_end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Turns a JSON price into whole cents, the unit set_quote is given. Text, null and other
// non-numbers give nothing, which the caller reports together with a missing price.
std::optional<std::int64_t> price_cents(const json& price) {
  if (!price.is_number()) return std::nullopt;
  const double cents = price.get<double>() * 100.0;
  // A price under one cent is refused, and the upper bound keeps the cast below well inside 64
  // bits. The negated form also turns NaN away, because every comparison with NaN is false.
  if (!(cents >= 1 && cents < 1e12)) return std::nullopt;
  // Adding a half before truncating rounds to the nearest cent. A price of 0.29 times 100 is
  // slightly below 29 in binary floating point, and a bare cast would make it 28.
  return static_cast<std::int64_t>(cents + 0.5);
}

// The stream hub's batching modes by the names /__sim/coalesce takes and
// /__sim/state shows.
struct CoalesceName {
  std::string_view name;
  Coalesce mode;
};
constexpr CoalesceName kCoalesceNames[] = {
    {"none", Coalesce::None},
    {"market", Coalesce::Market},
    {"all", Coalesce::All},
};

// Looks the mode up in the same table that control_coalesce reads, so the state dump shows a name
// that the route accepts back. The views point at string literals and stay valid after the return.
std::string_view coalesce_name(Coalesce mode) {
  for (const CoalesceName& entry : kCoalesceNames) {
    if (entry.mode == mode) return entry.name;
  }
  return "none";
}

// With exceptions switched off, malformed JSON comes back as a discarded value instead of
// throwing. Such a value is not an object, so a handler's is_object check also covers bodies that
// fail to parse.
json request_body(const HttpRequestData& req) { return json::parse(req.body, nullptr, false); }

}  // namespace

// The control routes, one {method, path, handler} each; a path's methods
// together make its 405 text ("GET or DELETE").
HttpReply Simulation::control(const HttpRequestData& req) {
  using Handler = HttpReply (Simulation::*)(const HttpRequestData&, const QueryList&);
  struct ControlRoute {
    std::string_view method;
    std::string_view path;
    Handler handler;
  };
  static constexpr ControlRoute kControlRoutes[] = {
      {"GET", "/__sim/requests", &Simulation::control_requests},
      {"DELETE", "/__sim/requests", &Simulation::control_clear_requests},
      {"GET", "/__sim/state", &Simulation::control_state},
      {"GET", "/__sim/faults", &Simulation::control_faults},
      {"DELETE", "/__sim/faults", &Simulation::control_clear_faults},
      {"POST", "/__sim/faults/http", &Simulation::control_add_http_fault},
      {"POST", "/__sim/faults/stream", &Simulation::control_add_stream_fault},
      {"POST", "/__sim/coalesce", &Simulation::control_coalesce},
      {"POST", "/__sim/market/tick", &Simulation::control_market_tick},
      {"POST", "/__sim/market/quote", &Simulation::control_market_quote},
      {"POST", "/__sim/push/raw", &Simulation::control_push_raw},
      {"POST", "/__sim/push", &Simulation::control_push},
      {"POST", "/__sim/race/fill-on-cancel", &Simulation::control_race_fill_on_cancel},
      {"POST", "/__sim/shutdown", &Simulation::control_shutdown},
  };
  // The path is compared exactly and without the query, so "/__sim/push" does not match the
  // "/__sim/push/raw" row and the order of the rows does not decide which handler runs.
  const std::string_view path = req.path();
  std::string allowed;
  for (const ControlRoute& route : kControlRoutes) {
    if (route.path != path) continue;
    if (route.method == req.method) {
      QueryList query = parse_query(req.query());
      // Values are decoded after the query has been split, so an encoded "&" or "=" inside a value
      // does not break it apart. Parameter names are left as they came.
      for (auto& [name, value] : query) value = percent_decode(value);
      return (this->*route.handler)(req, query);
    }
    // The path matched but the method did not, so the row's method is collected. A PUT to
    // /__sim/requests passes both of its rows and ends with "GET or DELETE".
    if (!allowed.empty()) allowed += " or ";
    allowed += route.method;
  }
  // A non-empty list means that the path exists under another method, hence 405. If no row had the
  // path, the reply is 404.
  if (!allowed.empty()) return error_reply(405, allowed);
  return error_reply(404, "unknown control route");
}

HttpReply Simulation::control_requests(const HttpRequestData&, const QueryList& query) {
  std::uint64_t since = 0;
  if (auto since_text = query_value(query, "since")) {
    auto since_value = to_int(*since_text);
    // The sign is checked before the cast to unsigned, where -1 would become the largest possible
    // sequence number.
    if (!since_value || *since_value < 0) {
      return error_reply(400, "\"since\" must be a sequence number");
    }
    since = static_cast<std::uint64_t>(*since_value);
  }
  return json_reply(200, log_.to_json(since, query_value(query, "path").value_or("")));
}

HttpReply Simulation::control_clear_requests(const HttpRequestData&, const QueryList&) {
  log_.clear();
  return json_reply(200, json::object());
}

HttpReply Simulation::control_state(const HttpRequestData&, const QueryList&) {
  return json_reply(200, state_json());
}

HttpReply Simulation::control_faults(const HttpRequestData&, const QueryList&) {
  return json_reply(200, faults_.to_json());
}

HttpReply Simulation::control_clear_faults(const HttpRequestData&, const QueryList&) {
  faults_.clear();
  return json_reply(200, json::object());
}

// Validates the body before touching the board, so a bad rule leaves it unchanged. The reply is
// the whole board, with the new rule last. Since take_http uses the first match, an older rule for
// the same path is used up before this one.
HttpReply Simulation::control_add_http_fault(const HttpRequestData& req, const QueryList&) {
  auto rule = http_fault_from_json(request_body(req));
  if (!rule) return error_reply(400, rule.error());
  faults_.add_http(*rule);
  return json_reply(200, faults_.to_json());
}

HttpReply Simulation::control_add_stream_fault(const HttpRequestData& req, const QueryList&) {
  auto rule = stream_fault_from_json(request_body(req));
  if (!rule) return error_reply(400, rule.error());
  // A rule without a trigger means "now": the open streams are ended at once and nothing is
  // stored. On the board such a rule would never fire, because take_stream needs one of the two
  // triggers to match.
  if (!rule->after_envelopes && !rule->after_type) {
    return json_reply(200, json{{"ended", hub_.end_all(rule->action)}});
  }
  faults_.add_stream(*rule);
  return json_reply(200, faults_.to_json());
}

HttpReply Simulation::control_coalesce(const HttpRequestData&, const QueryList& query) {
  const std::string mode = query_value(query, "mode").value_or("");
  for (const CoalesceName& entry : kCoalesceNames) {
    if (entry.name == mode) {
      hub_.set_coalesce(entry.mode);
      return json_reply(200, json{{"coalesce", mode}});
    }
  }
  return error_reply(400, "mode must be none, market or all");
}

// Advances the market by "n" steps, or by one when "n" is absent. The steps run inside the
// handler, so the reply is made after the last of them and a caller can read the new state
// straight away.
HttpReply Simulation::control_market_tick(const HttpRequestData&, const QueryList& query) {
  std::int64_t steps = 1;
  if (auto steps_text = query_value(query, "n")) {
    auto steps_value = to_int(*steps_text);
    // The upper bound limits how long one request can hold the loop thread, which does nothing
    // else while the steps run.
    if (!steps_value || *steps_value < 1 || *steps_value > 100000) {
      return error_reply(400, "\"n\" must be 1 to 100000");
    }
    steps = *steps_value;
  }
  for (std::int64_t i = 0; i < steps; ++i) market_step();
  return json_reply(200, json{{"steps", steps}});
}

// Sets one instrument's quote by hand, tells the sessions that watch it, then matches orders
// against it. Checks come first and the order of the later steps matters.
HttpReply Simulation::control_market_quote(const HttpRequestData& req, const QueryList&) {
  json request = request_body(req);
  // The contains test has to precede the lookup: on a non-const object operator[] would insert a
  // null for a missing key.
  if (!request.is_object() || !request.contains("symbol") || !request["symbol"].is_string()) {
    return error_reply(400, "\"symbol\" (text) is required");
  }
  const std::string symbol = request["symbol"].get<std::string>();
  auto bid = request.contains("bid") ? price_cents(request["bid"]) : std::nullopt;
  auto ask = request.contains("ask") ? price_cents(request["ask"]) : std::nullopt;
  if (!bid || !ask) {
    return error_reply(400, "\"bid\" and \"ask\" (positive numbers) are required");
  }
  const std::int64_t bid_size = request.value("bidSize", 0);
  const std::int64_t ask_size = request.value("askSize", 0);
  // The quote must be stored before anything below runs, since the pushed envelope, the matching
  // and the reply all work from the market's stored quote.
  if (!market_.set_quote(symbol, *bid, *ask, bid_size, ask_size, now_ms())) {
    return error_reply(400, "unknown symbol, or bid above ask");
  }
  // The pointer is dereferenced without a check. This relies on set_quote having refused an
  // unknown symbol just above.
  const InstrumentDef& inst = *market_.find(symbol);
  // The envelope is built once and reused for each watching session. Its body is an array, here
  // with a single quote in it.
  const Envelope quote =
      make_envelope("QUOTE", nullptr, json::array({quote_json(inst, market_.quote(symbol))}));
  for (const LoginSession* session : sessions_.all()) {
    if (std::find(session->quotes.begin(), session->quotes.end(), symbol) !=
        session->quotes.end()) {
      push_to_session(session->id, {quote}, Batch::Market);
    }
  }
  // Matching runs after the pushes, so the price is handed to the hub before whatever the match
  // produces.
  run_match(symbol);
  return json_reply(200, quote_json(inst, market_.quote(symbol)));
}

// The body is the frame, byte for byte: a frame of tens of megabytes (a busy
// day's order list) goes out without first being parsed as JSON.
HttpReply Simulation::control_push_raw(const HttpRequestData& req, const QueryList&) {
  // The list is taken before sending, so the reply counts the streams that were open at the start,
  // even if a send changes the hub's set.
  const std::vector<PeerId> peers = hub_.all();
  for (PeerId peer : peers) hub_.send_raw(peer, req.body);
  return json_reply(200, json{{"streams", peers.size()}});
}

// Sends one message to the open streams in one of three forms, tried in the order frame,
// frameBase64, envelope. A body holding several of them uses the first that has the right type.
// The first two go out through send_raw as given, while an envelope takes the hub's normal send
// path.
HttpReply Simulation::control_push(const HttpRequestData& req, const QueryList&) {
  json request = request_body(req);
  const std::vector<PeerId> peers = hub_.all();
  if (request.is_object() && request.contains("frame") && request["frame"].is_string()) {
    for (PeerId peer : peers) hub_.send_raw(peer, request["frame"].get<std::string>());
  } else if (request.is_object() && request.contains("frameBase64") &&
             request["frameBase64"].is_string()) {
    // For bytes JSON cannot carry, such as invalid UTF-8.
    const std::optional<std::string> raw = base64_decode(request["frameBase64"].get<std::string>());
    // Decoding happens once, before the loop, so a bad value is refused without any stream having
    // received something.
    if (!raw) return error_reply(400, "\"frameBase64\" is not base64");
    for (PeerId peer : peers) hub_.send_raw(peer, *raw);
  } else if (request.is_object() && request.contains("envelope") &&
             request["envelope"].is_object() && request["envelope"].contains("type") &&
             request["envelope"]["type"].is_string()) {
    const json& given = request["envelope"];
    // The json(nullptr) defaults make both fields optional and let them hold any kind of JSON
    // value, so a test can push a body of an unexpected shape.
    const Envelope env =
        make_envelope(given["type"].get<std::string>(), given.value("accountId", json(nullptr)),
                      given.value("body", json(nullptr)));
    for (PeerId peer : peers) hub_.send(peer, {env}, Batch::Update);
  } else {
    return error_reply(400,
                       "give {\"frame\": text}, {\"frameBase64\": bytes} or {\"envelope\": "
                       "{\"type\", \"accountId\"?, \"body\"?}}");
  }
  return json_reply(200, json{{"streams", peers.size()}});
}

HttpReply Simulation::control_race_fill_on_cancel(const HttpRequestData& req, const QueryList&) {
  return arm_cancel_race(request_body(req));
}

HttpReply Simulation::control_shutdown(const HttpRequestData&, const QueryList&) {
  // Shutdown is queued with no delay instead of being called here, so this handler can return its
  // reply first. A direct call would stop the server in the middle of answering the request.
  scheduler_.after(0, [this] { shutdown_(); });
  return json_reply(200, json::object());
}

// Builds the full dump from the live books at the time of the call, with no caching. Derived
// values such as the metrics are recomputed for each dump.
json Simulation::state_json() const {
  json accounts = json::array();
  for (const SimAccount& account : book_.accounts()) {
    json entry = account_json(account);
    entry["cash"] = round_cents(account.cash);
    // Metrics depend on the account and on current market quotes, so they can differ between two
    // dumps without any trade. The "allMetrics" part alone is kept from the message body.
    entry["metrics"] = metrics_body(compute_metrics(account, market_))["allMetrics"];
    entry["positions"] = json::array();
    for (const SimPosition& position : account.positions) {
      json position_entry = position_json(position, account, user_login());
      position_entry["symbol"] = position.symbol;
      entry["positions"].push_back(position_entry);
    }
    accounts.push_back(entry);
  }
  json orders = json::array();
  for (const SimOrder& order : book_.orders()) orders.push_back(order_json(order, market_));
  // Quotes form an object keyed by symbol, unlike the arrays around it, so a test can pick one
  // instrument directly.
  json quotes = json::object();
  for (const InstrumentDef& instrument : market_.instruments()) {
    json quote_entry = quote_json(instrument, market_.quote(instrument.symbol));
    quote_entry["steps"] = market_.quote(instrument.symbol).steps;
    quotes[instrument.symbol] = quote_entry;
  }
  json sessions = json::array();
  for (const LoginSession* session : sessions_.all()) {
    sessions.push_back({{"id", session->id},
                        {"authenticated", session->authenticated},
                        {"user", session->user},
                        {"accountId", session->account_id},
                        {"quotes", session->quotes}});
  }
  json streams = json::array();
  for (PeerId id : hub_.all()) {
    // The pointer is used unchecked. That holds as long as the id, just listed by the hub, is
    // still known to it, so nothing in this loop may close a stream.
    const PeerInfo* info = hub_.info(id);
    streams.push_back({{"id", id},
                       {"session", info->session_id},
                       {"accountId", info->account_id},
                       {"trackingId", info->tracking_id},
                       {"envelopesSent", info->envelopes_sent},
                       {"ending", info->ending}});
  }
  json locates = json::array();
  for (const SimLocate& locate : locates_.locates()) locates.push_back(locate_order_json(locate));
  // A braced list of pairs that each start with a string becomes a JSON object. An entry whose
  // first element is not a string would turn the whole result into an array.
  return {
      {"startMs", start_ms_},      {"seed", options_.seed},
      {"accounts", accounts},      {"orders", orders},
      {"quotes", quotes},          {"sessions", sessions},
      {"streams", streams},        {"locates", locates},
      {"userSettings", settings_}, {"coalesce", coalesce_name(hub_.coalesce())},
      {"marketSteps", ticks_},
  };
}

}  // namespace quilldesk::sim

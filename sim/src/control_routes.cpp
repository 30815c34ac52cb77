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

// Accepts the text only if the whole of it is one integer that fits 64 bits. Stopping early, as on
// "12x", counts as a failure, and so does empty text.
std::optional<std::int64_t> to_int(std::string_view text) {
  std::int64_t value = 0;
  auto [parsed_end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || parsed_end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Turns a JSON price into whole cents, rounding to the nearest: 189.5 becomes 18950. The range
// test is written as a negation so that NaN fails it too, and its upper bound keeps the cast
// within 64 bits. Anything below one cent gives nothing.
std::optional<std::int64_t> price_cents(const json& price) {
  if (!price.is_number()) return std::nullopt;
  const double cents = price.get<double>() * 100.0;
  if (!(cents >= 1 && cents < 1e12)) return std::nullopt;
  return static_cast<std::int64_t>(cents + 0.5);
}

// The names match the mode values that the /__sim/coalesce route accepts, so a mode read from the
// state dump can be posted back unchanged.
const char* coalesce_name(Coalesce mode) {
  switch (mode) {
    case Coalesce::None:
      return "none";
    case Coalesce::Market:
      return "market";
    case Coalesce::All:
      return "all";
  }
  return "none";
}

}  // namespace

// Tries the routes in turn by exact path. Each route checks the method itself, so a known path
// with the wrong method gets 405, while a path that matches none falls through to the 404 at the
// end.
HttpReply Simulation::control(const HttpRequestData& req) {
  const std::string_view path = req.path();
  const std::string_view method = req.method;
  QueryList query = parse_query(req.query());
  // Values are decoded once here, after the query is split, so the routes below can compare and
  // parse them directly.
  for (auto& [name, value] : query) value = percent_decode(value);
  // Parses on demand, so routes that take no JSON ignore the body. With exceptions turned off,
  // malformed JSON comes back as a discarded value, which is not an object; the is_object checks
  // then turn it into a 400.
  auto body = [&]() -> json { return json::parse(req.body, nullptr, false); };

  if (path == "/__sim/requests") {
    if (method == "DELETE") {
      log_.clear();
      return json_reply(200, json::object());
    }
    if (method != "GET") return error_reply(405, "GET or DELETE");
    std::uint64_t since = 0;
    if (auto since_text = query_value(query, "since")) {
      auto since_value = to_int(*since_text);
      // Negative numbers are refused before the cast to unsigned, where -1 would become the
      // largest possible sequence number and hide the log.
      if (!since_value || *since_value < 0) {
        return error_reply(400, "\"since\" must be a sequence number");
      }
      since = static_cast<std::uint64_t>(*since_value);
    }
    return json_reply(200, log_.to_json(since, query_value(query, "path").value_or("")));
  }
  if (path == "/__sim/state") {
    if (method != "GET") return error_reply(405, "GET");
    return json_reply(200, state_json());
  }
  if (path == "/__sim/faults") {
    if (method == "DELETE") {
      faults_.clear();
      return json_reply(200, json::object());
    }
    if (method != "GET") return error_reply(405, "GET or DELETE");
    return json_reply(200, faults_.to_json());
  }
  if (path == "/__sim/faults/http") {
    if (method != "POST") return error_reply(405, "POST");
    auto rule = http_fault_from_json(body());
    if (!rule) return error_reply(400, rule.error());
    faults_.add_http(*rule);
    return json_reply(200, faults_.to_json());
  }
  if (path == "/__sim/faults/stream") {
    if (method != "POST") return error_reply(405, "POST");
    auto rule = stream_fault_from_json(body());
    if (!rule) return error_reply(400, rule.error());
    // A rule with no trigger has nothing to wait for, so it acts at once on the open streams and
    // is not stored. The reply then reports what end_all returned instead of the fault list.
    if (!rule->after_envelopes && !rule->after_type) {
      return json_reply(200, json{{"ended", hub_.end_all(rule->action)}});
    }
    faults_.add_stream(*rule);
    return json_reply(200, faults_.to_json());
  }
  if (path == "/__sim/coalesce") {
    if (method != "POST") return error_reply(405, "POST");
    const std::string mode = query_value(query, "mode").value_or("");
    if (mode == "none") {
      hub_.set_coalesce(Coalesce::None);
    } else if (mode == "market") {
      hub_.set_coalesce(Coalesce::Market);
    } else if (mode == "all") {
      hub_.set_coalesce(Coalesce::All);
    } else {
      return error_reply(400, "mode must be none, market or all");
    }
    // mode has matched one of the three names by now, so echoing it back reports the setting in
    // force.
    return json_reply(200, json{{"coalesce", mode}});
  }
  if (path == "/__sim/market/tick") {
    if (method != "POST") return error_reply(405, "POST");
    std::int64_t steps = 1;
    if (auto steps_text = query_value(query, "n")) {
      auto steps_value = to_int(*steps_text);
      // The steps run inside this one request, so the upper bound also limits how long the call
      // can hold up the caller.
      if (!steps_value || *steps_value < 1 || *steps_value > 100000) {
        return error_reply(400, "\"n\" must be 1 to 100000");
      }
      steps = *steps_value;
    }
    for (std::int64_t i = 0; i < steps; ++i) market_step();
    return json_reply(200, json{{"steps", steps}});
  }
  if (path == "/__sim/market/quote") {
    if (method != "POST") return error_reply(405, "POST");
    json request = body();
    if (!request.is_object() || !request.contains("symbol") || !request["symbol"].is_string()) {
      return error_reply(400, "\"symbol\" (text) is required");
    }
    const std::string symbol = request["symbol"].get<std::string>();
    // A missing price and an unusable one both end up empty, so one check below covers both.
    auto bid = request.contains("bid") ? price_cents(request["bid"]) : std::nullopt;
    auto ask = request.contains("ask") ? price_cents(request["ask"]) : std::nullopt;
    if (!bid || !ask) {
      return error_reply(400, "\"bid\" and \"ask\" (positive numbers) are required");
    }
    // A size left out becomes 0, which set_quote takes as "keep the current size".
    const std::int64_t bid_size = request.value("bidSize", 0);
    const std::int64_t ask_size = request.value("askSize", 0);
    if (!market_.set_quote(symbol, *bid, *ask, bid_size, ask_size, now_ms())) {
      return error_reply(400, "unknown symbol, or bid above ask");
    }
    // set_quote has just succeeded, which it does only for a known symbol, so find cannot return
    // null here.
    const InstrumentDef& inst = *market_.find(symbol);
    // Built before matching, so subscribers are sent the quote exactly as it was set. Fills from
    // run_match may then reduce its sizes.
    const Envelope quote =
        make_envelope("QUOTE", nullptr, json::array({quote_json(inst, market_.quote(symbol))}));
    for (const LoginSession* session : sessions_.all()) {
      // Only sessions that subscribed to this symbol get the quote.
      if (std::find(session->quotes.begin(), session->quotes.end(), symbol) !=
          session->quotes.end()) {
        push_to_session(session->id, {quote}, Batch::Market);
      }
    }
    // The new prices can make resting orders marketable, so matching must follow the quote change.
    // The reply below reads the quote again and therefore shows the sizes left after any fills.
    run_match(symbol);
    return json_reply(200, quote_json(inst, market_.quote(symbol)));
  }
  if (path == "/__sim/push/raw") {
    // The body is the frame, byte for byte: a frame of tens of megabytes
    // (a busy day's order list) goes out without first being parsed as JSON.
    if (method != "POST") return error_reply(405, "POST");
    const std::vector<PeerId> peers = hub_.all();
    for (PeerId peer : peers) hub_.send_raw(peer, req.body);
    // Counts the streams the frame was handed to, not confirmed deliveries. The same holds for the
    // count from /__sim/push.
    return json_reply(200, json{{"streams", peers.size()}});
  }
  if (path == "/__sim/push") {
    if (method != "POST") return error_reply(405, "POST");
    json request = body();
    const std::vector<PeerId> peers = hub_.all();
    // The three forms are tried in this order, so a body that holds both "frame" and "envelope"
    // sends the frame and ignores the envelope. A key with the wrong type counts as absent and
    // lets the next form be tried.
    if (request.is_object() && request.contains("frame") && request["frame"].is_string()) {
      for (PeerId peer : peers) hub_.send_raw(peer, request["frame"].get<std::string>());
    } else if (request.is_object() && request.contains("frameBase64") &&
               request["frameBase64"].is_string()) {
      // For bytes JSON cannot carry, such as invalid UTF-8.
      const std::optional<std::string> raw =
          base64_decode(request["frameBase64"].get<std::string>());
      // Decoding is checked before the loop, so bad input reaches no stream at all.
      if (!raw) return error_reply(400, "\"frameBase64\" is not base64");
      for (PeerId peer : peers) hub_.send_raw(peer, *raw);
    } else if (request.is_object() && request.contains("envelope") &&
               request["envelope"].is_object() && request["envelope"].contains("type") &&
               request["envelope"]["type"].is_string()) {
      const json& given = request["envelope"];
      // accountId and body are optional and go out as null when left out. Unlike the two raw
      // forms, this one passes through hub_.send as an update batch.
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
  if (path == "/__sim/race/fill-on-cancel") {
    if (method != "POST") return error_reply(405, "POST");
    return arm_cancel_race(body());
  }
  if (path == "/__sim/shutdown") {
    if (method != "POST") return error_reply(405, "POST");
    // Goes through the scheduler with zero delay instead of being called directly, so that this
    // handler can return its reply first.
    scheduler_.after(0, [this] { shutdown_(); });
    return json_reply(200, json::object());
  }
  return error_reply(404, "unknown control route");
}

// Collects the accounts, orders, quotes, sessions, streams and locates into one JSON object
// without changing anything. Metrics are computed afresh from the current quotes, so they agree
// with the quotes listed in the same dump.
json Simulation::state_json() const {
  json accounts = json::array();
  for (const SimAccount& account : book_.accounts()) {
    json entry = account_json(account);
    entry["cash"] = round_cents(account.cash);
    // Takes just the inner figures, without the wrapper that metrics_body puts around them.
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
  json quotes = json::object();
  for (const InstrumentDef& instrument : market_.instruments()) {
    json quote_entry = quote_json(instrument, market_.quote(instrument.symbol));
    quote_entry["steps"] = market_.quote(instrument.symbol).steps;
    // Quotes are keyed by symbol, while the other collections are arrays in stored order.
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
    // The ids come from the hub in this same call, so the lookup is expected to succeed and its
    // result is used without a null check.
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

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

std::optional<std::int64_t> to_int(std::string_view s) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> price_cents(const json& v) {
  if (!v.is_number()) return std::nullopt;
  const double c = v.get<double>() * 100.0;
  if (!(c >= 1 && c < 1e12)) return std::nullopt;
  return static_cast<std::int64_t>(c + 0.5);
}

const char* coalesce_name(Coalesce c) {
  switch (c) {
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

HttpReply Simulation::control(const HttpRequestData& req) {
  const std::string_view path = req.path();
  const std::string_view m = req.method;
  QueryList q = parse_query(req.query());
  for (auto& [k, v] : q) v = percent_decode(v);
  auto body = [&]() -> json { return json::parse(req.body, nullptr, false); };

  if (path == "/__sim/requests") {
    if (m == "DELETE") {
      log_.clear();
      return json_reply(200, json::object());
    }
    if (m != "GET") return error_reply(405, "GET or DELETE");
    std::uint64_t since = 0;
    if (auto s = query_value(q, "since")) {
      auto v = to_int(*s);
      if (!v || *v < 0) return error_reply(400, "\"since\" must be a sequence number");
      since = static_cast<std::uint64_t>(*v);
    }
    return json_reply(200, log_.to_json(since, query_value(q, "path").value_or("")));
  }
  if (path == "/__sim/state") {
    if (m != "GET") return error_reply(405, "GET");
    return json_reply(200, state_json());
  }
  if (path == "/__sim/faults") {
    if (m == "DELETE") {
      faults_.clear();
      return json_reply(200, json::object());
    }
    if (m != "GET") return error_reply(405, "GET or DELETE");
    return json_reply(200, faults_.to_json());
  }
  if (path == "/__sim/faults/http") {
    if (m != "POST") return error_reply(405, "POST");
    auto rule = http_fault_from_json(body());
    if (!rule) return error_reply(400, rule.error());
    faults_.add_http(*rule);
    return json_reply(200, faults_.to_json());
  }
  if (path == "/__sim/faults/stream") {
    if (m != "POST") return error_reply(405, "POST");
    auto rule = stream_fault_from_json(body());
    if (!rule) return error_reply(400, rule.error());
    if (!rule->after_envelopes && !rule->after_type) {
      return json_reply(200, json{{"ended", hub_.end_all(rule->action)}});
    }
    faults_.add_stream(*rule);
    return json_reply(200, faults_.to_json());
  }
  if (path == "/__sim/coalesce") {
    if (m != "POST") return error_reply(405, "POST");
    const std::string mode = query_value(q, "mode").value_or("");
    if (mode == "none")
      hub_.set_coalesce(Coalesce::None);
    else if (mode == "market")
      hub_.set_coalesce(Coalesce::Market);
    else if (mode == "all")
      hub_.set_coalesce(Coalesce::All);
    else
      return error_reply(400, "mode must be none, market or all");
    return json_reply(200, json{{"coalesce", mode}});
  }
  if (path == "/__sim/market/tick") {
    if (m != "POST") return error_reply(405, "POST");
    std::int64_t n = 1;
    if (auto s = query_value(q, "n")) {
      auto v = to_int(*s);
      if (!v || *v < 1 || *v > 100000) return error_reply(400, "\"n\" must be 1 to 100000");
      n = *v;
    }
    for (std::int64_t i = 0; i < n; ++i) market_step();
    return json_reply(200, json{{"steps", n}});
  }
  if (path == "/__sim/market/quote") {
    if (m != "POST") return error_reply(405, "POST");
    json b = body();
    if (!b.is_object() || !b.contains("symbol") || !b["symbol"].is_string())
      return error_reply(400, "\"symbol\" (text) is required");
    const std::string symbol = b["symbol"].get<std::string>();
    auto bid = b.contains("bid") ? price_cents(b["bid"]) : std::nullopt;
    auto ask = b.contains("ask") ? price_cents(b["ask"]) : std::nullopt;
    if (!bid || !ask)
      return error_reply(400, "\"bid\" and \"ask\" (positive numbers) are required");
    const std::int64_t bid_size = b.value("bidSize", 0);
    const std::int64_t ask_size = b.value("askSize", 0);
    if (!market_.set_quote(symbol, *bid, *ask, bid_size, ask_size, now_ms()))
      return error_reply(400, "unknown symbol, or bid above ask");
    const InstrumentDef& inst = *market_.find(symbol);
    const Envelope quote =
        make_envelope("QUOTE", nullptr, json::array({quote_json(inst, market_.quote(symbol))}));
    for (const LoginSession* s : sessions_.all())
      if (std::find(s->quotes.begin(), s->quotes.end(), symbol) != s->quotes.end())
        push_to_session(s->id, {quote}, Batch::Market);
    run_match(symbol);
    return json_reply(200, quote_json(inst, market_.quote(symbol)));
  }
  if (path == "/__sim/push/raw") {
    // The body is the frame, byte for byte: a frame of tens of megabytes
    // (a busy day's order list) goes out without first being parsed as JSON.
    if (m != "POST") return error_reply(405, "POST");
    const std::vector<PeerId> peers = hub_.all();
    for (PeerId p : peers) hub_.send_raw(p, req.body);
    return json_reply(200, json{{"streams", peers.size()}});
  }
  if (path == "/__sim/push") {
    if (m != "POST") return error_reply(405, "POST");
    json b = body();
    const std::vector<PeerId> peers = hub_.all();
    if (b.is_object() && b.contains("frame") && b["frame"].is_string()) {
      for (PeerId p : peers) hub_.send_raw(p, b["frame"].get<std::string>());
    } else if (b.is_object() && b.contains("frameBase64") && b["frameBase64"].is_string()) {
      // For bytes JSON cannot carry, such as invalid UTF-8.
      const std::optional<std::string> raw = base64_decode(b["frameBase64"].get<std::string>());
      if (!raw) return error_reply(400, "\"frameBase64\" is not base64");
      for (PeerId p : peers) hub_.send_raw(p, *raw);
    } else if (b.is_object() && b.contains("envelope") && b["envelope"].is_object() &&
               b["envelope"].contains("type") && b["envelope"]["type"].is_string()) {
      const json& e = b["envelope"];
      const Envelope env =
          make_envelope(e["type"].get<std::string>(), e.value("accountId", json(nullptr)),
                        e.value("body", json(nullptr)));
      for (PeerId p : peers) hub_.send(p, {env}, Batch::Update);
    } else {
      return error_reply(400,
                         "give {\"frame\": text}, {\"frameBase64\": bytes} or {\"envelope\": "
                         "{\"type\", \"accountId\"?, \"body\"?}}");
    }
    return json_reply(200, json{{"streams", peers.size()}});
  }
  if (path == "/__sim/shutdown") {
    if (m != "POST") return error_reply(405, "POST");
    scheduler_.after(0, [this] { shutdown_(); });
    return json_reply(200, json::object());
  }
  return error_reply(404, "unknown control route");
}

json Simulation::state_json() const {
  json accounts = json::array();
  for (const SimAccount& a : book_.accounts()) {
    json j = account_json(a);
    j["cash"] = round_cents(a.cash);
    j["metrics"] = metrics_body(compute_metrics(a, market_))["allMetrics"];
    j["positions"] = json::array();
    for (const SimPosition& p : a.positions) {
      json pj = position_json(p, a, user_login());
      pj["symbol"] = p.symbol;
      j["positions"].push_back(pj);
    }
    accounts.push_back(j);
  }
  json orders = json::array();
  for (const SimOrder& o : book_.orders()) orders.push_back(order_json(o, market_));
  json quotes = json::object();
  for (const InstrumentDef& s : market_.instruments()) {
    json qj = quote_json(s, market_.quote(s.symbol));
    qj["steps"] = market_.quote(s.symbol).steps;
    quotes[s.symbol] = qj;
  }
  json sessions = json::array();
  for (const LoginSession* s : sessions_.all())
    sessions.push_back({{"id", s->id},
                        {"authenticated", s->authenticated},
                        {"user", s->user},
                        {"accountId", s->account_id},
                        {"quotes", s->quotes}});
  json streams = json::array();
  for (PeerId id : hub_.all()) {
    const PeerInfo* info = hub_.info(id);
    streams.push_back({{"id", id},
                       {"session", info->session_id},
                       {"accountId", info->account_id},
                       {"trackingId", info->tracking_id},
                       {"envelopesSent", info->envelopes_sent},
                       {"ending", info->ending}});
  }
  json locates = json::array();
  for (const SimLocate& l : locates_.locates()) locates.push_back(locate_order_json(l));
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

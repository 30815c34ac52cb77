// The routes a trading client uses: landing page, login, account switch,
// orders, positions, market data, settings, short locates and the stream's
// upgrade checks. Part of Simulation (simulation.hpp).
#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "simulation.hpp"
#include "wire_json.hpp"

namespace quilldesk::sim {

using nlohmann::json;

namespace {

// The query the stream handshake must carry, exactly (values as sent).
const std::vector<std::pair<std::string_view, std::string_view>> kStreamQuery = {
    {"X-Atmosphere-tracking-id", "0"},
    {"X-Atmosphere-Framework", "2.3.2-javascript"},
    {"X-Atmosphere-Transport", "websocket"},
    {"X-Atmosphere-TrackMessageSize", "true"},
    {"Content-Type", "text%2Fx-gwt-rpc%3B+charset%3DUTF-8"},
    {"X-atmo-protocol", "true"},
    {"sessionState", "dx-new"},
    {"guest-mode", "false"},
};

// The whole text must be the number: "42" and "+42" give 42, while an empty text, "12x" and a
// value too large for 64 bits give nullopt. Callers turn nullopt into a 4xx reply or, in
// accept_stream, ignore the value.
std::optional<std::int64_t> parse_int64(std::string_view text) {
  std::int64_t number = 0;
  // from_chars takes a leading minus but no plus, so the plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [parsed_end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // A lone "+" is empty by now. Comparing parsed_end with the end of the text refuses trailing
  // characters, which from_chars itself would leave unread without an error.
  if (text.empty() || ec != std::errc() || parsed_end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& letter : out) {
    // toupper is undefined for negative values other than EOF, and a plain char holding a
    // non-ASCII byte can be negative, hence the cast through unsigned char.
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  }
  return out;
}

// With http_only the browser keeps the cookie from page scripts. The session cookie is sent that
// way, the account cookie is not.
std::string cookie_header(std::string_view name, std::string_view value, bool http_only) {
  return fmt::format("{}={}; Path=/{}", name, value, http_only ? "; HttpOnly" : "");
}

// Parses a JSON body; a failure is the 400 reply to send.
std::expected<json, HttpReply> json_body(const HttpRequestData& req) {
  // The false argument turns exceptions off, so bad input, an empty body included, comes back as a
  // discarded value. A bare number, array or null is valid JSON and passes, which is why handlers
  // still test is_object themselves.
  json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded()) return std::unexpected(error_reply(400, "body is not valid JSON"));
  return j;
}

// The place-order / pre-check body. Shape errors (a missing key, a value of
// the wrong JSON type, other than one leg) are a 400; everything about the
// values is judged by the trading book, which rejects the order instead.
std::expected<OrderRequest, std::string> order_request_from(const json& fields) {
  if (!fields.is_object()) return std::unexpected("order body must be a JSON object");
  // The contains test has to come first: operator[] on a const json object with a missing key is
  // undefined behavior, not an error.
  auto text = [&](const json& obj, const char* key) -> std::expected<std::string, std::string> {
    if (!obj.contains(key) || !obj[key].is_string()) {
      return std::unexpected(fmt::format("\"{}\" (text) is required", key));
    }
    return obj[key].get<std::string>();
  };
  // Three results are kept apart: an error for a value of the wrong type, an empty optional for a
  // missing or null price, and the number itself. So a client may send "stopPrice": null or leave
  // the key out with the same effect.
  auto price = [&](const char* key) -> std::expected<std::optional<double>, std::string> {
    if (!fields.contains(key) || fields[key].is_null()) return std::optional<double>();
    if (!fields[key].is_number()) {
      return std::unexpected(fmt::format("\"{}\" must be a number", key));
    }
    return std::optional<double>(fields[key].get<double>());
  };
  OrderRequest order;
  // The text is checked here and then dropped. precheck_order and place_order read "accountId"
  // from the body again and put the resolved id into order.account_id, which this function leaves
  // unset.
  std::string account_text;  // resolved by the caller
  // Each pair links a JSON key to the string it fills. The keys are tried in this order and the
  // first bad one ends the parse, so a client learns of one problem per request.
  for (auto [key, target] :
       {std::pair{"accountId", &account_text}, std::pair{"orderSide", &order.side},
        std::pair{"orderType", &order.type}, std::pair{"timeInForce", &order.tif},
        std::pair{"requestId", &order.request_id}}) {
    auto value = text(fields, key);
    if (!value) return std::unexpected(value.error());
    *target = *value;
  }
  if (!fields.contains("quantity") || !fields["quantity"].is_number()) {
    return std::unexpected("\"quantity\" (number) is required");
  }
  // The quantity is taken as a double, so a fractional one such as 1.5 gets through this stage and
  // is left to the trading book.
  order.quantity = fields["quantity"].get<double>();
  auto limit = price("limitPrice");
  if (!limit) return std::unexpected(limit.error());
  order.limit_price = *limit;
  auto stop = price("stopPrice");
  if (!stop) return std::unexpected(stop.error());
  order.stop_price = *stop;
  if (!fields.contains("legs") || !fields["legs"].is_array() || fields["legs"].size() != 1 ||
      !fields["legs"][0].is_object()) {
    return std::unexpected("\"legs\" must hold exactly one leg object");
  }
  const json& leg = fields["legs"][0];
  auto symbol = text(leg, "symbol");
  if (!symbol) return std::unexpected("leg: " + symbol.error());
  order.symbol = *symbol;
  // The default holds when the leg has no "positionEffect". A key that is present but not text,
  // null included, is an error and does not fall back to it.
  order.position_effect = "OPENING";
  if (leg.contains("positionEffect")) {
    auto pe = text(leg, "positionEffect");
    if (!pe) return std::unexpected("leg: " + pe.error());
    order.position_effect = *pe;
  }
  // The id is optional, but when present it must be written as a JSON integer: 7 passes, 7.0 does
  // not.
  if (leg.contains("instrumentId")) {
    if (!leg["instrumentId"].is_number_integer()) {
      return std::unexpected("leg: \"instrumentId\" must be an integer");
    }
    order.instrument_id = leg["instrumentId"].get<std::int64_t>();
  }
  // The routing key is optional at both levels: without "additionalParameters", or without the key
  // inside it, order.route keeps its default.
  if (fields.contains("additionalParameters")) {
    const json& ap = fields["additionalParameters"];
    if (!ap.is_object()) return std::unexpected("\"additionalParameters\" must be an object");
    if (ap.contains("DXBRO_ROUTING")) {
      if (!ap["DXBRO_ROUTING"].is_string()) {
        return std::unexpected("\"DXBRO_ROUTING\" must be text");
      }
      order.route = ap["DXBRO_ROUTING"].get<std::string>();
    }
  }
  return order;
}

}  // namespace

// Returns null when the Cookie header or the session cookie is missing, so callers must test the
// result. It does not look at `authenticated`, because login needs the session while it is not
// logged in yet; route and accept_stream test that flag themselves.
LoginSession* Simulation::session_of(const HttpRequestData& req) {
  auto cookie = req.header("Cookie");
  if (!cookie) return nullptr;
  auto jar = parse_cookies(*cookie);
  auto it = jar.find(std::string(kSessionCookie));
  return it == jar.end() ? nullptr : sessions_.find(it->second);
}

// An empty text means the session's current account, so a client may leave "accountId" out. A text
// that is not a number gives null and never falls back to the current account, so a mistyped id
// cannot act on another account.
SimAccount* Simulation::account_for(std::string_view id_text, const LoginSession& session) {
  if (id_text.empty()) return book_.account(session.account_id);
  auto id = parse_int64(id_text);
  return id ? book_.account(*id) : nullptr;
}

// The stream, landing page and login come first because they must work without a logged-in
// session; accept_stream does its own login check. Other paths go through the table, then the
// login check, then the CSRF check. An unknown path is therefore a 404 and a wrong method a 405
// even for a client that is not logged in.
RouteOutcome Simulation::route(const HttpRequestData& req) {
  const std::string_view path = req.path();
  const std::string_view m = req.method;
  if (path == "/client/connector") {
    if (!req.websocket_upgrade) return error_reply(400, "WebSocket upgrade required");
    return accept_stream(req);
  }
  if (path == "/") return m == "GET" ? landing(req) : error_reply(405, "method not allowed");
  if (path == "/api/auth/login") {
    return m == "POST" ? login(req) : error_reply(405, "method not allowed");
  }
  if (!path.starts_with("/api/")) return error_reply(404, "not found");

  using Handler = HttpReply (Simulation::*)(const HttpRequestData&, LoginSession&);
  // A null handler marks a route whose method takes no LoginSession and so does not fit the
  // Handler type. Such a path needs its own line after the CSRF check; without it, the final call
  // would go through a null member pointer.
  struct Route {
    std::string_view method;
    std::string_view path;
    Handler handler;
  };
  static const Route kRoutes[] = {
      {"POST", "/api/accounts/switch", &Simulation::switch_account},
      {"POST", "/api/prospectiveMetrics/orders/single", &Simulation::precheck_order},
      {"POST", "/api/orders/single", &Simulation::place_order},
      {"DELETE", "/api/orders/cancel", &Simulation::cancel_order},
      {"POST", "/api/positions/close", &Simulation::close_position},
      {"GET", "/api/suggest/multiasset", nullptr},
      {"GET", "/api/instruments/info", nullptr},
      {"PUT", "/api/instruments/subscribeInstrumentSymbols", &Simulation::subscribe_instruments},
      {"PUT", "/api/marketdata", &Simulation::subscribe_market_data},
      {"POST", "/api/orders/historyToOrders", &Simulation::order_history},
      {"PUT", "/api/users/settings", nullptr},
      {"POST", "/api/shortlocate/issue", &Simulation::locate_issue},
      {"POST", "/api/shortlocate/accept", &Simulation::locate_accept},
      {"POST", "/api/shortlocate/decline", &Simulation::locate_decline},
  };
  const Route* found = nullptr;
  // The search goes by path alone, so that a known path with the wrong method can be told from an
  // unknown one. The loop does not stop at a match: a second row with the same path would hide the
  // first, so each path may stand in the table once.
  for (const Route& route : kRoutes) {
    if (route.path == path) found = &route;
  }
  if (!found) return error_reply(404, "not found");
  if (found->method != m) return error_reply(405, "method not allowed");

  LoginSession* session = session_of(req);
  if (!session || !session->authenticated) return error_reply(401, "not logged in");
  // The GET routes in the table, suggest and instrument info, just read, so they need no token.
  // The expected token is the session's own, which landing writes into the page's "csrf" meta tag.
  if (m != "GET") {
    auto token = req.header("X-CSRF-Token");
    if (!token || *token != session->csrf) return error_reply(403, "missing or wrong CSRF token");
  }
  // These three are the rows with a null handler. They come after the checks above, so they need a
  // logged-in session too.
  if (path == "/api/suggest/multiasset") return suggest(req);
  if (path == "/api/instruments/info") return instrument_info(req);
  if (path == "/api/users/settings") return write_settings(req);
  return (this->*(found->handler))(req, *session);
}

// Each load creates a new session, even if the request already carries a session cookie. A client
// has to start here, since login refuses a request without a session.
HttpReply Simulation::landing(const HttpRequestData&) {
  LoginSession& login = sessions_.create(options_.live_default ? 4102 : 4101);
  HttpReply reply{.content_type = "text/html; charset=UTF-8"};
  // The session id travels in an HttpOnly cookie and the CSRF token in the page body, so a client
  // must take both from this reply.
  reply.headers.emplace_back("Set-Cookie", cookie_header(kSessionCookie, login.id, true));
  reply.body = fmt::format(
      // clang-format off
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Quillmark simulated trading server</title>\n"
      "<meta name=\"csrf\" content=\"{}\">\n</head>\n"
      "<body><div id=\"app\">Simulated web-trading server. Log in with a client.</div></body>\n</html>\n",
      // clang-format on
      login.csrf);
  return reply;
}

HttpReply Simulation::login(const HttpRequestData& req) {
  LoginSession* session = session_of(req);
  if (!session) return error_reply(403, "no session: load the landing page first");
  auto body = json_body(req);
  if (!body) return body.error();
  const json& fields = *body;
  if (!fields.is_object() || !fields.contains("username") || !fields["username"].is_string() ||
      !fields.contains("password") || !fields["password"].is_string()) {
    return error_reply(400, "\"username\" and \"password\" (text) are required");
  }
  // Wrong credentials still get status 200, so a client must read "successful" and not rely on the
  // status. The session stays as it was and the client can try again.
  if (fields["username"] != options_.user || fields["password"] != options_.password) {
    return json_reply(
        200, json{{"loginInfoTO",
                   {{"successful", false}, {"errorMessage", "Invalid user name or password"}}}});
  }
  // From here on the session returned by rotate is used, not `session`. The reply sets the cookie
  // again with its id, and the client must use that one for later requests.
  LoginSession& login = sessions_.rotate(*session);
  login.authenticated = true;
  login.user = options_.user;
  HttpReply reply = json_reply(
      200,
      json{{"loginInfoTO",
            {{"successful", true}, {"userLogin", login.user}, {"accountId", login.account_id}}}});
  reply.headers.emplace_back("Set-Cookie", cookie_header(kSessionCookie, login.id, true));
  return reply;
}

// The checks run in the order query, login, account cookie, so a request with both a bad query and
// no login gets the 400. Parameters beyond the required ones are ignored.
RouteOutcome Simulation::accept_stream(const HttpRequestData& req) {
  const QueryList query = parse_query(req.query());
  for (const auto& [key, want] : kStreamQuery) {
    auto got = query_value(query, key);
    if (!got) return error_reply(400, fmt::format("stream query lacks {}", key));
    // The values are compared without percent-decoding, so a client that encodes the content type
    // differently is refused even if it decodes to the same text.
    if (*got != want) {
      return error_reply(400, fmt::format("stream query {}={} (expected {})", key, *got, want));
    }
  }
  LoginSession* session = session_of(req);
  if (!session || !session->authenticated) return error_reply(401, "not logged in");
  auto jar = parse_cookies(req.header("Cookie").value_or(""));
  // The cookie set by switch_account takes precedence over the session's current account. A value
  // that is not a number or names no account in the book is ignored, and the stream opens on the
  // account the session already has.
  if (auto it = jar.find(std::string(kAccountCookie)); it != jar.end()) {
    if (auto id = parse_int64(it->second); id && book_.account(*id)) session->account_id = *id;
  }
  return StreamAcceptance{session->id, session->account_id};
}

// Unlike the handlers that use account_for, this one has no fallback: a missing or empty
// "accountId" is a 400, because switching needs an explicit target.
HttpReply Simulation::switch_account(const HttpRequestData& req, LoginSession& session) {
  const std::string id_text = query_value(parse_query(req.query()), "accountId").value_or("");
  auto id = parse_int64(id_text);
  const SimAccount* account = id ? book_.account(*id) : nullptr;
  if (!account) return error_reply(400, fmt::format("unknown account: {}", id_text));
  session.account_id = account->id;
  HttpReply reply = json_reply(200, json{{"currentAccount", account_json(*account)}});
  // This cookie lets a later stream handshake pick up the chosen account, see accept_stream.
  reply.headers.emplace_back("Set-Cookie",
                             cookie_header(kAccountCookie, std::to_string(account->id), false));
  // The switch notice is placed ahead of the account's own envelopes, so a client knows which
  // account the following data belongs to.
  std::vector<Envelope> out{make_envelope("ACCOUNT_SWITCHED", account->id,
                                          json{{"accountId", std::to_string(account->id)}})};
  for (Envelope& envelope : account_envelopes(*account)) out.push_back(std::move(envelope));
  // All streams of this session follow the switch, not just one. Each peer's account is updated
  // before its batch is sent, so the hub's record already matches the data going out.
  for (PeerId peer : hub_.of_session(session.id)) {
    if (PeerInfo* info = hub_.info(peer)) info->account_id = account->id;
    hub_.send(peer, out, Batch::Update);
  }
  return reply;
}

HttpReply Simulation::precheck_order(const HttpRequestData& req, LoginSession& session) {
  auto body = json_body(req);
  if (!body) return body.error();
  auto order = order_request_from(*body);
  if (!order) return error_reply(400, order.error());
  // value() throws if the body is not an object or the key holds something other than text.
  // order_request_from has ruled out both, so this line must stay after it.
  const SimAccount* account = account_for(body->value("accountId", ""), session);
  if (!account) return error_reply(400, "unknown account");
  order->account_id = account->id;
  const MetricsFigures metrics = compute_metrics(*account, market_);
  // An unknown symbol counts as no effect, so the pre-check still answers with figures. The effect
  // is signed and added: buying power of 10000 with an effect of -1500.25 gives a resultingBP of
  // 8499.75. The sum is rounded to cents, while estimatedBPEffect is sent as computed.
  const double effect =
      market_.find(order->symbol) ? book_.buying_power_effect(*order, market_) : 0.0;
  return json_reply(200, json{
                             {"resultingBP", round_cents(metrics.stockBuyingPower + effect)},
                             {"estimatedBPEffect", effect},
                             {"metrics",
                              {{"potentialDayTrader", false},
                               {"stockBuyingPower", metrics.stockBuyingPower},
                               {"equity", metrics.equity},
                               {"availableFunds", metrics.availableFunds}}},
                         });
}

HttpReply Simulation::place_order(const HttpRequestData& req, LoginSession& session) {
  auto body = json_body(req);
  if (!body) return body.error();
  auto request = order_request_from(*body);
  if (!request) return error_reply(400, request.error());
  const SimAccount* account = account_for(body->value("accountId", ""), session);
  if (!account) return error_reply(400, "unknown account");
  request->account_id = account->id;
  // A rejected order is an order too: the client gets status 200 with the order's ids and a
  // "rejectReason". The 400 replies above are for malformed requests and unknown accounts.
  const SimOrder& order = book_.place(*request, market_, now_ms());
  // The reply is built before after_order runs, so it shows the status that place left, whatever
  // happens to the order afterwards.
  json reply = {{"orderId", order.order_id},
                {"orderChainId", order.chain_id},
                {"orderCode", order.order_code},
                {"requestId", order.client_order_id},
                {"status", order.status}};
  if (!order.reject_reason.empty()) reply["rejectReason"] = order.reject_reason;
  after_order(order);
  return json_reply(200, reply);
}

HttpReply Simulation::cancel_order(const HttpRequestData& req, LoginSession& session) {
  const QueryList query = parse_query(req.query());
  const SimAccount* account = account_for(query_value(query, "accountId").value_or(""), session);
  if (!account) return error_reply(400, "unknown account");
  auto chain = parse_int64(query_value(query, "orderChainId").value_or(""));
  if (!chain) return error_reply(400, "\"orderChainId\" must be a number");
  // This is true when a race armed through arm_cancel_race has filled shares of this order. With
  // an armed quantity of 30 and 100 shares open, 30 are filled and the cancel takes the other 70.
  // The fill's account data has been pushed by then, ahead of the orders pushed below. The reply
  // carries no "status" because the order may have ended filled.
  if (race_fill_before_cancel(account->id, *chain)) {
    // The fill reached the order first; the cancel was taken all the same
    // and cancels what is left, if anything.
    (void)book_.cancel(account->id, *chain, now_ms());
    push_to_account(account->id, {orders_envelope(*account)});
    return json_reply(200, json{{"orderChainId", *chain}});
  }
  auto result = book_.cancel(account->id, *chain, now_ms());
  // result.order is read in the AlreadyFinal case alone; NotFound has no order to describe, so its
  // message uses the request's chain id. The push and the success reply are reached by Canceled.
  switch (result.outcome) {
    case TradingBook::CancelOutcome::NotFound:
      return error_reply(
          404, fmt::format("no order with chain id {} in account {}", *chain, account->id));
    case TradingBook::CancelOutcome::AlreadyFinal:
      return error_reply(409, fmt::format("order {} is already {}", *chain, result.order->status));
    case TradingBook::CancelOutcome::Canceled:
      break;
  }
  push_to_account(account->id, {orders_envelope(*account)});
  return json_reply(200, json{{"orderChainId", *chain}, {"status", "CANCELED"}});
}

HttpReply Simulation::close_position(const HttpRequestData& req, LoginSession& session) {
  auto body = json_body(req);
  if (!body) return body.error();
  const json& fields = *body;
  if (!fields.is_object() || !fields.contains("positionKey") ||
      !fields["positionKey"].is_object()) {
    return error_reply(400, "\"positionKey\" (object) is required");
  }
  const json& key = fields["positionKey"];
  if (!key.contains("positionCode") || !key["positionCode"].is_string()) {
    return error_reply(400, "\"positionKey.positionCode\" (text) is required");
  }
  // The value() call below throws if "accountId" is present with another type, so that case is
  // answered here first.
  if (key.contains("accountId") && !key["accountId"].is_string()) {
    return error_reply(400, "\"positionKey.accountId\" must be text");
  }
  const SimAccount* account = account_for(key.value("accountId", ""), session);
  if (!account) return error_reply(400, "unknown account");
  const std::string code = key["positionCode"].get<std::string>();
  const SimPosition* pos = account->position_by_code(code);
  if (!pos) return error_reply(404, fmt::format("no position {} in account {}", code, account->id));
  // The symbol is an optional cross-check: if sent, it must match the position's own, so a stale
  // or mixed-up position code does not close a different holding.
  if (key.contains("symbol") && (!key["symbol"].is_string() || key["symbol"] != pos->symbol)) {
    return error_reply(400, fmt::format("position {} is a {} position", code, pos->symbol));
  }
  // A missing or non-text "requestId" becomes an empty text here, whereas the order body treats
  // the same as an error.
  const std::string request_id = fields.contains("requestId") && fields["requestId"].is_string()
                                     ? fields["requestId"].get<std::string>()
                                     : "";
  const SimOrder* order = book_.close_position(account->id, code, request_id, market_, now_ms());
  json reply = {
      {"orderId", order->order_id}, {"orderChainId", order->chain_id}, {"status", order->status}};
  after_order(*order);
  return json_reply(200, reply);
}

// An instrument matches if its symbol starts with the text or its description contains it
// anywhere. The text and the description are put in upper case first, so "ap" finds a description
// with "Capital" in it. An empty text matches every instrument, and without "instrumentTypes" no
// type is filtered out.
HttpReply Simulation::suggest(const HttpRequestData& req) {
  const QueryList query = parse_query(req.query());
  const std::string text = upper(percent_decode(query_value(query, "text").value_or("")));
  const std::vector<std::string> types = query_values(query, "instrumentTypes");
  json suggests = json::array();
  for (const InstrumentDef& instrument : market_.instruments()) {
    if (!types.empty() && std::find(types.begin(), types.end(), instrument.type) == types.end()) {
      continue;
    }
    if (!instrument.symbol.starts_with(text) &&
        upper(instrument.description).find(text) == std::string::npos) {
      continue;
    }
    suggests.push_back({{"id", instrument.id},
                        {"name", instrument.symbol},
                        {"description", instrument.description},
                        {"type", instrument.type},
                        {"exchange", instrument.exchange},
                        {"tickSize", 0.01}});
  }
  return json_reply(200, json{{"root", {{"suggests", suggests}}}});
}

HttpReply Simulation::instrument_info(const HttpRequestData& req) {
  const std::string symbol = query_value(parse_query(req.query()), "symbol").value_or("");
  const InstrumentDef* inst = market_.find(symbol);
  if (!inst) return error_reply(404, fmt::format("unknown symbol: {}", symbol));
  return json_reply(200, instrument_json(*inst));
}

// Nothing is stored in the session: the call sends the details of the known symbols over the
// session's streams once, and the HTTP reply holds a count and the unknown symbols.
HttpReply Simulation::subscribe_instruments(const HttpRequestData& req, LoginSession& session) {
  auto body = json_body(req);
  if (!body) return body.error();
  const json& fields = *body;
  if (!fields.is_object() || !fields.contains("instruments") || !fields["instruments"].is_array()) {
    return error_reply(400, "\"instruments\" (array) is required");
  }
  json known = json::array();
  json unknown = json::array();
  for (const json& sym : fields["instruments"]) {
    // This returns before anything is pushed, so one bad element means the client receives no
    // instruments at all.
    if (!sym.is_string()) return error_reply(400, "\"instruments\" must hold texts");
    if (const InstrumentDef* inst = market_.find(sym.get<std::string>())) {
      known.push_back(instrument_json(*inst));
    } else {
      unknown.push_back(sym);
    }
  }
  if (!known.empty()) {
    push_to_session(session.id, {make_envelope("INSTRUMENTS", nullptr, known)}, Batch::Update);
  }
  // Duplicates are counted: for ["A", "A", "B"] with B unknown, "subscribed" is 2 and "unknown" is
  // ["B"].
  return json_reply(200, json{{"subscribed", known.size()}, {"unknown", unknown}});
}

HttpReply Simulation::subscribe_market_data(const HttpRequestData& req, LoginSession& session) {
  auto body = json_body(req);
  if (!body) return body.error();
  const json& fields = *body;
  // A missing key gives an empty list, so a client may send just one of the two. nullopt means the
  // key is there but is not an array of texts.
  auto texts = [&](const char* key) -> std::optional<std::vector<std::string>> {
    std::vector<std::string> out;
    if (!fields.contains(key)) return out;
    if (!fields[key].is_array()) return std::nullopt;
    for (const json& item : fields[key]) {
      if (!item.is_string()) return std::nullopt;
      out.push_back(item.get<std::string>());
    }
    return out;
  };
  // contains() answers false on an array or a number, so without this test such a body would pass
  // as a request that changes nothing.
  if (!fields.is_object()) return error_reply(400, "body must be a JSON object");
  auto add = texts("symbolsToAdd");
  auto remove = texts("symbolsToRemove");
  if (!add || !remove) {
    return error_reply(400, "\"symbolsToAdd\" and \"symbolsToRemove\" must be arrays of texts");
  }
  // Removal comes before adding, so a symbol named in both lists ends up subscribed: with quotes
  // [A, B], removing and adding A leaves [B, A]. Both lists have been checked by now, so a
  // malformed request changes nothing.
  for (const std::string& sym : *remove) std::erase(session.quotes, sym);
  json quotes = json::array(), prints = json::array(), summaries = json::array(),
       unknown = json::array();
  for (const std::string& sym : *add) {
    const InstrumentDef* inst = market_.find(sym);
    if (!inst) {
      unknown.push_back(sym);
      continue;
    }
    // The session list holds no symbol twice. The snapshot below is still sent for a symbol that
    // was already subscribed, so a client can ask again to get fresh data.
    if (std::find(session.quotes.begin(), session.quotes.end(), sym) == session.quotes.end()) {
      session.quotes.push_back(sym);
    }
    const Quote& query = market_.quote(sym);
    quotes.push_back(quote_json(*inst, query));
    summaries.push_back(summary_json(*inst, query));
    // A symbol without a last trade gets a quote and a summary but no print.
    if (query.last_trade) prints.push_back(trade_json(*inst, *query.last_trade, query.volume));
  }
  std::vector<Envelope> out;
  if (!summaries.empty()) out.push_back(make_envelope("SUMMARY", nullptr, summaries));
  if (!prints.empty()) out.push_back(make_envelope("TRADE", nullptr, prints));
  if (!quotes.empty()) out.push_back(make_envelope("QUOTE", nullptr, quotes));
  push_to_session(session.id, out, Batch::Market);
  // "subscribed" is the session's full list after the change, not just the symbols added by this
  // request.
  return json_reply(200, json{{"subscribed", session.quotes}, {"unknown", unknown}});
}

// The HTTP reply is an empty object; the orders themselves arrive over the session's streams. The
// request names no account, so the session's current one is used, and both time bounds are
// required.
HttpReply Simulation::order_history(const HttpRequestData& req, LoginSession& session) {
  const QueryList query = parse_query(req.query());
  auto from = parse_int64(query_value(query, "from").value_or(""));
  auto to = parse_int64(query_value(query, "to").value_or(""));
  if (!from || !to) return error_reply(400, "\"from\" and \"to\" must be epoch milliseconds");
  const SimAccount* account = book_.account(session.account_id);
  if (!account) return error_reply(400, "no current account");
  push_to_session(session.id, {orders_envelope(*account, std::pair{*from, *to})}, Batch::Update);
  return json_reply(200, json::object());
}

HttpReply Simulation::write_settings(const HttpRequestData& req) {
  auto body = json_body(req);
  if (!body) return body.error();
  const json& fields = *body;
  if (!fields.is_object() || !fields.contains("settings") || !fields["settings"].is_object()) {
    return error_reply(400, "\"settings\" (object) is required");
  }
  // All values are checked before the first one is stored. With {"a": "1", "b": 2} the request
  // fails and "a" keeps its old value.
  for (const auto& [k, item] : fields["settings"].items()) {
    if (!item.is_string()) return error_reply(400, fmt::format("setting {} must be text", k));
  }
  // This merges: settings not named in the request stay as they are. settings_ belongs to the
  // simulation and not to a session, so sessions share it.
  for (const auto& [k, item] : fields["settings"].items()) settings_[k] = item.get<std::string>();
  push_user_settings();
  return json_reply(200, json::object());
}

HttpReply Simulation::locate_issue(const HttpRequestData& req, LoginSession& session) {
  const QueryList query = parse_query(req.query());
  const SimAccount* account = account_for(query_value(query, "accountId").value_or(""), session);
  if (!account) return error_reply(400, "unknown account");
  const std::string symbol = query_value(query, "symbol").value_or("");
  auto quantity = parse_int64(query_value(query, "quantity").value_or(""));
  if (symbol.empty()) return error_reply(400, "\"symbol\" is required");
  // parse_int64 has already refused fractions and empty text, so "1.5" fails on the first test and
  // "0" or "-5" on the second.
  if (!quantity || *quantity < 1) {
    return error_reply(400, "\"quantity\" must be a positive whole number");
  }
  const SimLocate& locate =
      locates_.issue(account->id, account->code, symbol, *quantity, market_, now_ms());
  json reply = {{"orderId", locate.id}, {"state", locate.state}};
  push_locate(locate);
  // An offer is scheduled just for a locate that waits for a price. In any other state, the push
  // above is the last one this request causes.
  if (locate.state == "PRICE_INQUIRED") schedule_locate_offer(locate.id);
  return json_reply(200, reply);
}

HttpReply Simulation::locate_accept(const HttpRequestData& req, LoginSession& session) {
  const QueryList query = parse_query(req.query());
  const SimAccount* account = account_for(query_value(query, "accountId").value_or(""), session);
  if (!account) return error_reply(400, "unknown account");
  // This is the "orderId" that locate_issue returned. locate_decline takes the same id under the
  // name "locateId".
  auto id = parse_int64(query_value(query, "shortLocateOrderId").value_or(""));
  if (!id) return error_reply(400, "\"shortLocateOrderId\" must be a number");
  switch (locates_.accept(account->id, *id)) {
    case LocateDesk::Outcome::NotFound:
      return error_reply(404, fmt::format("no locate {}", *id));
    case LocateDesk::Outcome::WrongState:
      return error_reply(409, fmt::format("locate {} is {}", *id, locates_.find(*id)->state));
    case LocateDesk::Outcome::Done:
      break;
  }
  // The accepted state is pushed now and the filled state later from the timer, so a client sees
  // two updates for one accept.
  push_locate(*locates_.find(*id));
  const std::int64_t locate_id = *id;
  // The callback runs after this request has ended, so it captures the id by value and looks the
  // locate up again instead of holding a reference. It does nothing once the simulation has
  // stopped, and pushes nothing if fill returns null.
  scheduler_.after(options_.locate_fill_ms, [this, locate_id] {
    if (stopped_) return;
    if (const SimLocate* filled = locates_.fill(locate_id)) push_locate(*filled);
  });
  return json_reply(200, json::object());
}

HttpReply Simulation::locate_decline(const HttpRequestData& req, LoginSession& session) {
  const QueryList query = parse_query(req.query());
  const SimAccount* account = account_for(query_value(query, "accountId").value_or(""), session);
  if (!account) return error_reply(400, "unknown account");
  auto id = parse_int64(query_value(query, "locateId").value_or(""));
  if (!id) return error_reply(400, "\"locateId\" must be a number");
  // The account id goes in with the locate id, so the desk judges the pair. Unlike an accept, a
  // decline schedules nothing, and the push below is its one update.
  switch (locates_.decline(account->id, *id)) {
    case LocateDesk::Outcome::NotFound:
      return error_reply(404, fmt::format("no locate {}", *id));
    case LocateDesk::Outcome::WrongState:
      return error_reply(409, fmt::format("locate {} is {}", *id, locates_.find(*id)->state));
    case LocateDesk::Outcome::Done:
      break;
  }
  push_locate(*locates_.find(*id));
  return json_reply(200, json::object());
}

}  // namespace quilldesk::sim

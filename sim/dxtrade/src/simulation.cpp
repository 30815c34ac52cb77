/*
 * Ties the market, the order book, the locate desk and the sessions to the streams that watch
 * them. A request goes through handle() to the log, the fault rules and then its route; a stream
 * gets a handshake and a snapshot in open_stream() and pushes after that. Pushes are built from
 * the current state, so state is changed first and sent afterwards. Delayed work goes through the
 * scheduler, and the clock, fill and locate callbacks check stopped_ when they fire. All of it
 * shares one set of members without locks.
 */
#include "simulation.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framing.hpp"
#include "wire_json.hpp"

namespace quilldesk::sim {

using nlohmann::json;

namespace {

// Metrics are pushed on every fourth market step (about once a second).
constexpr std::uint64_t kMetricsEvery = 4;

// Keeps the order of first appearance. The search is linear, which suits the short lists of
// symbols and account ids used here.
template <typename T>
void add_unique(std::vector<T>& items, const T& item) {
  if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

}  // namespace

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Members are built in the order the header declares them: options_ must precede market_,
// sessions_, log_ and hub_, which read it, and faults_ must precede hub_.
Simulation::Simulation(SimOptions options, Scheduler& scheduler, std::function<void()> shutdown)
    : options_(std::move(options)),
      scheduler_(scheduler),
      shutdown_(std::move(shutdown)),
      start_ms_(now_ms()),
      market_(options_.seed, start_ms_),
      book_(market_, start_ms_),
      locates_({"LOCATE-PRIME", "LOCATE-ALT"}),
      sessions_(options_.seed),
      settings_({{"LANGUAGE", "en-US"}, {"CHART_TYPE", "CANDLES"}}),
      log_(options_.log_limit),
      hub_(options_.coalesce, faults_) {
  // Applied over the two defaults, so an option for LANGUAGE replaces "en-US", and a new key is
  // added.
  for (const auto& [key, value] : options_.user_settings) settings_[key] = value;
  for (const HttpFaultRule& rule : options_.http_faults) faults_.add_http(rule);
  for (const StreamFaultRule& rule : options_.stream_faults) faults_.add_stream(rule);
}

void Simulation::start() { schedule_tick(); }

void Simulation::stop() {
  // Nothing here cancels a pending timer. The clock, fill and locate callbacks still fire, see
  // this flag and return.
  stopped_ = true;
  hub_.end_all(StreamEnd::Close);
}

void Simulation::handle(HttpRequestData request, std::function<void(RouteOutcome)> done) {
  const std::string path(request.path());
  // Control requests are answered before the log and the fault rules, so a test can read the log
  // or clear faults without adding entries or meeting its own faults. "/__simple" does not match;
  // the name must end or be followed by a slash.
  if (path == "/__sim" || path.starts_with("/__sim/")) {
    done(control(request));
    return;
  }
  // Logged before the fault lookup, so a request answered by an injected fault appears too. The
  // fields are copied because request is moved into the answer below.
  log_.add(LoggedRequest{
      .time_ms = now_ms(),
      .kind = "http",
      .method = request.method,
      .target = request.target,
      .headers = request.headers,
      .body = request.body,
  });
  if (options_.verbose) {
    std::fprintf(stderr, "[dxsim] %s %s\n", request.method.c_str(), request.target.c_str());
  }
  // Looked up once, on arrival, not when a delayed answer runs.
  std::optional<HttpFaultHit> fault = faults_.take_http(request.method, path);
  // A fault with a status replaces the route, which then never runs and changes nothing. A fault
  // with just a delay runs the real route late, against the state of that moment. For example,
  // status 503 with delay_ms 500 sends 503 after half a second and places no order.
  auto answer = [this, request = std::move(request), fault, done = std::move(done)] {
    if (fault && fault->status) {
      HttpReply rule{
          .status = *fault->status,
          .body = fault->body.empty() ? json{{"error", "injected fault"}}.dump() : fault->body};
      done(std::move(rule));
      return;
    }
    done(route(request));
  };
  // Without a delay the answer runs inside this call, so done may be called before handle()
  // returns.
  if (fault && fault->delay_ms > 0) {
    scheduler_.after(fault->delay_ms, std::move(answer));
  } else {
    answer();
  }
}

PeerId Simulation::open_stream(std::weak_ptr<StreamPeer> peer, const StreamAcceptance& acceptance) {
  const std::string tracking = uuid_v4(sessions_.rng());
  const PeerId id = hub_.attach(std::move(peer), PeerInfo{.session_id = acceptance.session_id,
                                                          .account_id = acceptance.account_id,
                                                          .tracking_id = tracking});
  // Sent on its own ahead of the snapshot, so the client has the tracking id before any data.
  hub_.send_raw(id, handshake_frame(tracking, options_.heartbeat_ms));
  const SimAccount* current = book_.account(acceptance.account_id);
  std::vector<Envelope> snapshot;
  snapshot.push_back(make_envelope("USER_SETTINGS", nullptr, user_settings_body(settings_)));
  snapshot.push_back(make_envelope("VARO_DEFAULT_BROKERAGE_ROUTING", nullptr,
                                   default_routes_body(book_.accounts())));
  json instruments = json::array();
  for (const InstrumentDef& instrument : market_.instruments()) {
    instruments.push_back(instrument_json(instrument));
  }
  snapshot.push_back(make_envelope("INSTRUMENTS", nullptr, instruments));
  snapshot.push_back(
      make_envelope("ACCOUNTS", nullptr, accounts_body(book_.accounts(), acceptance.account_id)));
  // Metrics of the other accounts first, so that a client caches them; the
  // current account's come last.
  for (const SimAccount& account : book_.accounts()) {
    if (account.id != acceptance.account_id) snapshot.push_back(metrics_envelope(account));
  }
  // An unknown account gets no metrics, positions or orders of its own; the rest of the snapshot
  // is still sent.
  if (current) {
    snapshot.push_back(metrics_envelope(*current));
    snapshot.push_back(positions_envelope(*current));
    snapshot.push_back(orders_envelope(*current));
  }
  snapshot.push_back(make_envelope("SHORT_LOCATE_DESTINATIONS", nullptr,
                                   json{{"destinationCodes", locates_.destinations()}}));
  // Locates of other accounts and declined ones are left out, and with none left the message
  // itself is omitted.
  json locate_list = json::array();
  for (const SimLocate& locate : locates_.locates()) {
    if (locate.account_id == acceptance.account_id && locate.state != "DECLINED") {
      locate_list.push_back(locate_order_json(locate));
    }
  }
  if (!locate_list.empty()) {
    snapshot.push_back(make_envelope("SHORT_LOCATE_ORDER", acceptance.account_id, locate_list));
  }
  hub_.send(id, snapshot, Batch::Snapshot);
  return id;
}

void Simulation::stream_text(PeerId peer, std::string_view text) {
  // Logged before parsing and with any length prefix still in place, so frames that are ignored
  // below can be checked too.
  log_.add(LoggedRequest{.time_ms = now_ms(),
                         .kind = "ws",
                         .method = "WS",
                         .target = "/client/connector",
                         .body = std::string(text)});
  // With exceptions off, bad JSON yields a discarded value instead of a throw. The tests below
  // rely on their order: the object check must come before the key lookups.
  json msg = json::parse(strip_length_prefix(text), nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("type") || !msg["type"].is_string()) {
    if (options_.verbose) {
      std::fprintf(stderr, "[dxsim] stream %llu: ignored frame\n",
                   static_cast<unsigned long long>(peer));
    }
    return;
  }
  if (msg["type"] != "SAVE_USER_SETTINGS") return;
  const json* settings = nullptr;
  if (msg.contains("body") && msg["body"].is_object() && msg["body"].contains("settings")) {
    settings = &msg["body"]["settings"];
  }
  if (!settings || !settings->is_object()) return;
  // Merges into the stored settings: keys not named keep their value, and values that are not
  // strings are skipped. {"LANGUAGE":"de","X":5} changes LANGUAGE alone.
  for (const auto& [key, value] : settings->items()) {
    if (value.is_string()) settings_[key] = value.get<std::string>();
  }
  // Goes to every stream, the writer's included, even when no value changed.
  push_user_settings();
}

void Simulation::stream_heartbeat(PeerId peer) { hub_.send_raw(peer, heartbeat_frame()); }

void Simulation::stream_closed(PeerId peer) { hub_.detach(peer); }

// ---- pushes ----

Envelope Simulation::metrics_envelope(const SimAccount& account) const {
  return make_envelope("ACCOUNT_METRICS", account.id,
                       metrics_body(compute_metrics(account, market_)));
}

Envelope Simulation::orders_envelope(
    const SimAccount& account, std::optional<std::pair<std::int64_t, std::int64_t>> history) const {
  json list = json::array();
  for (const SimOrder* order : book_.orders_of(account.id, start_ms_, history)) {
    list.push_back(order_json(*order, market_));
  }
  return make_envelope("ORDERS", account.id, list);
}

Envelope Simulation::positions_envelope(const SimAccount& account) const {
  json list = json::array();
  for (const SimPosition& peer : account.positions) {
    list.push_back(position_json(peer, account, user_login()));
  }
  return make_envelope("POSITIONS", account.id, list);
}

std::vector<Envelope> Simulation::account_envelopes(
    const SimAccount& account, std::optional<std::pair<std::int64_t, std::int64_t>> history) const {
  // Whole lists rather than differences, so call this after the book has changed.
  return {orders_envelope(account, history), positions_envelope(account),
          metrics_envelope(account)};
}

void Simulation::push_to_account(std::int64_t account_id, const std::vector<Envelope>& envelopes) {
  // An account that no stream is on gets nothing; a later stream learns the state from its
  // snapshot.
  for (PeerId peer : hub_.of_account(account_id)) hub_.send(peer, envelopes, Batch::Update);
}

void Simulation::push_to_session(const std::string& session_id,
                                 const std::vector<Envelope>& envelopes, Batch batch) {
  for (PeerId peer : hub_.of_session(session_id)) hub_.send(peer, envelopes, batch);
}

void Simulation::push_to_all(const std::vector<Envelope>& envelopes) {
  for (PeerId peer : hub_.all()) hub_.send(peer, envelopes, Batch::Update);
}

void Simulation::push_user_settings() {
  push_to_all({make_envelope("USER_SETTINGS", nullptr, user_settings_body(settings_))});
}

void Simulation::push_locate(const SimLocate& locate) {
  // A declined locate goes out as a single update object. Other states use the same one-element
  // array form as the snapshot's locate list, so a client can read both alike.
  Envelope envelope =
      locate.state == "DECLINED"
          ? make_envelope("SHORT_LOCATE_UPDATE", locate.account_id, locate_update_json(locate))
          : make_envelope("SHORT_LOCATE_ORDER", locate.account_id,
                          json::array({locate_order_json(locate)}));
  push_to_account(locate.account_id, {envelope});
}

// ---- orders and the market clock ----

void Simulation::after_order(const SimOrder& order) {
  // The order list is pushed right away, so the client sees the new order before a delayed match
  // can fill it. A rejected order adds a notice after the list in the same batch.
  const SimAccount* account = book_.account(order.account_id);
  if (!account) return;
  std::vector<Envelope> out{orders_envelope(*account)};
  if (order.status == "REJECTED") {
    out.push_back(
        make_envelope("MESSAGE", order.account_id, rejection_notice_body(order, now_ms())));
  }
  push_to_account(order.account_id, out);
  // A final order has nothing left to match, so no timer is started.
  if (order.final) return;
  // The timer gets its own copy of the symbol, because the order reference may be gone when it
  // fires. This match runs even with tick_ms 0, when there is no market clock.
  std::string symbol = order.symbol;
  scheduler_.after(options_.fill_delay_ms, [this, symbol] {
    if (!stopped_) run_match(symbol);
  });
}

void Simulation::run_match(const std::string& symbol) {
  // match() works on the whole symbol, so accounts other than the one that placed the order may
  // come back and get a push as well.
  for (std::int64_t account_id : book_.match(symbol, market_, now_ms())) {
    if (const SimAccount* account = book_.account(account_id)) {
      push_to_account(account_id, account_envelopes(*account));
    }
  }
}

void Simulation::schedule_tick() {
  // Arms one timer at a time. The next is set after the step has finished, so steps never overlap
  // and the real period is tick_ms plus the time the work takes.
  if (options_.tick_ms <= 0 || stopped_) return;
  scheduler_.after(options_.tick_ms, [this] {
    if (stopped_) return;
    market_step();
    schedule_tick();
  });
}

void Simulation::market_step() {
  ++ticks_;
  // Read once, so the price steps and the matches of this round carry the same time.
  const std::int64_t now = now_ms();
  // Watched symbols move, and so do symbols with working orders (so that a
  // resting order can fill even when nobody watches its quote).
  std::vector<std::string> moving;
  for (const LoginSession* session : sessions_.all()) {
    for (const std::string& moving_symbol : session->quotes) add_unique(moving, moving_symbol);
  }
  for (const std::string& moving_symbol : book_.working_symbols()) {
    add_unique(moving, moving_symbol);
  }
  // Makes the order of steps and matches depend on the set of symbols, not on which session
  // subscribed first. A symbol watched by two sessions is in the list once and moves once.
  std::sort(moving.begin(), moving.end());
  std::map<std::string, TradePrint> trades;
  for (const std::string& moving_symbol : moving) {
    // A step may yield no trade; the symbol then has no entry here and goes out as a quote without
    // a print.
    if (auto print = market_.step(moving_symbol, now)) trades[moving_symbol] = *print;
  }

  // All symbols have moved by now, so sessions watching the same symbol get the same price.
  // Symbols the market does not know are skipped.
  for (const LoginSession* session : sessions_.all()) {
    if (session->quotes.empty()) continue;
    json quotes = json::array();
    json prints = json::array();
    for (const std::string& moving_symbol : session->quotes) {
      const InstrumentDef* inst = market_.find(moving_symbol);
      if (!inst) continue;
      quotes.push_back(quote_json(*inst, market_.quote(moving_symbol)));
      if (auto it = trades.find(moving_symbol); it != trades.end()) {
        prints.push_back(trade_json(*inst, it->second, market_.quote(moving_symbol).volume));
      }
    }
    std::vector<Envelope> batch;
    // The trade goes first: when a batch shares one frame, the quote is the
    // part a client that splits naively on "|" still receives.
    if (!prints.empty()) batch.push_back(make_envelope("TRADE", nullptr, prints));
    if (!quotes.empty()) batch.push_back(make_envelope("QUOTE", nullptr, quotes));
    push_to_session(session->id, batch, Batch::Market);
  }

  std::vector<std::int64_t> touched;
  // Matching follows the quote push, so a client sees the price before the fill it causes. An
  // account filled on two symbols is listed once and gets one push with the final state.
  for (const std::string& moving_symbol : moving) {
    for (std::int64_t id : book_.match(moving_symbol, market_, now)) add_unique(touched, id);
  }
  for (std::int64_t id : touched) {
    if (const SimAccount* account = book_.account(id)) {
      push_to_account(id, account_envelopes(*account));
    }
  }
  if (ticks_ % kMetricsEvery != 0) return;
  for (const SimAccount& account : book_.accounts()) {
    // These accounts already got their metrics with the fill push above.
    if (std::find(touched.begin(), touched.end(), account.id) != touched.end()) continue;
    // Accounts holding no position in a symbol that moved in this step are not sent metrics.
    const bool moved = std::any_of(
        account.positions.begin(), account.positions.end(), [&](const SimPosition& position) {
          return std::find(moving.begin(), moving.end(), position.symbol) != moving.end();
        });
    if (moved) push_to_account(account.id, {metrics_envelope(account)});
  }
}

void Simulation::schedule_locate_offer(std::int64_t locate_id) {
  // Captures the id rather than a pointer, so each timer looks the locate up afresh when it fires.
  scheduler_.after(options_.locate_quote_ms, [this, locate_id] {
    if (stopped_) return;
    const SimLocate* locate = locates_.offer(locate_id, market_, now_ms(), options_.locate_ttl_ms);
    // No offer was made, so nothing is pushed and no expiry is scheduled.
    if (!locate) return;
    push_locate(*locate);
    // The lifetime counts from the offer, not from the request: with the defaults the offer comes
    // after 1000 ms and the expiry check 60000 ms later. When expire() returns null, nothing is
    // pushed.
    scheduler_.after(options_.locate_ttl_ms, [this, locate_id] {
      if (stopped_) return;
      if (const SimLocate* expired = locates_.expire(locate_id)) push_locate(*expired);
    });
  });
}

}  // namespace quilldesk::sim

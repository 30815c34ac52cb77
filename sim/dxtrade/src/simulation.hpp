// The simulated DXtrade server without its sockets: every HTTP route, the
// stream's life (acceptance, handshake frame, snapshot, pushes, settings
// writes), the market clock, the fill engine's schedule, the request log and
// the fault switches. The Beast connections (server.cpp) feed it plain
// request values and give it StreamPeers; timers go through the Scheduler.
//
// Routes:
//   GET  /                                   landing page (session cookie, CSRF meta tag)
//   POST /api/auth/login                     {"username","password"} → /loginInfoTO/successful
//   POST /api/accounts/switch?accountId=     account cookie, ACCOUNT_SWITCHED + account data
//   POST /api/prospectiveMetrics/orders/single  pre-check → resultingBP
//   POST /api/orders/single                  new order (WORKING or REJECTED + MESSAGE)
//   DELETE /api/orders/cancel?accountId=&orderChainId=
//   POST /api/positions/close                {"positionKey":{...},"requestId"}
//   GET  /api/suggest/multiasset?text=&instrumentTypes=...
//   GET  /api/instruments/info?symbol=
//   PUT  /api/instruments/subscribeInstrumentSymbols  {"instruments":[...]}
//   PUT  /api/marketdata                     {"symbolsToAdd":[...],"symbolsToRemove":[...]}
//   POST /api/orders/historyToOrders?from=&to=
//   PUT  /api/users/settings                 {"settings":{...}}
//   POST /api/shortlocate/issue|accept|decline?...
//   GET  /client/connector?...  (WebSocket upgrade only)
//   /__sim/...                               control endpoint (options.cpp help)
// Every /api/ route but login needs an authenticated session cookie (401)
// and, for methods other than GET, the session's X-CSRF-Token (403).
//
// Thread-safety: none. Everything, the Scheduler's callbacks included, runs
// on one event-loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "faults.hpp"
#include "http_types.hpp"
#include "locate_desk.hpp"
#include "login_sessions.hpp"
#include "market.hpp"
#include "options.hpp"
#include "request_log.hpp"
#include "stream_hub.hpp"
#include "trading_book.hpp"

namespace quilldesk::sim {

// Timers of the event loop. Callbacks run on the loop's thread, never inside
// the call that scheduled them.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual void after(std::int64_t ms, std::function<void()> fn) = 0;
};

// An upgrade request that passed every check: the stream belongs to this
// session and starts on this account.
struct StreamAcceptance {
  std::string session_id;
  std::int64_t account_id = 0;
};

using RouteOutcome = std::variant<HttpReply, StreamAcceptance>;

class Simulation {
 public:
  // `shutdown` is called (later, from the loop) when /__sim/shutdown asks.
  Simulation(SimOptions options, Scheduler& scheduler, std::function<void()> shutdown);

  // Starts the market clock.
  void start();
  // Stops the clock and every later timer's work; ends the streams with a
  // close frame.
  void stop();

  // One request, upgrade requests included. `done` gets the reply or, for an
  // accepted upgrade, the acceptance; it may be called later (delay faults).
  void handle(HttpRequestData request, std::function<void(RouteOutcome)> done);

  // An accepted stream is open: sends the tracking-id handshake and the
  // snapshot. Returns the peer id for the calls below.
  PeerId open_stream(std::weak_ptr<StreamPeer> peer, const StreamAcceptance& acceptance);
  void stream_text(PeerId peer, std::string_view text);
  void stream_heartbeat(PeerId peer);
  void stream_closed(PeerId peer);
  std::int64_t heartbeat_ms() const { return options_.heartbeat_ms; }

  const SimOptions& options() const { return options_; }

 private:
  // routes (api_routes.cpp)
  RouteOutcome route(const HttpRequestData& req);
  HttpReply landing(const HttpRequestData& req);
  HttpReply login(const HttpRequestData& req);
  RouteOutcome accept_stream(const HttpRequestData& req);
  HttpReply switch_account(const HttpRequestData& req, LoginSession& session);
  HttpReply precheck_order(const HttpRequestData& req, LoginSession& session);
  HttpReply place_order(const HttpRequestData& req, LoginSession& session);
  HttpReply cancel_order(const HttpRequestData& req, LoginSession& session);
  HttpReply close_position(const HttpRequestData& req, LoginSession& session);
  HttpReply suggest(const HttpRequestData& req);
  HttpReply instrument_info(const HttpRequestData& req);
  HttpReply subscribe_instruments(const HttpRequestData& req, LoginSession& session);
  HttpReply subscribe_market_data(const HttpRequestData& req, LoginSession& session);
  HttpReply order_history(const HttpRequestData& req, LoginSession& session);
  HttpReply write_settings(const HttpRequestData& req);
  HttpReply locate_issue(const HttpRequestData& req, LoginSession& session);
  HttpReply locate_accept(const HttpRequestData& req, LoginSession& session);
  HttpReply locate_decline(const HttpRequestData& req, LoginSession& session);
  LoginSession* session_of(const HttpRequestData& req);
  // accountId query value or, when empty, the session's account; nullptr
  // for an unknown account.
  SimAccount* account_for(std::string_view id_text, const LoginSession& session);

  // control endpoint (control_routes.cpp): control() finds the route's
  // handler in its table.
  HttpReply control(const HttpRequestData& req);
  HttpReply control_requests(const HttpRequestData& req, const QueryList& query);
  HttpReply control_clear_requests(const HttpRequestData& req, const QueryList& query);
  HttpReply control_state(const HttpRequestData& req, const QueryList& query);
  HttpReply control_faults(const HttpRequestData& req, const QueryList& query);
  HttpReply control_clear_faults(const HttpRequestData& req, const QueryList& query);
  HttpReply control_add_http_fault(const HttpRequestData& req, const QueryList& query);
  HttpReply control_add_stream_fault(const HttpRequestData& req, const QueryList& query);
  HttpReply control_coalesce(const HttpRequestData& req, const QueryList& query);
  HttpReply control_market_tick(const HttpRequestData& req, const QueryList& query);
  HttpReply control_market_quote(const HttpRequestData& req, const QueryList& query);
  HttpReply control_push_raw(const HttpRequestData& req, const QueryList& query);
  HttpReply control_push(const HttpRequestData& req, const QueryList& query);
  HttpReply control_race_fill_on_cancel(const HttpRequestData& req, const QueryList& query);
  HttpReply control_shutdown(const HttpRequestData& req, const QueryList& query);
  nlohmann::json state_json() const;

  // the cancel race (cancel_race.cpp): arming it, and the fill a cancel
  // request meets while it is armed
  HttpReply arm_cancel_race(const nlohmann::json& request);
  // True when the race was armed and the order was working: the fill is
  // booked and pushed, and the race counts one down.
  bool race_fill_before_cancel(std::int64_t account_id, std::int64_t chain_id);

  // pushes and clocks (simulation.cpp)
  std::vector<Envelope> account_envelopes(
      const SimAccount& account,
      std::optional<std::pair<std::int64_t, std::int64_t>> history = std::nullopt) const;
  Envelope metrics_envelope(const SimAccount& account) const;
  Envelope orders_envelope(
      const SimAccount& account,
      std::optional<std::pair<std::int64_t, std::int64_t>> history = std::nullopt) const;
  Envelope positions_envelope(const SimAccount& account) const;
  void push_to_account(std::int64_t account_id, const std::vector<Envelope>& envelopes);
  void push_to_session(const std::string& session_id, const std::vector<Envelope>& envelopes,
                       Batch batch);
  void push_to_all(const std::vector<Envelope>& envelopes);
  void push_user_settings();
  void push_locate(const SimLocate& locate);
  void after_order(const SimOrder& order);
  void run_match(const std::string& symbol);
  void schedule_tick();
  void market_step();
  void schedule_locate_offer(std::int64_t locate_id);
  std::string user_login() const { return options_.user; }

  SimOptions options_;
  Scheduler& scheduler_;
  std::function<void()> shutdown_;
  std::int64_t start_ms_;
  bool stopped_ = false;
  std::uint64_t ticks_ = 0;

  Market market_;
  TradingBook book_;
  LocateDesk locates_;
  LoginSessions sessions_;
  std::map<std::string, std::string> settings_;
  RequestLog log_;
  FaultBoard faults_;
  StreamHub hub_;
  // The armed cancel race: how many cancels meet a fill, and of how many
  // shares (absent: all the order has left).
  struct CancelRace {
    std::int64_t count = 0;
    std::optional<std::int64_t> quantity;
  };
  CancelRace cancel_race_;
};

std::int64_t now_ms();

}  // namespace quilldesk::sim

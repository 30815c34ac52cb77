/*
 * Builds a broker session in a fixed order: log in, open the WebSocket, switch to the target
 * account, apply the live-account guard, ensure a stock route, then hand everything over. The
 * login outcome and the handshake stream are shared by these steps and changed in place; a switch
 * to another account replaces the whole stream. Failures of login, handshake, switch or guard end
 * the attempt, while failing to store the route setting is only logged. The final step moves the
 * agent, cookies, socket and state out, so it has to come last.
 */
#include "dxtrade/connect/connect.hpp"

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/debug_form.hpp"
#include "base/diagnostics.hpp"
#include "base/text_format.hpp"
#include "dxtrade/connect/dxtrade_handle.hpp"
#include "dxtrade/connect/handle_requests.hpp"
#include "dxtrade/http/auth.hpp"
#include "dxtrade/http/debug_switch.hpp"
#include "dxtrade/wire/atmosphere_frame.hpp"
#include "dxtrade/wire/broker_events.hpp"

namespace quilldesk::dxtrade {

namespace {

template <typename... Args>
void line(fmt::format_string<Args...> format, Args&&... args) {
  diag_line(fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void debug_line(fmt::format_string<Args...> format, Args&&... args) {
  // The switch skips formatting and output only; the arguments are evaluated by the caller either
  // way.
  if (debug_enabled()) line(format, std::forward<Args>(args)...);
}

// Applies what the server sends in answer to the switch, for `drain_time`.
void drain(ws::Handshake& stream, const ConnectTimings& timings) {
  // A read that times out lets the loop look at the clock again when the server is silent. A read
  // begun just before the deadline can still overrun it by about this timeout.
  ws::set_read_timeout(stream.socket, timings.drain_read_timeout);
  const auto until = std::chrono::steady_clock::now() + timings.drain_time;
  while (std::chrono::steady_clock::now() < until) {
    WsRead read = stream.socket.read();
    // Ends the drain without reporting an error, and the normal timeout is still restored below.
    if (read.kind == WsRead::Kind::Closed || read.kind == WsRead::Kind::Error) break;
    if (read.kind != WsRead::Kind::Text) continue;
    // One frame can carry several messages, which are applied in the order they arrived.
    for (auto& message : ws::parse_atmosphere_frame(read.text).messages) {
      ws::apply_message(stream.state, std::move(message));
    }
  }
  ws::set_read_timeout(stream.socket, timings.stream.read_timeout);
}

Result<void> switch_to_target(LoginOutcome& login, ws::Handshake& stream, const std::string& target,
                              const ConnectTimings& timings, const WireTap& tap) {
  const auto current = stream.state.current_account_id();
  // With no current account the optional is empty and differs from any target, so a new WebSocket
  // is opened then too.
  const bool needs_new_ws = current != target;
  line("[connect] Account switch: target={}, current={}, needs_new_ws={}", target,
       debug_form(current), needs_new_ws);
  line("[connect] Pre-drain short locate: {} destinations, {} requests",
       stream.state.short_locate_destinations.size(), stream.state.short_locates.size());

  // Sent even when the target is already current; needs_new_ws decides only whether the socket is
  // replaced.
  if (auto switched = auth::switch_account(login.agent, login.base_url, login.csrf_token, target,
                                           login.cookies);
      !switched) {
    return fail(switched.error());
  }
  std::this_thread::sleep_for(timings.switch_wait);
  drain(stream, timings);
  line("[connect] Post-drain short locate: {} destinations, {} requests",
       stream.state.short_locate_destinations.size(), stream.state.short_locates.size());

  if (needs_new_ws) {
    // Copies taken before the stream is overwritten, because the new handshake starts with a state
    // of its own.
    auto saved_destinations = stream.state.short_locate_destinations;
    auto saved_locates = stream.state.short_locates;
    line("[connect] Saved {} destinations and {} locates before new WS", saved_destinations.size(),
         saved_locates.size());
    stream.socket.close();
    // The cookie header is built again here, after the switch, instead of reusing an earlier one.
    // The old socket is already closed, so a failure leaves no stream to return to and ends the
    // connect.
    auto renewed =
        ws::handshake(login.base_url, login.cookies.to_header_string(), timings.stream, tap);
    if (!renewed) return fail(renewed.error());
    stream = std::move(*renewed);
    line("[connect] New WS handshake: {} destinations, {} requests",
         stream.state.short_locate_destinations.size(), stream.state.short_locates.size());
    // Each list is judged separately, and what the new connection sent wins. With 5 destinations
    // and 2 requests saved, and 0 and 3 received, the result is the 5 saved destinations and the 3
    // new requests.
    if (stream.state.short_locate_destinations.empty() && !saved_destinations.empty()) {
      debug_line("[connect] Merging {} saved short locate destinations from pre-switch WS",
                 saved_destinations.size());
      stream.state.short_locate_destinations = std::move(saved_destinations);
    }
    if (stream.state.short_locates.empty() && !saved_locates.empty()) {
      debug_line("[connect] Merging {} saved short locate requests from pre-switch WS",
                 saved_locates.size());
      stream.state.short_locates = std::move(saved_locates);
    }
  }
  line("[connect] Final short locate: {} destinations, {} requests",
       stream.state.short_locate_destinations.size(), stream.state.short_locates.size());
  return {};
}

// Looks up the account first and its "STOCK" entry second; a miss at either level gives nullopt.
std::optional<std::string> route_for(const AppState& state, const std::string& account_id) {
  const auto routes = state.default_routes.find(account_id);
  if (routes == state.default_routes.end()) return std::nullopt;
  const auto stock = routes->second.find("STOCK");
  if (stock == routes->second.end()) return std::nullopt;
  return stock->second;
}

// Makes sure orders have a stock route: writes the user's route setting
// when the server has none. Returns the session's stock route.
std::optional<std::string> ensure_stock_route(LoginOutcome& login, ws::Handshake& stream,
                                              const std::optional<std::string>& target,
                                              const ConnectTimings& timings) {
  std::optional<std::string> default_stock_route;
  if (const auto current = stream.state.current_account_id())
    default_stock_route = route_for(stream.state, *current);
  const bool user_has_route = stream.state.has_user_route();
  debug_line("[connect] default_stock_route={} user_has_stock_route={}",
             debug_form(default_stock_route), user_has_route);
  // Without a target there is no account to name in the setting, so nothing is written and the
  // result may be empty.
  if (user_has_route || !target) return default_stock_route;

  const std::string route = route_for(stream.state, *target).value_or("SMART");
  // For a target "A1" the key is "DEFAULT_ORDER_ROUTE_A1 STOCK", with a space before the last
  // word.
  const std::string key = "DEFAULT_ORDER_ROUTE_" + *target + " STOCK";
  debug_line("[connect] USER_SETTINGS missing STOCK route — setting {}={}", key, route);
  nlohmann::json settings = {{key, route}};
  const std::string frame =
      nlohmann::json{{"body", {{"settings", settings}}}, {"type", "SAVE_USER_SETTINGS"}}.dump();
  debug_line("[ws] Writing user settings: {}", frame);
  if (auto written = stream.socket.write_text(frame); written) {
    debug_line("[connect] Sent SAVE_USER_SETTINGS via WS for STOCK route");
    // A successful write means only that the frame was sent. No answer is read here; the pause
    // gives the server time to process it.
    std::this_thread::sleep_for(timings.settings_wait);
  } else {
    debug_line("[connect] WS settings write failed: {} — trying REST fallback", written.error());
    // Carries the same settings object as the frame, but without the "body" and "type" wrapping.
    HttpRequest request{.method = HttpMethod::Put,
                        .url = login.base_url + "/api/users/settings",
                        .headers = {{"Content-Type", "application/json; charset=UTF-8"},
                                    {"X-CSRF-Token", login.csrf_token},
                                    {"Cookie", login.cookies.to_header_string()}},
                        .body = nlohmann::json{{"settings", settings}}.dump()};
    // A status of 400 or above is a failure like a lost connection.
    auto answer = detail::send_lenient(login.agent, request);
    if (answer) {
      debug_line("[connect] userSettings REST response: {}", truncate_code_points(*answer, 200));
    } else {
      line("[connect] WARNING: Could not set default stock route via REST: {}",
           detail::failure_text(answer.error()));
    }
  }
  // The current account's own route comes first, otherwise the one chosen above, whether or not
  // either write succeeded.
  return default_stock_route ? default_stock_route : std::optional<std::string>(route);
}

}  // namespace

Result<BrokerSession> connect(const Config& config, CredentialStore& credentials,
                              const ConnectTimings& timings, WireTap tap) {
  auto login = auth::login(config, credentials);
  if (!login) return fail(login.error());

  auto stream =
      ws::handshake(login->base_url, login->cookies.to_header_string(), timings.stream, tap);
  if (!stream) return fail(stream.error());

  // The configured account wins over the one the server reports. If neither exists, no switch
  // takes place.
  std::optional<std::string> target = config.account.id;
  if (!target) target = stream->state.current_account_id();
  if (target) {
    if (auto switched = switch_to_target(*login, *stream, *target, timings, tap); !switched) {
      return fail(switched.error());
    }
  }

  // Runs after the switch, so it judges the account the session will really use, and before any
  // user setting is written.
  if (!config.account.allow_live) {
    const auto& current = stream->state.current_account;
    if (!current) return fail(Error::live_account_guard("unknown", std::nullopt));
    // paperMoney is optional, so comparing with true refuses both false and a missing value.
    if (current->paperMoney != true)
      return fail(Error::live_account_guard(current->id, current->paperMoney));
  }

  // Needs the login's agent and cookies, so it must run before the handle takes them.
  std::optional<std::string> stock_route = ensure_stock_route(*login, *stream, target, timings);

  std::optional<std::string> account_id = config.account.id;
  // Read again from the stream, whose state may have changed since the target was chosen. It must
  // also happen before that state is moved into the session.
  if (!account_id) account_id = stream->state.current_account_id();
  auto handle = std::make_shared<DxTradeHandle>(DxTradeSessionSetup{
      .base_url = login->base_url,
      .csrf_token = login->csrf_token,
      .tracking_id = stream->tracking_id,
      .stock_route = std::move(stock_route),
      .agent = std::move(login->agent),
      .cookies = std::move(login->cookies),
      .account_id = std::move(account_id),
      .allow_live = config.account.allow_live,
  });
  // Takes the socket that is current after any switch, the same connection that supplied the
  // handle's tracking_id.
  auto streamer =
      std::make_unique<DxTradeStreamer>(std::move(stream->socket), timings.stream.idle_timeout);
  return BrokerSession{std::move(stream->state), std::move(handle), std::move(streamer)};
}

}  // namespace quilldesk::dxtrade

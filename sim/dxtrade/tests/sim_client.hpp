// Tiny loopback clients for the simulator's tests: one-shot HTTP requests,
// a login helper, and a WebSocket client whose frames are read on a
// background thread so every wait has a time limit.
//
// Thread-safety: one test thread per client object.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "options.hpp"
#include "server.hpp"

namespace quilldesk::sim::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  unsigned status = 0;
  Headers headers;
  std::string body;

  std::vector<std::string> all(std::string_view name) const;
  std::string header(std::string_view name) const;  // first, or ""
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// One request on a fresh connection; a failure to connect or a 5 s silence
// fails the calling test (the function throws).
Response http(std::uint16_t port, std::string_view method, std::string_view target,
              std::string_view body = "", const Headers& headers = {});

// Session cookie and CSRF token of a logged-in client.
struct Login {
  std::string cookie;  // "JSESSIONID=..." (plus any later cookie)
  std::string csrf;
};
Login login(std::uint16_t port, std::string_view user = "demo", std::string_view password = "demo");
// Headers for an /api/ call of that login.
Headers api_headers(const Login& login);

inline constexpr std::string_view kStreamQuery =
    // clang-format off
    "X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket"
    "&X-Atmosphere-TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
    "&sessionState=dx-new&guest-mode=false";
// clang-format on

// The envelopes of one Atmosphere frame, cut by their length prefixes
// (ASCII-only text, so UTF-16 units are bytes). Throws on a bad frame.
std::vector<nlohmann::json> envelopes_of(const std::string& frame);

class WsClient {
 public:
  // Opens /client/connector?<query> with the cookie; returns the refusal
  // status instead when the server answers the upgrade with an HTTP error.
  static std::expected<std::unique_ptr<WsClient>, unsigned> connect(
      std::uint16_t port, std::string_view cookie, std::string_view query = kStreamQuery);
  ~WsClient();

  // Next text frame within the time limit; nothing on time-out or close.
  std::optional<std::string> next_frame(std::chrono::milliseconds limit = std::chrono::seconds(3));
  // Reads frames until an envelope satisfies `want` (returned) or the time
  // limit passes (nothing). Every envelope read is kept in seen().
  std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& want,
                                         std::chrono::milliseconds limit = std::chrono::seconds(3));
  std::optional<nlohmann::json> wait_for_type(
      std::string_view type, std::chrono::milliseconds limit = std::chrono::seconds(3));
  const std::vector<nlohmann::json>& seen() const { return seen_; }

  void send(std::string text);
  // True once the server ended the stream; `close_frame` tells whether it
  // sent a close frame first. Waits up to the limit.
  bool closed(std::chrono::milliseconds limit, bool* close_frame = nullptr);

  struct Impl;

 private:
  explicit WsClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::vector<nlohmann::json> seen_;
};

// A server running on its own thread for one test.
class RunningSim {
 public:
  explicit RunningSim(SimOptions options = test_options());
  ~RunningSim() = default;
  std::uint16_t port() const { return port_; }
  nlohmann::json state() const { return http(port_, "GET", "/__sim/state").json(); }

  // Defaults for tests: no clock (the market moves only by control
  // requests), quick fills and locates, no heartbeats.
  static SimOptions test_options();

 private:
  std::unique_ptr<SimServer> server_;
  std::uint16_t port_ = 0;
};

// The order body a client sends (keys in ascending order).
nlohmann::json order_body(std::string_view account, std::string_view symbol, std::string_view side,
                          double quantity, std::string_view type = "MARKET",
                          std::optional<double> limit = std::nullopt,
                          std::string_view effect = "OPENING", std::string_view tif = "DAY");

}  // namespace quilldesk::sim::test

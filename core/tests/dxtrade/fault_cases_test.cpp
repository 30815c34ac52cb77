// Fault cases of the DXtrade connector against quilldesk-dxsim over real
// sockets: error answers to the trading requests, a stream cut in the middle
// of a message, a server killed while the connect runs, a huge message, bytes
// that are not UTF-8, and a receiver that goes away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "dxtrade/connect/connect.hpp"
#include "dxtrade/http/http_agent.hpp"
#include "fast_timings.hpp"
#include "order_paths.hpp"
#include "sim_process.hpp"

namespace quilldesk::dxtrade {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using namespace std::chrono_literals;
using nlohmann::json;
using quilldesk::testing::fast_timings;
using quilldesk::testing::kOrderPath;
using quilldesk::testing::kPreCheckPath;
using testing::SimProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* kSwitchPath = "/api/accounts/switch";

// The simulator's control endpoint (/__sim/...).
class SimControl {
 public:
  explicit SimControl(std::string base_url) : base_url_(std::move(base_url)) {}

  json post(std::string_view path, std::string body) const {
    auto answer = agent_.request({.method = HttpMethod::Post,
                                  .url = base_url_ + std::string(path),
                                  .body = std::move(body)});
    EXPECT_TRUE(answer) << path << ": " << answer.error().display();
    return answer ? json::parse(answer->body, nullptr, false) : json();
  }
  json post(std::string_view path, const json& body) const { return post(path, body.dump()); }

  json get(std::string_view path) const {
    auto answer = agent_.request({.method = HttpMethod::Get, .url = base_url_ + std::string(path)});
    EXPECT_TRUE(answer) << path << ": " << answer.error().display();
    return answer ? json::parse(answer->body, nullptr, false) : json();
  }

  // Requests the simulator took in for `path` (logged before any delay).
  std::size_t requests_to(std::string_view path) const {
    const json log = get("/__sim/requests?path=" + std::string(path));
    return log.is_array() ? log.size() : 0;
  }

  std::size_t open_streams() const {
    const json state = get("/__sim/state");
    return state.contains("streams") ? state["streams"].size() : 0;
  }

  // Polls `done` every 20 ms until it holds or `limit` has passed.
  template <typename Done>
  static bool wait_until(Done&& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

 private:
  std::string base_url_;
  // A push of a message over the 64 MiB limit is that much JSON for the
  // simulator to read and frame: under the sanitizers, on a machine busy with
  // other tests, it has taken over 20 s. The bound is there for a simulator
  // that hangs, not to time the push.
  HttpAgent agent_{HttpAgentSettings{.request_timeout = 90s, .connect_timeout = 5s}};
};

// One envelope as the server frames it: "<length>|<json>" (ASCII text, so
// the length in UTF-16 code units is the byte count).
std::string framed(std::string_view envelope) {
  return std::to_string(envelope.size()) + "|" + std::string(envelope);
}

// A rejection notice: it becomes one OrderRejection event whose reason tells
// the test which message arrived.
std::string rejection(std::string_view reason) {
  return json{
      {"type", "MESSAGE"},
      {"body",
       json::array(
           {{{"messageCategory", "TRADE_LOG"},
             {"parametersTO",
              {{"orderStatus", "REJECTED"}, {"rejectReason", reason}, {"symbol", "AAPL"}}}}})}}
      .dump();
}

const event::OrderRejection* as_rejection(const BrokerEvent& e) {
  return std::get_if<event::OrderRejection>(&e);
}

// Everything a stream delivers until its channel closes or `limit` passes.
struct Received {
  std::vector<BrokerEvent> events;
  bool closed = false;
  std::chrono::milliseconds waited{0};

  std::vector<std::string> rejections() const {
    std::vector<std::string> reasons;
    for (const auto& e : events) {
      if (const auto* r = as_rejection(e)) reasons.push_back(r->reason);
    }
    return reasons;
  }
};

Received receive_until_closed(EventReceiver& events, std::chrono::milliseconds limit) {
  Received received;
  const auto start = Clock::now();
  while (Clock::now() - start < limit) {
    auto next = events.recv_for(100ms);
    if (next) {
      if (!std::holds_alternative<event::StreamIdle>(*next))
        received.events.push_back(std::move(*next));
      continue;
    }
    if (next.error() == RecvError::Disconnected) {
      received.closed = true;
      break;
    }
  }
  received.waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return received;
}

OrderRequest market_buy(std::string symbol, double quantity) {
  return OrderRequest{.symbol = std::move(symbol),
                      .side = "BUY",
                      .quantity = quantity,
                      .order_type = "MARKET",
                      .limit_price = std::nullopt,
                      .stop_price = std::nullopt,
                      .time_in_force = "DAY",
                      .position_effect = std::nullopt,
                      .instrument_id = std::nullopt};
}

// A thread owned by one test case: joined before the case ends, whichever
// way it ends. When the case ends early (a failed assertion) while the work
// still runs, `unblock` is called first to make the work return.
class JoinedThread {
 public:
  template <typename Work>
  JoinedThread(Work work, std::function<void()> unblock)
      : unblock_(std::move(unblock)), thread_(std::move(work)) {}
  ~JoinedThread() {
    if (!thread_.joinable()) return;
    unblock_();
    thread_.join();
  }
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::function<void()> unblock_;
  std::thread thread_;
};

class FaultCaseTest : public ::testing::Test {
 protected:
  void start_sim(std::vector<std::string> args = {}) {
    sim_ = std::make_unique<SimProcess>(std::move(args));
    ASSERT_TRUE(sim_->running());
    control_ = std::make_unique<SimControl>(sim_->base_url());
  }

  Result<BrokerSession> connect_now(const ConnectTimings& timings = fast_timings()) {
    Config config;
    config.broker.base_url = sim_->base_url();
    MemoryCredentialStore store;
    EXPECT_TRUE(store.write_secret("username", "demo"));
    EXPECT_TRUE(store.write_secret("password", "demo"));
    return connect(config, store, timings);
  }

  // A connected session with its stream started.
  struct Live {
    std::shared_ptr<BrokerHandle> handle;
    EventReceiver events;
  };
  std::optional<Live> connect_and_stream() {
    auto session = connect_now();
    EXPECT_TRUE(session) << session.error().display();
    if (!session) return std::nullopt;
    auto events = std::move(*session->streamer).start();
    EXPECT_TRUE(events);
    if (!events) return std::nullopt;
    return Live{std::move(session->handle), std::move(*events)};
  }

  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<SimControl> control_;
};

// ---------------------------------------------------------------------------
// Error answers to the trading requests

TEST_F(FaultCaseTest, ErrorAnswersFailOnlyTheRequestTheyAnswer) {
  struct Case {
    const char* name;
    const char* path;
    // The operation under the fault; returns the error display, or "" on success.
    std::function<std::string(BrokerHandle&)> call;
    std::string expected;  // "{base}" stands for the simulator's base URL; "" = success
    std::string log_line;  // a line the operation must write
    std::size_t orders_sent;
    const char* next_account;  // the account of the following order
  };
  const auto place = [](BrokerHandle& h) {
    auto r = h.place_order(market_buy("AAPL", 1));
    return r ? std::string() : r.error().display();
  };
  const std::vector<Case> cases = {
      {"the order itself: its error is returned with status, URL and body", kOrderPath, place,
       std::string("HTTP error: HTTP 500 from {base}") + kOrderPath + ": boom", "", 1, "4101"},
      {"the pre-check: only logged, the order still goes out", kPreCheckPath, place, "",
       std::string("[order] pre-check failed (continuing): HTTP 500 from {base}") + kPreCheckPath +
           ": boom",
       1, "4101"},
      {"the account switch: logged and taken as done", kSwitchPath,
       [](BrokerHandle& h) {
         auto r = h.switch_account("4102");
         return r ? std::string() : r.error().display();
       },
       "", "[auth] switch_account got 500 for account 4102: boom", 0, "4102"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_sim();
    auto live = connect_and_stream();
    ASSERT_TRUE(live);
    const std::string base = sim_->base_url();
    const auto fill = [&base](std::string text) {
      for (auto at = text.find("{base}"); at != std::string::npos; at = text.find("{base}")) {
        text.replace(at, 6, base);
      }
      return text;
    };
    control_->post("/__sim/faults/http",
                   json{{"path", c.path}, {"status", 500}, {"body", "boom"}, {"count", 1}});

    const std::size_t orders_before = control_->requests_to(kOrderPath);
    ::testing::internal::CaptureStderr();
    const std::string outcome = c.call(*live->handle);
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(outcome, fill(c.expected));
    if (!c.log_line.empty()) {
      EXPECT_THAT(log, ::testing::HasSubstr(fill(c.log_line) + "\n"));
    }
    EXPECT_EQ(control_->requests_to(kOrderPath) - orders_before, c.orders_sent);

    // The fault is used up: the session goes on as before.
    ::testing::internal::CaptureStderr();
    const auto next = live->handle->place_order(market_buy("MSFT", 1));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(next) << next.error().display();
    const json placed = json::parse(*next, nullptr, false);
    EXPECT_TRUE(placed.contains("orderId")) << *next;
    EXPECT_NE(placed.value("status", ""), "REJECTED") << *next;
    const json orders = control_->get(std::string("/__sim/requests?path=") + kOrderPath);
    ASSERT_FALSE(orders.empty());
    EXPECT_EQ(json::parse(orders.back().value("body", "{}")).value("accountId", ""),
              c.next_account);
    live.reset();
    sim_.reset();
  }
}

// ---------------------------------------------------------------------------
// A stream cut in the middle of a message

// "close" and "drop" end the stream after an Atmosphere message whose length
// prefix promises more than its frame holds; "cut" stops in the middle of a
// WebSocket frame whose header announces 1 MiB, after a whole envelope.
TEST_F(FaultCaseTest, AStreamCutMidMessageEndsAfterWhatWasComplete) {
  struct Case {
    const char* action;
    const char* cause;  // in the line the stream leaves
  };
  for (const auto& [action, cause] : {Case{"close", "The WebSocket stream was gracefully closed"},
                                      Case{"drop", "End of file"}, Case{"cut", "End of file"}}) {
    SCOPED_TRACE(action);
    start_sim();
    auto live = connect_and_stream();
    ASSERT_TRUE(live);
    ::testing::internal::CaptureStderr();
    control_->post("/__sim/push", json{{"frame", framed(rejection("before the cut"))}});
    // The length promises far more than the frame holds: the message was cut.
    control_->post("/__sim/push", json{{"frame", "5000|" + rejection("cut short").substr(0, 90)}});
    control_->post("/__sim/faults/stream", json{{"action", action}});

    const Received received = receive_until_closed(live->events, 5s);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(received.closed) << "the stream thread did not end within "
                                 << received.waited.count() << " ms";
    EXPECT_EQ(received.rejections(), std::vector<std::string>{"before the cut"});
    EXPECT_THAT(log, ::testing::HasSubstr(std::string("[ws] Stream ended: ") + cause));
    live.reset();
    sim_.reset();
  }
}

// ---------------------------------------------------------------------------
// The server killed while the connect runs

TEST_F(FaultCaseTest, AServerKilledDuringConnectFailsItPromptly) {
  struct Case {
    const char* name;
    const char* held_path;   // answered only after 20 s; nullptr: none held
    const char* kill_after;  // the request whose arrival starts the kill
    std::chrono::milliseconds kill_delay;
    std::chrono::milliseconds after_accounts_wait;
    bool (*expected_kind)(const Error&);
  };
  const auto http = [](const Error& e) { return e.is<HttpError>(); };
  const auto websocket = [](const Error& e) { return e.is<WebSocketError>(); };
  const std::vector<Case> cases = {
      {"login not yet answered", "/api/auth/login", "/api/auth/login", 100ms, 300ms, http},
      {"stream upgrade not yet answered", "/client/connector", "/client/connector", 100ms, 300ms,
       websocket},
      // The snapshot arrives at once; the connect then waits out phase two.
      {"snapshot after the accounts message", nullptr, "/client/connector", 500ms, 6000ms, http},
      {"account switch not yet answered", kSwitchPath, kSwitchPath, 100ms, 300ms, http},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_sim();
    if (c.held_path) {
      control_->post("/__sim/faults/http",
                     json{{"path", c.held_path}, {"delayMs", 20000}, {"count", 1}});
    }
    ConnectTimings timings = fast_timings();
    timings.stream.after_accounts_wait = c.after_accounts_wait;
    std::packaged_task<Result<BrokerSession>()> running(
        [this, timings] { return connect_now(timings); });
    auto outcome = running.get_future();
    // Killing the simulator ends a connect that is still waiting on it.
    const pid_t sim_pid = sim_->pid();
    JoinedThread connecting(std::move(running), [sim_pid] { ::kill(sim_pid, SIGKILL); });

    ASSERT_TRUE(
        SimControl::wait_until([&] { return control_->requests_to(c.kill_after) > 0; }, 10s));
    std::this_thread::sleep_for(c.kill_delay);
    ASSERT_EQ(::kill(sim_->pid(), SIGKILL), 0);
    const auto killed_at = Clock::now();

    ::testing::internal::CaptureStderr();
    const bool returned = outcome.wait_for(15s) == std::future_status::ready;
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(returned) << "connect still running 15 s after the server died";
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed_at);
    EXPECT_LT(took, 5s);
    std::printf("[ measure  ] %s: connect failed %lld ms after the kill\n", c.name,
                static_cast<long long>(took.count()));
    // The thread's own state (the TLS library's per-thread error queue among
    // it) is released before the case ends, not at some point after it.
    connecting.join();
    auto session = outcome.get();
    ASSERT_FALSE(session);
    EXPECT_TRUE(c.expected_kind(session.error())) << session.error().display();
    sim_.reset();
  }
}

// ---------------------------------------------------------------------------
// One huge message

// Resident-set figures of this process from /proc/self/status, in bytes.
std::optional<std::size_t> status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return static_cast<std::size_t>(std::stoull(line.substr(key.size() + 1))) * 1024;
    }
  }
  return std::nullopt;
}

// Starts a new peak (VmHWM) from the current resident set.
bool reset_peak_memory() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.flush();
  return refs.good();
}

TEST_F(FaultCaseTest, AHugeMessageIsDeliveredWithBoundedMemory) {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  struct Case {
    const char* name;
    std::function<std::string()> envelope;
    std::function<bool(const BrokerEvent&)> delivered;
    // Bound on the growth of this process's peak memory (the connector's,
    // plus the test's own copy of the push request) over the frame size: a
    // long text costs a few copies, a list of small orders its JSON tree.
    double max_peak_per_byte;
  };
  const std::vector<Case> cases = {
      {"one 10 MB text value",
       [] {
         return json{{"type", "USER_SETTINGS"},
                     {"body", {{"settings", {{"BIG", std::string(kSize, 'x')}}}}}}
             .dump();
       },
       [](const BrokerEvent& e) {
         const auto* s = std::get_if<event::UserSettings>(&e);
         return s && s->settings.contains("BIG") && s->settings.at("BIG").size() == kSize;
       },
       8.0},
      {"10 MB of orders",
       [] {
         std::string body = R"({"type":"ORDERS","accountId":4101,"body":[)";
         for (int i = 0; body.size() < kSize; ++i) {
           if (i > 0) body += ",";
           body +=
               R"({"orderId":)" + std::to_string(100000 + i) + R"(,"orderCode":"C)" +
               std::to_string(i) +
               // clang-format off
                   R"(","instrument":"AAPL","status":"WORKING","quantity":100,"limitPrice":185.5,"type":"LIMIT"})";
           // clang-format on
         }
         return body + "]}";
       },
       [](const BrokerEvent& e) {
         const auto* o = std::get_if<event::Orders>(&e);
         return o && o->orders.size() > 50'000 &&
                o->orders.back().orderCode == "C" + std::to_string(o->orders.size() - 1);
       },
       25.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_sim();
    auto live = connect_and_stream();
    ASSERT_TRUE(live);
    std::string frame = framed(c.envelope());
    const std::size_t frame_size = frame.size();
    std::string push = json{{"frame", std::move(frame)}}.dump();

    const bool measured = reset_peak_memory();
    const auto before = status_bytes("VmRSS");
    const auto push_started = Clock::now();
    control_->post("/__sim/push", std::move(push));
    control_->post("/__sim/push", json{{"frame", framed(rejection("after the huge one"))}});

    bool got_it = false;
    bool marker = false;
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until && !marker) {
      auto next = live->events.recv_for(100ms);
      if (!next) {
        if (next.error() == RecvError::Disconnected) break;
        continue;
      }
      if (c.delivered(*next)) got_it = true;
      if (const auto* r = as_rejection(*next); r && r->reason == "after the huge one")
        marker = true;
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - push_started);
    EXPECT_TRUE(got_it);
    EXPECT_TRUE(marker) << "the stream did not go on after the huge message";
    const auto peak = status_bytes("VmHWM");
    if (measured && before && peak) {
      const double growth =
          static_cast<double>(*peak - std::min(*peak, *before)) / static_cast<double>(frame_size);
      std::printf(
          "[ measure  ] %s: %.1f MB frame, delivered in %lld ms, peak memory +%.1f MB (%.1f x)\n",
          c.name, frame_size / 1e6, static_cast<long long>(took.count()),
          (*peak - std::min(*peak, *before)) / 1e6, growth);
      // Sanitizer builds pad and quarantine every allocation: their figures
      // say nothing about the program's own use.
      if (!kSanitized) {
        EXPECT_LT(growth, c.max_peak_per_byte);
      }
    }
    live.reset();
    sim_.reset();
  }
}

TEST_F(FaultCaseTest, AMessageOverTheSizeLimitEndsTheStreamWithATrace) {
  start_sim();
  auto live = connect_and_stream();
  ASSERT_TRUE(live);
  ::testing::internal::CaptureStderr();
  control_->post("/__sim/push", json{{"frame", framed(rejection("before"))}});
  control_->post("/__sim/push", json{{"frame", std::string(kMaxMessageBytes + 1, 'x')}});
  control_->post("/__sim/push", json{{"frame", framed(rejection("after"))}});
  const Received received = receive_until_closed(live->events, 10s);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(received.closed) << "the stream thread did not end";
  EXPECT_EQ(received.rejections(), std::vector<std::string>{"before"});
  EXPECT_THAT(
      log, ::testing::HasSubstr(
               "[ws] Stream ended: The WebSocket message exceeded the locally configured limit"));
}

// ---------------------------------------------------------------------------
// Text that is not valid UTF-8

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kDigits[(v >> shift) & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The text with its "??" replaced by two bytes that no UTF-8 text holds.
std::string not_utf8(std::string text) { return text.replace(text.find("??"), 2, "\xff\xfe"); }

TEST_F(FaultCaseTest, TextThatIsNotUtf8) {
  struct Case {
    const char* name;
    json push;
    bool stream_goes_on;
    const char* log_line;  // written when the stream ends ("" when it goes on)
  };
  const std::string escaped_surrogate = framed(
      R"({"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",)"
      R"("rejectReason":"half a pair \ud800","symbol":"AAPL"}}]})");
  const std::vector<Case> cases = {
      // Valid UTF-8 on the wire, but the JSON text escapes half a surrogate
      // pair: only that message is dropped.
      {"an escaped lone surrogate", json{{"frame", escaped_surrogate}}, true, ""},
      // The WebSocket protocol itself forbids such a text frame: the client
      // library fails the connection, and the stream ends with a trace.
      {"raw bytes that are not UTF-8 inside a JSON string",
       json{{"frameBase64", base64(not_utf8(framed(rejection("bad ?? bytes"))))}}, false,
       "[ws] Stream ended: The WebSocket frame payload was not valid utf8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_sim();
    auto live = connect_and_stream();
    ASSERT_TRUE(live);
    ::testing::internal::CaptureStderr();
    control_->post("/__sim/push", json{{"frame", framed(rejection("before"))}});
    control_->post("/__sim/push", c.push);
    control_->post("/__sim/push", json{{"frame", framed(rejection("after"))}});
    control_->post("/__sim/push", json{{"frame", framed(rejection("last"))}});
    Received received;
    if (c.stream_goes_on) {
      const auto until = Clock::now() + 5s;
      while (Clock::now() < until &&
             (received.rejections().empty() || received.rejections().back() != "last")) {
        auto next = live->events.recv_for(100ms);
        if (next && !std::holds_alternative<event::StreamIdle>(*next))
          received.events.push_back(std::move(*next));
        if (!next && next.error() == RecvError::Disconnected) break;
      }
    } else {
      received = receive_until_closed(live->events, 5s);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (c.stream_goes_on) {
      EXPECT_EQ(received.rejections(), (std::vector<std::string>{"before", "after", "last"}));
    } else {
      EXPECT_TRUE(received.closed) << "the stream thread did not end";
      EXPECT_EQ(received.rejections(), std::vector<std::string>{"before"});
      EXPECT_THAT(log, ::testing::HasSubstr(c.log_line));
    }
    live.reset();
    sim_.reset();
  }
}

// ---------------------------------------------------------------------------
// The receiver goes away

TEST_F(FaultCaseTest, ADroppedReceiverEndsTheStreamThread) {
  struct Case {
    const char* name;
    std::chrono::milliseconds idle_timeout;
    bool push_after_drop;
  };
  const std::vector<Case> cases = {
      {"on the next idle tick of a quiet stream", 200ms, false},
      {"on the next message", 20s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_sim();
    ConnectTimings timings = fast_timings();
    timings.stream.idle_timeout = c.idle_timeout;
    auto session = connect_now(timings);
    ASSERT_TRUE(session) << session.error().display();
    {
      auto events = std::move(*session->streamer).start();
      ASSERT_TRUE(events);
      ASSERT_EQ(control_->open_streams(), 1u);
    }
    const auto dropped_at = Clock::now();
    ::testing::internal::CaptureStderr();
    if (c.push_after_drop)
      control_->post("/__sim/push", json{{"frame", framed(rejection("nobody listens"))}});
    EXPECT_TRUE(SimControl::wait_until([&] { return control_->open_streams() == 0; }, 5s))
        << "the stream is still open 5 s after the receiver went away";
    // A receiver that goes away is the program's own doing, not a failure.
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::Not(::testing::HasSubstr("Stream ended")));
    std::printf("[ measure  ] %s: stream closed %lld ms after the receiver went away\n", c.name,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dropped_at)
                        .count()));
    sim_.reset();
  }
}

}  // namespace
}  // namespace quilldesk::dxtrade

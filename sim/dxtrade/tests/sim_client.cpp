/*
 * Gives tests blocking calls over Beast's asynchronous I/O, against a simulator on 127.0.0.1. A
 * one-shot request runs its own io_context on the calling thread until a flag is set or the time
 * limit passes. The WebSocket client opens its connection the same way, then hands the io_context
 * to a background thread that queues frames under a mutex for the waiting test thread. The cookie
 * and token from the login helper feed both the stream and later API requests.
 */
#include "sim_client.hpp"

#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace quilldesk::sim::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http_ns = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

// Covers a whole exchange in run_until: connecting, sending and reading share these five seconds.
// The message thrown there spells the number out and has to change with it.
constexpr auto kIoLimit = std::chrono::seconds(5);

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Runs the io_context until `done` or the limit; throws on the limit.
void run_until(asio::io_context& io, const bool& done) {
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + kIoLimit;
  // The handlers that set `done` run inside run_one_for on this same thread, so the plain bool
  // needs no lock. The 50 ms slices bring the loop back to the deadline when nothing arrives.
  while (!done && std::chrono::steady_clock::now() < deadline)
    io.run_one_for(std::chrono::milliseconds(50));
  if (!done) throw std::runtime_error("test client: no answer within 5 s");
}

// Tells an id frame from a length-prefixed one: 36 hex digits or dashes, then a bar. In a frame
// such as 26|{...} the bar at index 2 is neither, so the check fails.
bool is_tracking_frame(const std::string& f) {
  if (f.size() < 37 || f[36] != '|') return false;
  for (std::size_t i = 0; i < 36; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(f[i])) && f[i] != '-') return false;
  return true;
}

}  // namespace

std::vector<std::string> Response::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (iequal(n, name)) out.push_back(v);
  return out;
}

std::string Response::header(std::string_view name) const {
  auto v = all(name);
  return v.empty() ? std::string() : v.front();
}

// Connect, write and read are chained: each handler starts the next step only on success, and a
// failure sets `done` at once. An HTTP error status is returned as a normal Response, while an I/O
// error or the time limit throws.
Response http(std::uint16_t port, std::string_view method, std::string_view target,
              std::string_view body, const Headers& headers) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  http_ns::request<http_ns::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(http_ns::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [n, v] : headers) req.insert(n, v);
  req.body() = std::string(body);
  // Must come after the body is set, since it derives Content-Length from it.
  req.prepare_payload();
  beast::flat_buffer buffer;
  http_ns::response<http_ns::string_body> res;
  bool done = false;
  beast::error_code failure;
  stream.async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
        if (ec) {
          failure = ec, done = true;
          return;
        }
        http_ns::async_write(stream, req, [&](beast::error_code ec2, std::size_t) {
          if (ec2) {
            failure = ec2, done = true;
            return;
          }
          http_ns::async_read(stream, buffer, res, [&](beast::error_code ec3, std::size_t) {
            failure = ec3;
            done = true;
          });
        });
      });
  run_until(io, done);
  if (failure) throw std::runtime_error("test client: " + failure.message());
  Response out{.status = res.result_int(), .body = res.body()};
  for (const auto& f : res)
    out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  return out;
}

Login login(std::uint16_t port, std::string_view user, std::string_view password) {
  Response landing = http(port, "GET", "/");
  const std::string set_cookie = landing.header("Set-Cookie");
  std::string first_cookie = set_cookie.substr(0, set_cookie.find(';'));
  const std::string& page = landing.body;
  const auto tag = page.find("name=\"csrf\"");
  // The search starts at the csrf tag, so content attributes earlier in the page are passed over.
  // The 9 below is the length of content=" and leads to the token's first character.
  const auto content = page.find("content=\"", tag);
  const auto end = page.find('"', content + 9);
  Login out{.cookie = first_cookie, .csrf = page.substr(content + 9, end - content - 9)};
  json creds = {{"password", password}, {"username", user}};
  Response r = http(port, "POST", "/api/auth/login", creds.dump(),
                    {{"Content-Type", "application/json; charset=UTF-8"}, {"Cookie", out.cookie}});
  // A cookie set by the login answer replaces the landing page's; otherwise the first stays in
  // use. The CSRF token remains the landing page's.
  const std::string renewed = r.header("Set-Cookie");
  if (!renewed.empty()) out.cookie = renewed.substr(0, renewed.find(';'));
  return out;
}

Headers api_headers(const Login& l) {
  return {{"Content-Type", "application/json; charset=UTF-8"},
          {"X-CSRF-Token", l.csrf},
          {"Cookie", l.cookie}};
}

// Walks groups of a decimal length, a bar and that many bytes. In 26|{...}26|{...} the first bar
// is at 2, the text fills 3 to 28 and the next length starts at 29. An empty frame, a tracking
// frame or 1|X gives an empty list.
std::vector<json> envelopes_of(const std::string& frame) {
  std::vector<json> out;
  if (is_tracking_frame(frame)) return out;
  std::size_t i = 0;
  while (i < frame.size()) {
    std::size_t bar = frame.find('|', i);
    if (bar == std::string::npos || bar == i) throw std::runtime_error("bad frame: " + frame);
    const std::size_t len = std::stoul(frame.substr(i, bar - i));
    if (bar + 1 + len > frame.size())
      throw std::runtime_error("frame shorter than its length: " + frame);
    const std::string text = frame.substr(bar + 1, len);
    if (text != "X") out.push_back(json::parse(text));
    i = bar + 1 + len;
  }
  return out;
}

// Shared by the test thread and the reader thread. The mutex guards frames, closed and
// close_frame; once the thread runs, ws and buffer are used by handlers on it. ws is built from
// io, so io must be declared first.
struct WsClient::Impl {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> frames;
  bool closed = false;
  bool close_frame = false;
  std::thread thread;

  // Each successful read starts the next, so one read is pending at a time and keeps io.run()
  // going. After an error no read follows, and the thread ends once the context has no work.
  // Calling read_loop with the mutex held cannot deadlock, because async_read never runs its
  // handler before returning.
  void read_loop() {
    ws.async_read(buffer, [this](beast::error_code ec, std::size_t) {
      std::lock_guard lock(mutex);
      if (ec) {
        closed = true;
        close_frame = ec == websocket::error::closed;
        cv.notify_all();
        return;
      }
      frames.push_back(beast::buffers_to_string(buffer.data()));
      // async_read appends to the buffer, so without this the next frame would begin with the old
      // one.
      buffer.consume(buffer.size());
      cv.notify_all();
      read_loop();
    });
  }
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<WsClient>, unsigned> WsClient::connect(std::uint16_t port,
                                                                     std::string_view cookie,
                                                                     std::string_view query) {
  auto impl = std::make_unique<Impl>();
  Impl& d = *impl;
  websocket::response_type res;
  bool done = false;
  beast::error_code failure;
  const std::string cookie_text(cookie);
  d.ws.set_option(websocket::stream_base::decorator([cookie_text](websocket::request_type& req) {
    req.set(http_ns::field::cookie, cookie_text);
    req.set(http_ns::field::origin, "http://127.0.0.1");
  }));
  const std::string target = "/client/connector?" + std::string(query);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  beast::get_lowest_layer(d.ws).async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
        if (ec) {
          failure = ec, done = true;
          return;
        }
        d.ws.async_handshake(res, host, target, [&](beast::error_code ec2) {
          failure = ec2;
          done = true;
        });
      });
  run_until(d.io, done);
  if (failure) {
    // When the server declines the upgrade, res holds its HTTP answer; a 403, say, is returned as
    // the error value.
    if (res.result_int() != 0 && res.result_int() != 101) return std::unexpected(res.result_int());
    throw std::runtime_error("test ws client: " + failure.message());
  }
  d.read_loop();
  // The handshake may have left the context stopped, and run() would then return at once. The read
  // started above gives the new thread work to wait on.
  d.io.restart();
  d.thread = std::thread([&d] { d.io.run(); });
  return std::unique_ptr<WsClient>(new WsClient(std::move(impl)));
}

// Closes the socket on the reader thread, since the stream must not be used from two threads at
// once. The pending read then fails, run() finds no more work and join returns; impl_ has to live
// until then.
WsClient::~WsClient() {
  asio::post(impl_->io, [d = impl_.get()] {
    beast::error_code ignored;
    beast::get_lowest_layer(d->ws).socket().close(ignored);
  });
  impl_->thread.join();
}

std::optional<std::string> WsClient::next_frame(std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mutex);
  impl_->cv.wait_for(lock, limit, [&] { return !impl_->frames.empty() || impl_->closed; });
  if (impl_->frames.empty()) return std::nullopt;
  std::string f = std::move(impl_->frames.front());
  impl_->frames.pop_front();
  return f;
}

std::optional<json> WsClient::wait_for(const std::function<bool(const json&)>& want,
                                       std::chrono::milliseconds limit) {
  // One deadline for the whole search: each next_frame gets just the time left, so unwanted frames
  // cannot prolong it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto frame = next_frame(left);
    if (!frame) return std::nullopt;
    for (json& e : envelopes_of(*frame)) {
      seen_.push_back(e);
      if (want(e)) return e;
    }
  }
}

std::optional<json> WsClient::wait_for_type(std::string_view type,
                                            std::chrono::milliseconds limit) {
  return wait_for([type](const json& e) { return e.value("type", "") == type; }, limit);
}

void WsClient::send(std::string text) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // The shared pointer keeps the text alive while the asynchronous write uses it. Posting moves
  // the write to the reader thread, where the stream is used.
  auto payload = std::make_shared<std::string>(std::move(text));
  asio::post(impl_->io, [&, payload] {
    impl_->ws.async_write(asio::buffer(*payload), [&, payload](beast::error_code, std::size_t) {
      std::lock_guard lock(m);
      done = true;
      cv.notify_all();
    });
  });
  std::unique_lock lock(m);
  if (!cv.wait_for(lock, kIoLimit, [&] { return done; }))
    throw std::runtime_error("test ws client: write hung");
}

bool WsClient::closed(std::chrono::milliseconds limit, bool* close_frame) {
  std::unique_lock lock(impl_->mutex);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!impl_->closed) {
    // Frames still arriving before the end are dropped here.
    impl_->frames.clear();
    // A new frame also wakes this wait, so the loop checks closed again against the same deadline.
    if (impl_->cv.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
  if (close_frame) *close_frame = impl_->close_frame;
  return impl_->closed;
}

RunningSim::RunningSim(SimOptions options)
    : server_(std::make_unique<SimServer>(std::move(options))) {
  auto port = server_->listen();
  if (!port) throw std::runtime_error(port.error());
  port_ = *port;
  server_->start_background();
}

SimOptions RunningSim::test_options() {
  SimOptions o;
  o.seed = 7;
  o.tick_ms = 0;
  o.fill_delay_ms = 20;
  o.heartbeat_ms = 0;
  o.locate_quote_ms = 30;
  o.locate_fill_ms = 20;
  return o;
}

json order_body(std::string_view account, std::string_view symbol, std::string_view side,
                double quantity, std::string_view type, std::optional<double> limit,
                std::string_view effect, std::string_view tif) {
  json leg = {{"positionEffect", effect}, {"ratioQuantity", 1}, {"symbol", symbol}};
  const double signed_qty = side == "SELL" ? -quantity : quantity;
  json b = {
      {"accountId", account}, {"legs", json::array({leg})},       {"orderSide", side},
      {"orderType", type},    {"requestId", "gwt-uid-4321-test"}, {"timeInForce", tif},
  };
  // Whole amounts are written as JSON integers: SELL 10 gives -10, not -10.0, while 0.5 stays 0.5.
  // Zero keeps the floating-point form.
  if (signed_qty == static_cast<double>(static_cast<std::int64_t>(signed_qty)) && signed_qty != 0) {
    b["quantity"] = static_cast<std::int64_t>(signed_qty);
  } else {
    b["quantity"] = signed_qty;
  }
  if (limit) b["limitPrice"] = *limit;
  return b;
}

}  // namespace quilldesk::sim::test

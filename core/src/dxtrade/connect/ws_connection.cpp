#include "dxtrade/connect/ws_connection.hpp"

#include "dxtrade/connect/ws_url.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

namespace quilldesk::dxtrade {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Covers the TCP connect and the TLS handshake together, then starts afresh for the upgrade, on
// each hop.
constexpr auto kHandshakeLimit = std::chrono::seconds(30);
constexpr auto kCloseLimit = std::chrono::seconds(2);
constexpr int kMaxRedirects = 3;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// The text of the message being read, as the library's dynamic buffer.
// prepare() lengthens the text without writing zeros into the room it gives
// (the socket fills it at once: a full order list is megabytes), and commit()
// cuts it back to what was received.
class MessageTextBuffer {
 public:
  using const_buffers_type = asio::const_buffer;
  using mutable_buffers_type = asio::mutable_buffer;

  // Keeps a reference, so the string must outlive this object and stay untouched by others
  // meanwhile. Text already in it counts as received.
  explicit MessageTextBuffer(std::string& text) : text_(text), size_(text.size()) {}

  std::size_t size() const { return size_; }
  std::size_t max_size() const { return text_.max_size(); }
  std::size_t capacity() const { return text_.capacity(); }
  const_buffers_type data() const { return {text_.data(), size_}; }
  // Between prepare() and commit() the string is longer than size_, and its tail holds unspecified
  // characters. With size_ 100, prepare(50) makes the string 150 long and commit(20) cuts it to
  // 120.
  mutable_buffers_type prepare(std::size_t n) {
    // Subtracting keeps the check itself from overflowing, which size_ + n could.
    if (n > max_size() - size_) throw std::length_error("message text too long");
    text_.resize_and_overwrite(size_ + n, [](char*, std::size_t length) { return length; });
    return {text_.data() + size_, n};
  }
  void commit(std::size_t n) {
    // Clamped to the room prepared, so a commit without a prepare adds nothing.
    size_ += std::min(n, text_.size() - size_);
    text_.resize(size_);
  }
  void consume(std::size_t n) {
    n = std::min(n, size_);
    text_.erase(0, n);
    size_ -= n;
  }

 private:
  std::string& text_;
  std::size_t size_;
};

// Runs the io_context until the operation started by `start` completes.
template <typename Start>
error_code run_op(asio::io_context& ioc, Start&& start) {
  // Both locals are captured by reference, so the handler has to run before this function returns.
  // Its variadic tail takes extra results such as a byte count or the connected endpoint and drops
  // them.
  error_code result;
  bool done = false;
  start([&](error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  // A context that ran out of work stays stopped, and run_one() would then return 0 at once.
  ioc.restart();
  // run_one() executes whichever handler is ready, possibly that of an outstanding read, so the
  // loop tests `done` and not the number of handlers run.
  while (!done && ioc.run_one() > 0) {
  }
  return result;
}

// The upgrade request keeps exactly the caller's headers in the caller's
// order: the WebSocket library's own request is rebuilt around its key.
void rewrite_request(websocket::request_type& request, const HeaderList& headers) {
  // Copied before clear(), which would leave a view into the fields dangling. The library checks
  // the server's Sec-WebSocket-Accept against this key, so it must be the one sent.
  const std::string key(request[http::field::sec_websocket_key]);
  // Removes the header fields but not the request line. Host, Upgrade, Connection and the
  // WebSocket version go too, so the caller's list has to supply them, along with a
  // Sec-WebSocket-Key entry whose own value is ignored.
  request.clear();
  for (const auto& [name, value] : headers) {
    if (beast::iequals(name, "Sec-WebSocket-Key")) {
      // insert() appends even when the name is already present, so repeated headers survive in
      // order.
      request.insert(name, key);
    } else {
      request.insert(name, value);
    }
  }
}

}  // namespace

struct WsConnection::Impl {
  WireTap tap;
  // Declared first and so destroyed last: the stream and its pending operations need their context
  // until they are gone.
  asio::io_context ioc;
  asio::ssl::context tls_context{asio::ssl::context::tls_client};
  // monostate means no connection: before the first attempt, between redirects and after close().
  std::variant<std::monostate, PlainWs, TlsWs> ws;
  // The message being read goes straight into the text that read() hands
  // out: nothing is copied, and no buffer keeps the size of the largest
  // message once it has gone. `message_buffer` is the view the library
  // writes through; it lives as long as the read it serves.
  std::string message;
  std::optional<MessageTextBuffer> message_buffer;
  std::chrono::milliseconds read_timeout{15000};
  // An outstanding read survives a time-out; its outcome waits here.
  bool read_pending = false;
  bool read_done = false;
  error_code read_error;

  // `f` gets a pointer to the active stream and must accept both stream types with the same return
  // type. Without a connection it is not called and a default value comes back.
  template <typename F>
  auto visit_ws(F&& f) {
    return std::visit(
        [&](auto& ws) {
          if constexpr (std::is_same_v<std::decay_t<decltype(ws)>, std::monostate>) {
            // No connection: nothing to act on (callers check for it first).
            using Result = decltype(f(static_cast<PlainWs*>(nullptr)));
            return Result();
          } else {
            return f(&ws);
          }
        },
        ws);
  }

  Result<void> connect_once(const ParsedUrl& url, const HeaderList& headers,
                            websocket::response_type& response);
};

Result<void> WsConnection::Impl::connect_once(const ParsedUrl& url, const HeaderList& headers,
                                              websocket::response_type& response) {
  tcp::resolver resolver(ioc);
  error_code ec;
  // Resolves synchronously, outside the reach of kHandshakeLimit.
  const auto endpoints = resolver.resolve(url.host, url.port, ec);
  if (ec) return fail(Error::websocket(ec.message()));

  auto finish_handshake = [&](auto& stream) -> Result<void> {
    beast::get_lowest_layer(stream).expires_never();
    // The decorator stays in the stream after this call, hence its own copy of the headers. It
    // runs once the library has filled in its request, key included.
    stream.set_option(websocket::stream_base::decorator(
        [headers](websocket::request_type& request) { rewrite_request(request, headers); }));
    beast::get_lowest_layer(stream).expires_after(kHandshakeLimit);
    ec = run_op(ioc, [&](auto handler) {
      stream.async_handshake(response, url.host_header, url.target, std::move(handler));
    });
    // The timer of the TCP layer would otherwise keep running and end the connection 30 seconds
    // after the upgrade began.
    beast::get_lowest_layer(stream).expires_never();
    if (ec) return fail(Error::websocket(ec.message()));
    // Turns off the library's handshake and idle time-outs and its keep-alive pings, so a quiet
    // connection stays open; read() limits only its own wait.
    stream.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                      websocket::stream_base::none(), false});
    stream.read_message_max(kMaxMessageBytes);
    return {};
  };

  if (!url.tls) {
    auto& stream = ws.emplace<PlainWs>(ioc);
    auto& tcp_layer = beast::get_lowest_layer(stream);
    tcp_layer.expires_after(kHandshakeLimit);
    ec = run_op(ioc, [&](auto handler) { tcp_layer.async_connect(endpoints, std::move(handler)); });
    if (ec) return fail(Error::websocket(ec.message()));
    tcp_layer.socket().set_option(tcp::no_delay(true), ec);
    return finish_handshake(stream);
  }

  tls_context.set_default_verify_paths(ec);
  // Has to precede the stream's construction, because a TLS session takes its verify mode from the
  // context when it is created.
  tls_context.set_verify_mode(asio::ssl::verify_peer);
  auto& stream = ws.emplace<TlsWs>(ioc, tls_context);
  auto& tcp_layer = beast::get_lowest_layer(stream);
  tcp_layer.expires_after(kHandshakeLimit);
  ec = run_op(ioc, [&](auto handler) { tcp_layer.async_connect(endpoints, std::move(handler)); });
  if (ec) return fail(Error::websocket(ec.message()));
  tcp_layer.socket().set_option(tcp::no_delay(true), ec);
  auto& tls = stream.next_layer();
  // The server name travels in the first handshake message, so it is set before the handshake
  // starts.
  if (!SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str())) {
    return fail(Error::websocket("TLS: cannot set the server name"));
  }
  // A valid chain alone would let a certificate issued for another host pass; this also matches
  // the name.
  tls.set_verify_callback(asio::ssl::host_name_verification(url.host));
  ec = run_op(ioc, [&](auto handler) {
    tls.async_handshake(asio::ssl::stream_base::client, std::move(handler));
  });
  if (ec) return fail(Error::websocket(ec.message()));
  return finish_handshake(stream);
}

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Impl stays at the same address when the owner moves, so the reference held by a pending read
// handler remains valid. The moved-from object has a null impl_, which only close() tolerates.
WsConnection::WsConnection(WsConnection&&) noexcept = default;
WsConnection& WsConnection::operator=(WsConnection&&) noexcept = default;
// Drops the connection without a close frame; close() is the call that sends one.
WsConnection::~WsConnection() = default;

Result<WsConnection> WsConnection::open(std::string_view url, const HeaderList& headers) {
  auto impl = std::make_unique<Impl>();
  std::string current(url);
  for (int redirects = 0;; ++redirects) {
    auto parsed = parse_url(current);
    if (!parsed) return fail(parsed.error());
    // New for each hop, so a previous 3xx cannot be taken for this hop's answer. If the attempt
    // fails before an answer arrives, the default status 200 leads to the connection error below.
    websocket::response_type response;
    auto connected = impl->connect_once(*parsed, headers, response);
    if (connected) return WsConnection(std::move(impl));
    const unsigned status = response.result_int();
    if (status < 300 || status > 399) return fail(connected.error());
    const auto location = response[http::field::location];
    if (location.empty())
      return fail(Error::websocket(fmt::format("redirect {} without Location", status)));
    // Redirects 0, 1 and 2 are followed; a 3xx answer to the fourth attempt ends here.
    if (redirects == kMaxRedirects) return fail(Error::websocket("too many redirects"));
    current = std::string(location);
    impl->ws.emplace<std::monostate>();
  }
}

// Applies from the next read() on. With zero or less, read() runs no handler and returns only a
// message that has already completed, for instance during a write.
void WsConnection::set_read_timeout(std::chrono::milliseconds timeout) {
  impl_->read_timeout = timeout;
}

void WsConnection::set_tap(WireTap tap) { impl_->tap = std::move(tap); }

WsRead WsConnection::read() {
  Impl& impl = *impl_;
  if (std::holds_alternative<std::monostate>(impl.ws)) return {WsRead::Kind::Closed, {}};
  if (!impl.read_pending) {
    impl.read_pending = true;
    impl.read_done = false;
    impl.message = std::string();
    impl.message_buffer.emplace(impl.message);
    impl.visit_ws([&](auto* ws) {
      if (!ws) return;
      ws->async_read(*impl.message_buffer, [&impl](error_code ec, std::size_t) {
        impl.read_error = ec;
        impl.read_done = true;
      });
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + impl.read_timeout;
  impl.ioc.restart();
  while (!impl.read_done) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    if (impl.ioc.run_one_for(deadline - now) == 0 && impl.ioc.stopped()) impl.ioc.restart();
  }
  if (!impl.read_done) return {WsRead::Kind::Timeout, {}};

  impl.read_pending = false;
  impl.message_buffer.reset();
  std::string message = std::exchange(impl.message, std::string());
  if (impl.read_error == websocket::error::closed || impl.read_error == asio::error::eof ||
      impl.read_error == asio::error::connection_reset ||
      impl.read_error == beast::error::timeout) {
    return {WsRead::Kind::Closed, impl.read_error.message()};
  }
  if (impl.read_error) return {WsRead::Kind::Error, impl.read_error.message()};
  const bool text = impl.visit_ws([](auto* ws) { return ws && ws->got_text(); });
  if (!text) return {WsRead::Kind::Other, {}};
  if (impl.tap) impl.tap("ws", message);
  return {WsRead::Kind::Text, std::move(message)};
}

Result<void> WsConnection::write_text(std::string_view text) {
  Impl& impl = *impl_;
  if (std::holds_alternative<std::monostate>(impl.ws))
    return fail(Error::websocket("connection closed"));
  error_code ec = impl.visit_ws([&](auto* ws) {
    ws->text(true);
    // The frame is sent from the caller's memory, which stays valid because run_op() returns only
    // after the write. A read completing meanwhile keeps its result in Impl for the next read().
    return run_op(impl.ioc, [&](auto handler) {
      ws->async_write(asio::buffer(text.data(), text.size()), std::move(handler));
    });
  });
  if (ec) return fail(Error::websocket(ec.message()));
  return {};
}

void WsConnection::close() {
  if (!impl_) return;
  Impl& impl = *impl_;
  if (std::holds_alternative<std::monostate>(impl.ws)) return;
  impl.visit_ws([&](auto* ws) {
    bool done = false;
    ws->async_close(websocket::close_code::normal, [&](error_code) { done = true; });
    const auto deadline = std::chrono::steady_clock::now() + kCloseLimit;
    impl.ioc.restart();
    while (!done && std::chrono::steady_clock::now() < deadline) {
      // A handler that ran may belong to the pending read, so the loop goes on until `done`; 0
      // means the limit expired or no work is left.
      if (impl.ioc.run_one_for(deadline - std::chrono::steady_clock::now()) == 0) break;
    }
    return 0;
  });
  // From here on read(), write_text() and close() return before running the context, so a close
  // handler left over after the limit cannot write to the vanished `done`.
  impl.ws.emplace<std::monostate>();
  impl.read_pending = false;
  impl.message_buffer.reset();
  impl.message = std::string();
}

}  // namespace quilldesk::dxtrade

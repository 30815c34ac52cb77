// One accepted TCP connection speaking HTTP/1.1 with keep-alive. Each request
// becomes an HttpRequestData for the simulator; an accepted WebSocket upgrade
// hands the socket over to ws_connection.cpp.
#include <optional>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "connections.hpp"

namespace quilldesk::sim {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

// Room for a control push of a frame larger than a client's 64 MiB message
// limit.
constexpr std::uint64_t kBodyLimit = 128 * 1024 * 1024;

// Handles one request at a time: read the header, read the body, ask the simulator, write, then
// read again. No owner holds the object; each pending callback carries a shared pointer to it, and
// it is destroyed when none is left.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, Simulation& sim) : stream_(std::move(socket)), sim_(sim) {}

  void start() { read(); }

 private:
  void read() {
    // A Beast parser serves a single message, so each request needs a new one. The buffer is kept,
    // because it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    http::async_read_header(
        stream_, buffer_, *parser_,
        beast::bind_front_handler(&HttpConnection::on_header, shared_from_this()));
  }

  // HTTP clients (libcurl among them) may hold a larger body back until the
  // server says "100 Continue".
  void on_header(beast::error_code ec, std::size_t) {
    if (ec) {
      close();
      return;
    }
    const auto expect = parser_->get()[http::field::expect];
    // If the message is already complete there is no body to ask for, and the interim reply is
    // skipped.
    if (beast::iequals(expect, "100-continue") && !parser_->is_done()) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      // The write refers to the bytes without copying them, so they must be static to outlast this
      // call.
      boost::asio::async_write(stream_, boost::asio::buffer(kContinue.data(), kContinue.size()),
                               [self = shared_from_this()](beast::error_code wec, std::size_t) {
                                 if (wec) {
                                   self->close();
                                   return;
                                 }
                                 self->read_body();
                               });
      return;
    }
    read_body();
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpConnection::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec) {
      close();
      return;
    }
    http::request<http::string_body> req = parser_->release();
    HttpRequestData data{
        .method = std::string(req.method_string()),
        .target = std::string(req.target()),
        .body = req.body(),
        .websocket_upgrade = beast::websocket::is_upgrade(req),
    };
    for (const auto& field : req) {
      data.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    const bool keep_alive = req.keep_alive() && !data.websocket_upgrade;
    const unsigned version = req.version();
    auto self = shared_from_this();
    // The outcome may come later, for instance after a delay, so the callback keeps the connection
    // alive until then.
    sim_.handle(std::move(data), [self, req = std::move(req), keep_alive,
                                  version](RouteOutcome outcome) mutable {
      if (auto* accepted = std::get_if<StreamAcceptance>(&outcome)) {
        // After the stream is moved out, no further read is started here and this object ends with
        // the callback.
        start_ws_connection(std::move(self->stream_), std::move(req), self->sim_, *accepted);
        return;
      }
      self->write(std::move(std::get<HttpReply>(outcome)), keep_alive, version);
    });
  }

  void write(HttpReply reply, bool keep_alive, unsigned version) {
    // The response is shared with the completion handler because async_write uses it until the
    // write ends.
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(reply.status), version);
    res->set(http::field::server, "quilldesk-dxsim");
    res->set(http::field::content_type, reply.content_type);
    res->set(http::field::cache_control, "no-store");
    // insert keeps repeated names, such as several Set-Cookie headers, where set would replace
    // them.
    for (auto& [name, value] : reply.headers) res->insert(name, value);
    res->body() = std::move(reply.body);
    res->keep_alive(keep_alive);
    // Derives Content-Length from the body, so it has to come after the body is set.
    res->prepare_payload();
    http::async_write(
        stream_, *res,
        [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
          if (ec || !keep_alive) {
            self->close();
            return;
          }
          // Reading resumes only after the reply is written, so replies keep the order of the
          // requests.
          self->read();
        });
  }

  void close() {
    beast::error_code ec;
    // Errors are ignored, as the peer may already be gone.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  Simulation& sim_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void start_http_connection(tcp::socket socket, Simulation& sim) {
  std::make_shared<HttpConnection>(std::move(socket), sim)->start();
}

}  // namespace quilldesk::sim

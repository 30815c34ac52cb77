// LoopbackHttpServer: a small HTTP/1.1 server on 127.0.0.1 for tests of the
// HTTP layer, built on Boost.Beast.
//
// It binds an ephemeral port, answers every request with what the test's
// handler returns and records what it received exactly (method, target,
// headers in the order and spelling received, body bytes), so tests assert on
// the wire instead of on the client's intentions. Keep-alive connections and
// parallel connections are served. A reply may instead be raw bytes, written
// as they are, after which the connection is closed or held open without
// another byte (to provoke malformed answers, cut bodies and time-outs).
//
// Lifetime: the server runs one thread of its own from construction; the
// destructor stops it, drops every connection and joins the thread, so a
// test never outlives it by more than the handler call in progress. Handlers
// run on that thread and must return promptly (bounded waits only).
// requests() may be called from any thread.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "dxtrade/http/http_agent.hpp"

namespace quilldesk::dxtrade {

// Readable failures of header list comparisons.
inline void PrintTo(const HttpHeader& h, std::ostream* os) { *os << h.name << ": " << h.value; }

namespace testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<HttpHeader> headers;  // as received, in order
  std::string body;

  // The first header called `name` (any case).
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& h : headers) {
      if (std::ranges::equal(h.name, name, [](unsigned char a, unsigned char b) {
            return std::tolower(a) == std::tolower(b);
          })) {
        return h.value;
      }
    }
    return std::nullopt;
  }
};

struct Reply {
  unsigned status = 200;
  std::vector<HttpHeader> headers;  // sent in this order; Content-Length is added
  std::string body;
  // When set: these bytes are written instead of the reply above, then the
  // connection is closed, or held open silently when hold_open is true.
  std::optional<std::string> raw;
  bool hold_open = false;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  explicit LoopbackHttpServer(Handler handler)
      : handler_(std::move(handler)),
        acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    accept_next();
    thread_ = std::thread([this] { io_.run(); });
  }

  ~LoopbackHttpServer() {
    io_.stop();
    thread_.join();
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  unsigned short port() const { return port_; }
  // "http://127.0.0.1:<port>", no trailing slash.
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // A loopback port on which nothing listens (bound, then released).
  static unsigned short closed_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
  }

 private:
  struct Connection {
    explicit Connection(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
    boost::asio::ip::tcp::socket socket;
    boost::beast::flat_buffer buffer;
    boost::beast::http::request<boost::beast::http::string_body> request;
    boost::beast::http::response<boost::beast::http::string_body> response;
    std::string raw;
  };

  void accept_next() {
    acceptor_.async_accept(
        [this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
          if (ec) return;
          read_request(std::make_shared<Connection>(std::move(socket)));
          accept_next();
        });
  }

  void read_request(std::shared_ptr<Connection> c) {
    c->request = {};
    boost::beast::http::async_read(c->socket, c->buffer, c->request,
                                   [this, c](boost::system::error_code ec, std::size_t) {
                                     if (ec)
                                       return;  // the client closed the connection, or sent garbage
                                     answer(c);
                                   });
  }

  void answer(const std::shared_ptr<Connection>& c) {
    ReceivedRequest received;
    received.method = std::string(c->request.method_string());
    received.target = std::string(c->request.target());
    for (const auto& field : c->request.base()) {
      received.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    received.body = c->request.body();
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(received);
    }
    Reply reply = handler_(received);

    if (reply.raw) {
      c->raw = std::move(*reply.raw);
      boost::asio::async_write(
          c->socket, boost::asio::buffer(c->raw),
          [this, c, hold = reply.hold_open](boost::system::error_code, std::size_t) {
            if (hold) {
              held_.push_back(c);  // only touched on the server thread
            } else {
              boost::system::error_code ignored;
              c->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
              c->socket.close(ignored);
            }
          });
      return;
    }

    c->response = {};
    c->response.version(11);
    c->response.result(reply.status);
    for (const auto& h : reply.headers) c->response.insert(h.name, h.value);
    c->response.body() = std::move(reply.body);
    c->response.keep_alive(c->request.keep_alive());
    c->response.prepare_payload();
    boost::beast::http::async_write(
        c->socket, c->response, [this, c](boost::system::error_code ec, std::size_t) {
          if (ec) return;
          if (c->response.keep_alive()) {
            read_request(c);
          } else {
            boost::system::error_code ignored;
            c->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
          }
        });
  }

  Handler handler_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
  std::vector<std::shared_ptr<Connection>> held_;  // server thread only

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<ReceivedRequest> requests_;
};

}  // namespace testing
}  // namespace quilldesk::dxtrade

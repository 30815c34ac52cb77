// WsConnection against WebSocket servers on loopback that each test starts
// and stops itself.
#include "dxtrade/connect/ws_connection.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

namespace quilldesk::dxtrade {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Accepts one connection, hands the raw request and socket to `serve`, then
// stops. The thread is joined in the destructor.
class OneShotServer {
 public:
  using Serve = std::function<void(http::request<http::string_body>&, tcp::socket&)>;
  // Port 0 lets the system pick a free port, so tests never fight over a fixed one. The acceptor
  // already listens before the thread starts, so a client may connect as soon as the constructor
  // returns. An exception from accept, read or the handler just ends the thread; the test then
  // notices it only through what its client sees.
  explicit OneShotServer(Serve serve)
      : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this, serve = std::move(serve)] {
      try {
        tcp::socket socket = acceptor_.accept();
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(socket, buffer, request);
        serve(request, socket);
      } catch (const std::exception&) {
      }
    });
  }
  // The join waits for the handler to return, so a handler that waits for its client needs that
  // client to close first. Locals declared after the server are destroyed before it, which also
  // covers a test that leaves early on a failed ASSERT.
  ~OneShotServer() {
    acceptor_.close();
    thread_.join();
  }
  // The port the system actually chose. It can be asked for only while the acceptor is open.
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  // Declaration order matters: the acceptor needs the context, and the thread uses both.
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

HeaderList upgrade_headers(unsigned short port) {
  return {{"Host", "127.0.0.1:" + std::to_string(port)},
          {"Cookie", "JSESSIONID=abc"},
          {"Origin", "http://127.0.0.1:" + std::to_string(port)},
          {"Connection", "Upgrade"},
          {"Upgrade", "websocket"},
          {"Sec-WebSocket-Version", "13"},
          {"Sec-WebSocket-Key", ""}};
}

// The client under test, connected to a test server on this machine.
Result<WsConnection> open_local(unsigned short port, std::string_view path = "/") {
  return WsConnection::open("ws://127.0.0.1:" + std::to_string(port) + std::string(path),
                            upgrade_headers(port));
}

// Server side: waits until the client closes the connection.
void await_client_close(websocket::stream<tcp::socket>& ws) {
  // The read blocks until a message, a close or an error arrives, and while it runs the stream
  // answers the client's close frame. The error code overload is used because a normal close is
  // reported as an error and would otherwise throw.
  beast::flat_buffer buffer;
  beast::error_code ec;
  ws.read(buffer, ec);
}

TEST(WsConnection, SendsExactlyTheGivenHeadersInOrder) {
  // Carries the header names from the server thread to the test thread. It is declared before the
  // server so that it outlives the thread that fills it.
  std::promise<std::vector<std::string>> seen;
  OneShotServer server([&](http::request<http::string_body>& request, tcp::socket& socket) {
    std::vector<std::string> names;
    // name_string() gives each name as it was received, so the comparison below also checks
    // spelling and case.
    for (const auto& field : request) names.emplace_back(field.name_string());
    seen.set_value(names);
    websocket::stream<tcp::socket> ws(std::move(socket));
    // The server has already read the upgrade request from the socket, so it must be passed in
    // here; a plain accept() would wait for a second one.
    ws.accept(request);
    ws.write(asio::buffer(std::string("hello")));
    await_client_close(ws);
  });
  auto connection = open_local(server.port(), "/client/connector?a=1");
  ASSERT_TRUE(connection) << connection.error().display();
  // The vectors are compared as a whole: an added, missing, renamed or moved header fails the
  // test.
  const std::vector<std::string> expected = {"Host",
                                             "Cookie",
                                             "Origin",
                                             "Connection",
                                             "Upgrade",
                                             "Sec-WebSocket-Version",
                                             "Sec-WebSocket-Key"};
  EXPECT_EQ(seen.get_future().get(), expected) << "no User-Agent, no extensions";
  // Bounds the wait, so a lost message shows up as a wrong kind instead of a hanging test.
  connection->set_read_timeout(5s);
  auto read = connection->read();
  EXPECT_EQ(read.kind, WsRead::Kind::Text);
  EXPECT_EQ(read.text, "hello");
  connection->close();
}

// The server sends half a message, pauses 300 ms and sends the rest, while the client reads with a
// 50 ms timeout. Roughly six reads time out in the pause, and the half already received must
// survive them and come back joined to the second.
TEST(WsConnection, ATimedOutReadLosesNothing) {
  OneShotServer server([&](http::request<http::string_body>& request, tcp::socket& socket) {
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.accept(request);
    ws.text(true);
    // False means this is not the final frame, so the message stays open and the client has no
    // whole text to hand out yet.
    ws.write_some(false, asio::buffer(std::string("first half, ")));
    std::this_thread::sleep_for(300ms);
    ws.write_some(true, asio::buffer(std::string("second half")));
    await_client_close(ws);
  });
  auto connection = open_local(server.port());
  ASSERT_TRUE(connection) << connection.error().display();
  connection->set_read_timeout(50ms);
  int timeouts = 0;
  WsRead read;
  // Caps the wait at about 100 times 50 ms, or 5 s, if the message never completes.
  for (int i = 0; i < 100; ++i) {
    read = connection->read();
    if (read.kind != WsRead::Kind::Timeout) break;
    ++timeouts;
  }
  // Without at least one timeout the test would pass without having exercised an interrupted read.
  EXPECT_GT(timeouts, 0);
  EXPECT_EQ(read.kind, WsRead::Kind::Text);
  EXPECT_EQ(read.text, "first half, second half");
  connection->close();
}

// Each read hands out exactly its own message: a big one read in many
// frames, then the smaller ones after it, start from an empty text.
TEST(WsConnection, ReadsEachMessageWholeAndAlone) {
  // The size is 3145745 bytes, so frames of 1 MiB leave a last one of only 17 bytes.
  const std::string big = [] {
    std::string text(3 * 1024 * 1024 + 17, 'x');
    // Marks every 4096th byte: offset 0 gets 'a', 4096 gets 'o' (4096 % 26 is 14) and 8192 gets
    // 'c'. The four frames start with 'a', 'w', 's' and 'o', so a swapped or repeated frame
    // changes the text even when its length is right.
    for (std::size_t i = 0; i < text.size(); i += 4096) text[i] = static_cast<char>('a' + i % 26);
    return text;
  }();
  OneShotServer server([&](http::request<http::string_body>& request, tcp::socket& socket) {
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.accept(request);
    ws.text(true);
    // Runs at offsets 0, 1048576, 2097152 and 3145728. Only on the last does at + n reach the full
    // size, which marks that frame as final.
    for (std::size_t at = 0; at < big.size(); at += 1 << 20) {
      const std::size_t n = std::min<std::size_t>(1 << 20, big.size() - at);
      ws.write_some(at + n == big.size(), asio::buffer(big.data() + at, n));
    }
    // A binary message between the texts must come out as Other, and its two bytes must not leak
    // into the "hello" that follows.
    ws.binary(true);
    ws.write(asio::buffer(std::string("\x01\x02")));
    ws.text(true);
    ws.write(asio::buffer(std::string("hello")));
    // An empty message is still a message: the client has to report it as Text with no characters,
    // not skip it.
    ws.write(asio::buffer(std::string()));
    await_client_close(ws);
  });
  auto connection = open_local(server.port());
  ASSERT_TRUE(connection) << connection.error().display();
  connection->set_read_timeout(5s);
  auto first = connection->read();
  EXPECT_EQ(first.kind, WsRead::Kind::Text);
  // Compares with == inside EXPECT_TRUE so that a failure prints the size and not 3 MiB of text.
  EXPECT_TRUE(first.text == big) << "got " << first.text.size() << " bytes";
  EXPECT_EQ(connection->read().kind, WsRead::Kind::Other);
  auto small = connection->read();
  EXPECT_EQ(small.kind, WsRead::Kind::Text);
  EXPECT_EQ(small.text, "hello");
  auto empty = connection->read();
  EXPECT_EQ(empty.kind, WsRead::Kind::Text);
  EXPECT_EQ(empty.text, "");
  connection->close();
}

// What the protocol forbids ends the reads with Error and the library's
// description; a message announced over the limit fails on its header, before
// its payload is taken in.
TEST(WsConnection, AMessageOverTheLimitOrNotUtf8IsAnError) {
  struct Case {
    const char* name;
    std::string frame_bytes;  // written raw after the upgrade
    std::string description;
  };
  const auto header_of_length = [](std::uint64_t length) {
    std::string header = {'\x81', '\x7f'};  // final text frame, 64-bit length, unmasked
    // Writes the length with its most significant byte first, as the protocol requires. A length
    // of 258 gives six zero bytes, then 1 and 2.
    for (int shift = 56; shift >= 0; shift -= 8)
      header.push_back(static_cast<char>((length >> shift) & 0xff));
    return header;
  };
  // The first case announces one byte more than the limit but sends only seven bytes of payload,
  // so a client that waited for the rest would time out instead of reporting Error. The second has
  // a correct length of 4, but 0xff and 0xfe can never occur in UTF-8.
  const Case cases[] = {
      {"announced over the limit", header_of_length(kMaxMessageBytes + 1) + "{\"type\"",
       "The WebSocket message exceeded the locally configured limit"},
      {"text that is not UTF-8", std::string{'\x81', '\x04', 'a', '\xff', '\xfe', 'b'},
       "The WebSocket frame payload was not valid utf8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneShotServer server([&](http::request<http::string_body>& request, tcp::socket& socket) {
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.accept(request);
      // Writes to the socket beneath the WebSocket stream, which would otherwise frame the bytes
      // itself and could not send these.
      asio::write(ws.next_layer(), asio::buffer(c.frame_bytes));
      // The client fails the connection with a close frame and waits for the
      // server to end it.
      char sink[256];
      beast::error_code ec;
      ws.next_layer().read_some(asio::buffer(sink), ec);
      ws.next_layer().close(ec);
    });
    auto connection = open_local(server.port());
    ASSERT_TRUE(connection) << connection.error().display();
    connection->set_read_timeout(5s);
    auto read = connection->read();
    EXPECT_EQ(read.kind, WsRead::Kind::Error);
    EXPECT_EQ(read.text, c.description);
    connection->close();
  }
}

// Two servers take part: the first only answers with a redirect, the second accepts the upgrade.
// The target is created first because its port goes into the Location header.
TEST(WsConnection, FollowsARedirect) {
  OneShotServer target([&](http::request<http::string_body>& request, tcp::socket& socket) {
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.accept(request);
    // Sends the request target back as the message, so the text the client reads proves which
    // server and path it ended up at.
    ws.write(asio::buffer(std::string(request.target())));
    await_client_close(ws);
  });
  const std::string location = "ws://127.0.0.1:" + std::to_string(target.port()) + "/moved";
  OneShotServer redirect([&](http::request<http::string_body>&, tcp::socket& socket) {
    // The number 11 is how Beast writes HTTP/1.1.
    http::response<http::empty_body> response(http::status::found, 11);
    response.set(http::field::location, location);
    http::write(socket, response);
  });
  auto connection = open_local(redirect.port());
  ASSERT_TRUE(connection) << connection.error().display();
  connection->set_read_timeout(5s);
  EXPECT_EQ(connection->read().text, "/moved");
  connection->close();
}

// Covers three ways to fail: a server that answers the upgrade with 403, a URL whose scheme cannot
// be used, and a port where nobody listens.
TEST(WsConnection, FailuresAreWebSocketErrors) {
  OneShotServer refuses([&](http::request<http::string_body>&, tcp::socket& socket) {
    http::response<http::string_body> response(http::status::forbidden, 11);
    response.body() = "no";
    // Sets Content-Length from the body, so the client can tell where the answer ends.
    response.prepare_payload();
    http::write(socket, response);
  });
  auto declined = open_local(refuses.port());
  ASSERT_FALSE(declined);
  EXPECT_TRUE(declined.error().is<WebSocketError>()) << declined.error().display();

  auto bad_url = WsConnection::open("ftp://x/", {});
  ASSERT_FALSE(bad_url);
  EXPECT_TRUE(
      bad_url.error().display().starts_with("WebSocket error: Failed to build WS request: "));

  // Binds a port chosen by the system and releases it at the end of the block, which leaves a port
  // number that the test no longer listens on.
  std::uint16_t closed_port = 0;
  {
    asio::io_context ioc;
    tcp::acceptor probe(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    closed_port = probe.local_endpoint().port();
  }
  auto refused = open_local(closed_port);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<WebSocketError>());
}

TEST(WsConnection, ServerCloseEndsReads) {
  OneShotServer server([&](http::request<http::string_body>& request, tcp::socket& socket) {
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.accept(request);
    // Sends a close frame and waits for the client's answer, so the handler ends once the client's
    // read has handled the close. That read must report Closed, not Error.
    ws.close(websocket::close_code::normal);
  });
  auto connection = open_local(server.port());
  ASSERT_TRUE(connection);
  connection->set_read_timeout(5s);
  EXPECT_EQ(connection->read().kind, WsRead::Kind::Closed);
}

}  // namespace
}  // namespace quilldesk::dxtrade

// FakeTws: the TWS end of a socketpair, driven step by step by a test.
//
// The client gets the other end as an FdStream. Every read on the fake's
// end has a 5-second limit, so a client that stays silent fails the test
// instead of hanging it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tws/byte_stream.hpp"
#include "tws/frame_cutter.hpp"
#include "tws/tws_client.hpp"
#include "wire_test_support.hpp"

namespace quilldesk::tws::testing {

// Short limits so that failure cases finish quickly.
inline ClientOptions fast_options() {
  ClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(2000);
  options.handshake_timeout = std::chrono::milliseconds(2000);
  options.ready_timeout = std::chrono::milliseconds(2000);
  options.request_timeout = std::chrono::milliseconds(2000);
  return options;
}

class FakeTws {
 public:
  FakeTws() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      client_fd_ = fds[0];
      fd_ = fds[1];
    }
  }
  ~FakeTws() {
    if (fd_ >= 0) ::close(fd_);
    if (client_fd_ >= 0) ::close(client_fd_);
  }
  FakeTws(const FakeTws&) = delete;
  FakeTws& operator=(const FakeTws&) = delete;

  // The client's end (once).
  std::unique_ptr<ByteStream> client_stream() {
    auto stream = std::make_unique<FdStream>(client_fd_);
    client_fd_ = -1;
    return stream;
  }

  // Exactly n bytes, or fewer when the client closed or went silent for 5 s.
  std::string read_bytes(std::size_t n) {
    std::string out;
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      char buffer[4096];
      const auto got = ::read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

  // One message's fields (empty when none came).
  std::vector<std::string> read_message() {
    const std::string header = read_bytes(4);
    if (header.size() < 4) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(header.data());
    const std::size_t length = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    const std::string payload = read_bytes(length);
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) {
      if (payload[i] == '\0') {
        fields.push_back(payload.substr(start, i - start));
        start = i + 1;
      }
    }
    return fields;
  }

  void send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send(const std::vector<std::string>& fields) { send_raw(encode_frame(payload_of(fields))); }
  // "a|b|c" as three fields.
  void send_bars(std::string_view joined) {
    std::string payload = payload_from_bars(joined);
    payload += '\0';
    send_raw(encode_frame(payload));
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // The handshake prefix and version text; true when they are what TWS expects.
  bool read_handshake() { return read_bytes(17) == encode_handshake(); }

  // The whole connect sequence as TWS plays it; returns the startApi fields.
  std::vector<std::string> accept(int server_version = 178, std::string accounts = "DU111,DU222,",
                                  int next_id = 1) {
    EXPECT_TRUE(read_handshake());
    send({std::to_string(server_version), "20250106 09:30:00 EST"});
    auto start_api = read_message();
    send({"15", "1", accounts});
    // Before nextValidId, so that it is routed before connect returns and
    // no test's stream sees it.
    send_bars("4|2|-1|2104|Market data farm connection is OK:usfarm|");
    send({"9", "1", std::to_string(next_id)});
    return start_api;
  }

 private:
  int fd_ = -1;
  int client_fd_ = -1;
};

// Connects a client to `tws`, playing TWS's part with `serve` on this thread.
template <typename Serve>
Result<std::shared_ptr<TwsClient>> connect_with(FakeTws& tws, Serve serve,
                                                std::int32_t client_id = 2001,
                                                ClientOptions options = fast_options()) {
  auto pending = std::async(std::launch::async, [&tws, client_id, options] {
    return TwsClient::connect_over(tws.client_stream(), client_id, options);
  });
  serve(tws);
  return pending.get();
}

inline std::shared_ptr<TwsClient> connected_client(FakeTws& tws, int server_version = 178) {
  auto client = connect_with(tws, [&](FakeTws& t) { t.accept(server_version); });
  EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().display());
  return client ? *client : nullptr;
}

}  // namespace quilldesk::tws::testing

// A tiny raw-socket TWS API client for the simulator's tests: it writes the
// handshake and frames byte for byte and reads frames with a time limit on
// every wait, so a silent or closed server fails a test instead of hanging
// it. It is written from the protocol notes alone, independently of the
// server's own encoders.
//
// Thread-safety: one test thread per client object.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options.hpp"
#include "server.hpp"

namespace quilldesk::twssim::test {

using Fields = std::vector<std::string>;
using namespace std::chrono_literals;

class TwsClient {
 public:
  // Connects to 127.0.0.1:port; nullptr when the connection fails.
  static std::unique_ptr<TwsClient> connect(std::uint16_t port);
  ~TwsClient();

  // Writes "API\0" + the length-prefixed version text.
  void send_handshake(std::string_view version_text);
  void send(const Fields& fields);
  void send_raw(std::string_view bytes);

  // The next frame, or nullopt after `limit` or when the server closed.
  std::optional<Fields> next(std::chrono::milliseconds limit = 3s);
  // Reads frames until one satisfies `match` (returned); the frames read on
  // the way are appended to `skipped` when given.
  std::optional<Fields> wait_for(const std::function<bool(const Fields&)>& match,
                                 std::chrono::milliseconds limit = 3s,
                                 std::vector<Fields>* skipped = nullptr);
  std::optional<Fields> wait_for_id(int msg_id, std::chrono::milliseconds limit = 3s,
                                    std::vector<Fields>* skipped = nullptr);
  // Every frame that arrives within `window`.
  std::vector<Fields> drain(std::chrono::milliseconds window);
  // Every byte that arrives within `window`, unframed (with what was read
  // and not yet cut).
  std::string drain_bytes(std::chrono::milliseconds window);
  // True when the server closes the connection within `limit` (frames that
  // arrive first are appended to `before`).
  bool closed(std::chrono::milliseconds limit = 3s, std::vector<Fields>* before = nullptr);

 private:
  explicit TwsClient(int fd) : fd_(fd) {}
  bool fill(std::chrono::steady_clock::time_point deadline);
  int fd_;
  std::string buffer_;
  bool eof_ = false;
};

// Handshake with `range`, startApi with `client_id`, then reads until
// managedAccounts, nextValidId and the last farm notice (2158) came; the
// frames read are kept in `intro`.
struct Session {
  std::unique_ptr<TwsClient> client;
  int server_version = 0;
  std::vector<std::string> accounts;
  int next_order_id = 0;
  std::vector<Fields> intro;
};
std::optional<Session> open_session(std::uint16_t port, int client_id,
                                    std::string_view range = "v176..178");

// A placeOrder for a plain stock order as the protocol notes list it: 114
// fields, 115 at server version 176. lmt empty for MKT.
struct OrderSpec {
  int order_id = 1;
  std::string symbol = "AAPL";
  std::string action = "BUY";
  std::string quantity = "10";
  std::string type = "MKT";
  std::string limit;
  std::string tif = "DAY";
  std::string account = "DU1234567";
  std::string outside_rth = "0";
};
Fields place_order(const OrderSpec& o, int server_version);

// reqMktData for a stock (20 fields).
Fields req_mkt_data(int req_id, std::string_view symbol, bool snapshot = false);

// A simulator on a background thread, stopped and joined by the destructor.
struct RunningSim {
  explicit RunningSim(TwsSimOptions options);
  std::unique_ptr<TwsSimServer> server;
  std::uint16_t port = 0;
};

// Options with a quiet market (no ticks unless stepped) and quick fills.
TwsSimOptions quiet_options();

// A price with two decimals, as a client writes a limit price.
std::string fmt_price(double price);

// Field `n` (0-based) as an integer / double; throws on a bad field.
long long int_at(const Fields& f, std::size_t n);
double double_at(const Fields& f, std::size_t n);

}  // namespace quilldesk::twssim::test

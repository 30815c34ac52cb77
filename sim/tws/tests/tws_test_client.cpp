/*
 * Drives the simulator over a real socket and hands its answers back as lists of text fields.
 * Bytes take one path: fill() appends what the socket delivers to buffer_, next() cuts one whole
 * frame off its front, and wait_for(), drain() and closed() are loops over next(). Each of these
 * turns its time limit into a fixed deadline first, so many small reads cannot stretch the wait.
 * open_session() must run the handshake before any framed message, and place_order() and
 * req_mkt_data() only build fields for send().
 */
#include "tws_test_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace quilldesk::twssim::test {
namespace {

// Most significant byte first, whatever the host's byte order: 258 becomes 00 00 01 02. The result
// is always four characters, zero bytes included.
std::string be32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF),
          static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
}

// Keeps empty pieces, because an empty field has meaning on the wire: "a||b" split at '|' gives
// three pieces. An empty input gives one empty piece, so the result is never empty and callers may
// read element 0.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto at = s.find(sep, start);
    out.emplace_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

}  // namespace

std::unique_ptr<TwsClient> TwsClient::connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it. From here the client owns
  // fd and closes it in its destructor.
  return std::unique_ptr<TwsClient>(new TwsClient(fd));
}

TwsClient::~TwsClient() { ::close(fd_); }

// send() may accept only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of a SIGPIPE that would end the test process. An error is not
// reported; the caller sees it only through the replies that do not come.
void TwsClient::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TwsClient::send_handshake(std::string_view version_text) {
  // The explicit length 4 keeps the NUL, which would otherwise end the literal. For "v176..178"
  // the length that follows is 9 and does not count the prefix.
  send_raw(std::string("API\0", 4) + be32(static_cast<std::uint32_t>(version_text.size())) +
           std::string(version_text));
}

void TwsClient::send(const Fields& fields) {
  std::string payload;
  // Every field gets its own terminator, the last one too: {"17", "1"} makes a payload of 5 bytes.
  // The length sent before it counts the payload alone.
  for (const std::string& f : fields) payload += f + '\0';
  send_raw(be32(static_cast<std::uint32_t>(payload.size())) + payload);
}

// Does at most one read. False means either that time ran out or that the connection ended, and
// eof_ tells the two apart, which closed() relies on. Less than a whole millisecond left counts as
// no time.
bool TwsClient::fill(std::chrono::steady_clock::time_point deadline) {
  if (eof_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[65536];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    // A receive error is treated like an orderly close. Once set, the flag stays set and the
    // socket is not read again.
    eof_ = true;
    return false;
  }
  buffer_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::optional<Fields> TwsClient::next(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // The buffer is looked at before the socket, so a frame that arrived together with an earlier
    // one is returned without waiting, even after the server has closed.
    if (buffer_.size() >= 4) {
      // Read as unsigned, since a plain char above 0x7F could turn negative and spoil the length.
      const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
      const std::uint32_t len = (std::uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
      if (buffer_.size() >= 4 + len) {
        std::string payload = buffer_.substr(4, len);
        // The frame leaves the buffer before it is checked, so the throw below does not leave it
        // there to be met again.
        buffer_.erase(0, 4 + len);
        if (payload.empty() || payload.back() != '\0')
          throw std::runtime_error("frame does not end with NUL");
        // Without this the last terminator would act as a separator and split() would add an empty
        // field that was never sent.
        payload.pop_back();
        return split(payload, '\0');
      }
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

std::optional<Fields> TwsClient::wait_for(const std::function<bool(const Fields&)>& match,
                                          std::chrono::milliseconds limit,
                                          std::vector<Fields>* skipped) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Passes on only the time still left, so a steady stream of other frames cannot keep the wait
    // alive.
    auto f = next(left);
    if (!f) return std::nullopt;
    if (match(*f)) return f;
    if (skipped) skipped->push_back(*f);
  }
}

std::optional<Fields> TwsClient::wait_for_id(int msg_id, std::chrono::milliseconds limit,
                                             std::vector<Fields>* skipped) {
  const std::string id = std::to_string(msg_id);
  // Compares the first field as text; split() guarantees that there is one.
  return wait_for([&](const Fields& f) { return f[0] == id; }, limit, skipped);
}

std::string TwsClient::drain_bytes(std::chrono::milliseconds window) {
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (fill(deadline)) {
  }
  // Hands over the bytes and leaves buffer_ empty. If they stop in the middle of a frame, a later
  // next() would start inside that frame.
  return std::exchange(buffer_, {});
}

std::vector<Fields> TwsClient::drain(std::chrono::milliseconds window) {
  std::vector<Fields> out;
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return out;
    auto f = next(left);
    if (!f) return out;
    out.push_back(*f);
  }
}

bool TwsClient::closed(std::chrono::milliseconds limit, std::vector<Fields>* before) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!eof_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    auto f = next(left);
    if (f && before) before->push_back(*f);
    // No frame and no end of stream means that the time ran out with the connection still open.
    if (!f && !eof_) return false;
  }
  return true;
}

std::optional<Session> open_session(std::uint16_t port, int client_id, std::string_view range) {
  Session s;
  s.client = TwsClient::connect(port);
  if (!s.client) return std::nullopt;
  s.client->send_handshake(range);
  auto reply = s.client->next();
  if (!reply || reply->size() != 2) return std::nullopt;
  s.server_version = std::stoi((*reply)[0]);
  s.client->send({"71", "2", std::to_string(client_id), ""});
  bool accounts = false, next_id = false, notices = false;
  // The three messages may come in any order, with others between them. Each next() has its own
  // default limit, so the total wait can be longer than one limit.
  while (!accounts || !next_id || !notices) {
    auto f = s.client->next();
    if (!f) return std::nullopt;
    s.intro.push_back(*f);
    if ((*f)[0] == "15") {
      accounts = true;
      for (auto& a : split((*f)[2], ',')) {
        // An account list with a trailing comma, such as "DU1,", splits into "DU1" and an empty
        // piece, which is dropped here.
        if (!a.empty()) s.accounts.push_back(a);
      }
    } else if ((*f)[0] == "4" && (*f)[3] == "2158") {
      notices = true;  // the last of the farm notices
    } else if ((*f)[0] == "9") {
      next_id = true;
      s.next_order_id = std::stoi((*f)[2]);
    }
  }
  return s;
}

// The list below holds 42 fields and the tail adds 72. Positions matter, as fields carry no names:
// one value too many or too few shifts everything after it. The extra field for versions below 177
// therefore has to go in between the two parts.
Fields place_order(const OrderSpec& o, int server_version) {
  Fields f{"3", std::to_string(o.order_id), "0", o.symbol, "STK", "", "0", "", "", "SMART", "",
           "USD", "", "", "",
           // clang-format off
           "", o.action, o.quantity, o.type, o.limit, "", o.tif, "", o.account, "", "0", "", "1", "0", "0", "0",
           "0", "0", o.outside_rth, "0", "", "0", "", "", "", "", ""};
  // clang-format on
  if (server_version < 177) f.push_back("");  // FA profile
  // Fields 43..114 of the notes' list, defaults only.
  const std::string tail =
      // clang-format off
      "||0||-1|0|||0|||0|0||0||||||0|||||0|||||||||||0|||0|0|||0||0|0|0|0|||||||0|||||||||0|0|0||||0||";
  // clang-format on
  auto rest = split(tail, '|');
  // The tail starts with a separator, so its first piece is only the empty text before it and is
  // skipped: 73 pieces, 72 used.
  f.insert(f.end(), rest.begin() + 1, rest.end());
  return f;
}

Fields req_mkt_data(int req_id, std::string_view symbol, bool snapshot) {
  return {"1",
          "11",
          std::to_string(req_id),
          "0",
          std::string(symbol),
          "STK",
          "",
          "0",
          "",
          "",
          "SMART",
          "",
          "USD",
          "",
          "",
          "0",
          "",
          snapshot ? "1" : "0",
          "0",
          ""};
}

RunningSim::RunningSim(TwsSimOptions options)
    : server(std::make_unique<TwsSimServer>(std::move(options))) {
  // listen() comes first because it yields the port that tests connect to. If it fails, the throw
  // still destroys server, which is already constructed.
  auto p = server->listen();
  if (!p) throw std::runtime_error(p.error());
  port = *p;
  server->start_background();
}

TwsSimOptions quiet_options() {
  TwsSimOptions o;
  o.tick_interval_ms = 0;
  o.fill_delay_ms = 20;
  o.pnl_interval_ms = 50;
  return o;
}

std::string fmt_price(double price) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", price);
  return buf;
}

// A number at the start of the field is enough for both helpers: int_at() reads "12.5" as 12. A
// missing field throws from at().
long long int_at(const Fields& f, std::size_t n) { return std::stoll(f.at(n)); }
double double_at(const Fields& f, std::size_t n) { return std::stod(f.at(n)); }

}  // namespace quilldesk::twssim::test

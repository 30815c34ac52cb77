/*
 * Serves the simulated TWS on a loopback port, with one thread driving sockets, timers and state
 * through poll(). Received bytes pass through a connection's cutter to on_handshake() or
 * on_message(), which applies pacing and faults before dispatch(). Answers are queued by send()
 * with a due time and written by flush(). Other threads hand over work through the command queue
 * or the stop flag, then wake the loop through an eventfd. listen() must succeed before the loop
 * starts. Closing only marks a connection dead; the loop erases it later, so handlers can keep
 * their references.
 */
#include "server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "book.hpp"
#include "error_texts.hpp"
#include "field_reader.hpp"
#include "market.hpp"
#include "messages.hpp"
#include "order_entry.hpp"
#include "request_log.hpp"
#include "requests.hpp"
#include "wire.hpp"

namespace quilldesk::twssim {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The cast matters: toupper() is undefined for a negative char, which a non-ASCII byte can be.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& letter : out) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  }
  return out;
}

// A control command's line: its first word and the rest.
struct CommandLine {
  std::string_view word;
  std::string_view arg;
};

// Both parts are views into the line, which must outlive them. Only one space is taken off: "step
// 5" with two spaces leaves " 5", which is_int() refuses.
CommandLine split_command(std::string_view line) {
  const auto sp = line.find(' ');
  return {line.substr(0, sp), sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1)};
}

// The whole text must fit an int: "12" and "-1" pass, while "+12", "12x" and "99999999999" do not.
// This is what lets the commands call std::stoi later without handling its exceptions.
bool is_int(std::string_view text) {
  int value = 0;
  auto [parsed_end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc{} && parsed_end == text.data() + text.size();
}

// The checks of the control commands' arguments, made on the caller's thread
// so that a malformed command is refused before it reaches the loop.
using CommandCheck = std::expected<void, std::string>;

CommandCheck check_drop(std::string_view arg) {
  if (!arg.empty() && !is_int(arg)) {
    return std::unexpected(fmt::format("drop: '{}' is not a client id", arg));
  }
  return {};
}

CommandCheck check_step(std::string_view arg) {
  // Bounded so that one command cannot stall the loop for long.
  if (!arg.empty() &&
      (!is_int(arg) || std::stoi(std::string(arg)) < 1 || std::stoi(std::string(arg)) > 100000)) {
    return std::unexpected(fmt::format("step: '{}' is not a count in 1..100000", arg));
  }
  return {};
}

// Only the verdict is used here; command_fault() parses the text again on the loop thread.
CommandCheck check_fault(std::string_view arg) {
  if (auto rule = parse_fault(arg); !rule) return std::unexpected(rule.error());
  return {};
}

// Without a space the whole argument is the id, so "17" and "17 no margin" both pass. The rest is
// free text.
CommandCheck check_reject(std::string_view arg) {
  if (!is_int(arg.substr(0, arg.find(' ')))) {
    return std::unexpected(fmt::format("reject: '{}' does not start with an order id", arg));
  }
  return {};
}

CommandCheck check_notice(std::string_view arg) {
  if (!is_int(arg)) return std::unexpected(fmt::format("notice: '{}' is not a code", arg));
  return {};
}

CommandCheck check_withdraw(std::string_view arg) {
  // "AAPL bid" gives the side "bid"; "AAPL bid now" gives "bid now" and is refused. The symbol
  // itself is not looked up: one that nobody streams simply has no effect.
  const auto side =
      arg.substr(arg.find(' ') == std::string_view::npos ? arg.size() : arg.find(' ') + 1);
  if (arg.find(' ') == std::string_view::npos || (side != "bid" && side != "ask")) {
    return std::unexpected(fmt::format("withdraw: '{}' is not SYMBOL bid|ask", arg));
  }
  return {};
}

// "YYYYMMDD HH:MM:SS UTC" of the wall clock.
std::string wall_time_text() {
  const std::time_t clock = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&clock, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d %H:%M:%S UTC", &tm);
  return buf;
}

// Today and the next two days (UTC calendar), weekends closed.
std::vector<out::SessionDay> session_days() {
  std::vector<out::SessionDay> days;
  const std::time_t now = std::time(nullptr);
  for (int day_offset = 0; day_offset < 3; ++day_offset) {
    // Adding 86400 seconds gives the next calendar day because the dates are taken in UTC, which
    // has no daylight saving shift.
    const std::time_t clock = now + day_offset * 86400;
    std::tm tm{};
    ::gmtime_r(&clock, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    // tm_wday is 0 on Sunday and 6 on Saturday, so on a Friday the three days come out open,
    // closed, closed.
    days.push_back({buf, tm.tm_wday != 0 && tm.tm_wday != 6});
  }
  return days;
}

// The id an error about this request carries: its order id or request id.
long long id_of_request(int msg_id, const Fields& request_fields) {
  // Field 0 is the message id; the request's own id follows in field 1 or 2, depending on the
  // message. Requests without one, and ids that cannot be read, end as -1.
  std::optional<long long> id;
  switch (msg_id) {
    case in::kPlaceOrder:
      id = int_field(request_fields, 1);
      break;
    case in::kCancelOrder:
    case in::kReqExecutions:
    case in::kReqMktData:
    case in::kCancelMktData:
    case in::kReqContractDetails:
    case in::kReqAccountSummary:
    case in::kCancelAccountSummary:
      id = int_field(request_fields, 2);
      break;
    case in::kReqMatchingSymbols:
    case in::kReqPnL:
    case in::kCancelPnL:
      id = int_field(request_fields, 1);
      break;
    default:
      break;
  }
  return id.value_or(-1);
}

// One streamed line of market data. The quote last sent is kept so that each market step sends
// only what differs from it.
struct MktSub {
  std::string symbol;
  bool delayed = false;
  Quote sent;
};

// An encoded frame and the earliest moment it may be written.
struct Pending {
  Clock::time_point due;
  std::string bytes;
};

// State of one client connection, from handshaken to started to dead. client_id is set together
// with started, so handlers that run after startApi dereference it unchecked. A dead entry stays
// in the map, with its socket closed, until the loop erases it.
struct Conn {
  std::uint64_t id = 0;
  int fd = -1;
  FrameCutter cutter;
  bool handshaken = false;
  bool started = false;  // startApi accepted
  std::optional<int> client_id;
  int market_data_type = 1;
  std::deque<Pending> pending;  // frames not yet due (delay fault) or not yet written
  std::string outbuf;           // bytes due, being written
  // Set to stop reading while the frames already queued still go out.
  bool close_after_flush = false;
  bool dead = false;
  std::deque<Clock::time_point> arrivals;  // for the pacing limit
  // Request id → streamed line. Snapshot requests are answered without an entry here.
  std::map<long long, MktSub> mkt;
  std::map<long long, std::string> pnl;  // reqId → account
  Clock::time_point paced_until{};       // when the last paced frame is due
  // Ids of the account summaries still open, at most two.
  std::set<long long> summaries;
  bool positions = false;
};

}  // namespace

// Everything behind the public class. Members are initialised in declaration order and options
// comes first, so market, book and faults are built from the stored options and not from the
// moved-out parameter; keep it declared first.
struct TwsSimServer::Impl {
  explicit Impl(TwsSimOptions given)
      : options(std::move(given)),
        market(options.seed),
        book(options.accounts),
        faults(options.faults) {}

  // Constant after construction.
  TwsSimOptions options;

  // Shared with other threads.
  std::atomic<bool> stop{false};
  // An eventfd that the loop polls along with the sockets; writing to it ends the wait early.
  int wake_fd = -1;
  // True while run() is in the loop. control() waits for a command to finish only when this is
  // set.
  std::atomic<bool> running{false};
  std::mutex commands_mutex;
  // Each promise is fulfilled once the loop has carried out its command.
  std::vector<std::pair<std::string, std::promise<void>>> commands;  // guarded by commands_mutex

  // Loop thread only.
  int listen_fd = -1;
  std::thread background;
  Market market;
  Book book;
  std::vector<FaultRule> faults;
  RequestLog log;
  // Map nodes stay put, so a reference to one connection survives adding or erasing others.
  std::map<std::uint64_t, Conn> conns;
  std::uint64_t next_conn_id = 1;
  // A multimap, since two timers may be due at the same instant; those then run in the order they
  // were added.
  std::multimap<Clock::time_point, std::function<void()>> timers;
  // Orders whose fill timer is still running. An entry keeps a second timer from being started and
  // keeps market_step() from filling the order before its delay is over.
  std::set<std::pair<int, int>> fills_scheduled;  // (client id, order id)
  // The day's executions, for reqExecutions.
  struct DayExecution {
    // The key and not a pointer: send_executions() looks the order up again, so a report shows the
    // order as it is then.
    std::pair<int, int> order;  // (client id, order id)
    Fill fill;
    std::string time;
  };
  std::vector<DayExecution> executions;
  std::int64_t answer_delay_ms = 0;               // while handling one request
  std::int64_t answer_pace_ms = 0;                // while handling one request
  int answering = -1;                             // message id of the request handled, or -1

  // The rule has no count, so it stands until "clear-faults" empties the list.
  bool silent() const {
    return std::ranges::any_of(
        faults, [](const FaultRule& rule) { return rule.kind == FaultRule::Kind::Silent; });
  }

  void say(const std::string& line) const {
    if (options.verbose) fmt::print(stderr, "twssim: {}\n", line);
  }

  // ---- sending -------------------------------------------------------------

  void send(Conn& connection, const Fields& fields) {
    if (connection.dead) return;
    // Nothing is written here. The frame is queued with its due time, and flush() sends it on a
    // later call.
    auto due = Clock::now() + std::chrono::milliseconds(answer_delay_ms);
    if (answer_pace_ms > 0) {
      // Paced frames follow each other: with 100 ms, three frames sent together are due after 100,
      // 200 and 300 ms. paced_until lives in the connection, so the next paced answer lines up
      // behind this one.
      due = std::max(due, connection.paced_until) + std::chrono::milliseconds(answer_pace_ms);
      connection.paced_until = due;
    }
    std::string frame = encode_frame(fields);
    for (FaultRule& rule : faults) {
      // A rule without a request takes the next frame, whatever caused it. Frames sent by timers
      // or commands go out while answering is -1, so a rule for a named request leaves them alone.
      if (rule.kind == FaultRule::Kind::LieLength && !rule.spent &&
          (rule.request == -1 || rule.request == answering)) {
        rule.spent = true;
        // The prefix claims the largest payload a client accepts; only the
        // frame's own bytes follow.
        frame.replace(0, 4, std::string("\x00\xFF\xFF\xFF", 4));
        say(fmt::format("conn {}: lying length prefix", connection.id));
        // One frame uses up one rule; a second such rule waits for the next matching frame.
        break;
      }
    }
    connection.pending.push_back({due, std::move(frame)});
  }

  // Every started connection that sees the orders of client_id: its own
  // connections and those of the master client id 0.
  template <typename F>
  void for_order_watchers(int client_id, F&& request_fields) {
    for (auto& [id, connection] : conns) {
      // Both cases sit in one condition so that client 0 receives news of its own orders once, not
      // twice.
      if (connection.started && !connection.dead && connection.client_id &&
          (*connection.client_id == client_id || *connection.client_id == 0)) {
        request_fields(connection);
      }
    }
  }

  // Closes the socket at once, dropping whatever was not yet written. The entry stays in the map,
  // so this may be called while conns is being iterated. The dead check keeps a second call from
  // closing a descriptor number that the system may have given out again.
  void close_now(Conn& connection, std::string_view why) {
    if (connection.dead) return;
    say(fmt::format("conn {} closed: {}", connection.id, why));
    connection.dead = true;
    ::close(connection.fd);
    connection.fd = -1;
  }

  // Lets the client read the last answer, usually an error, before the connection goes.
  // on_readable() takes no further message and flush() does the closing.
  void close_after(Conn& connection, std::string_view why) {
    say(fmt::format("conn {} closing: {}", connection.id, why));
    connection.close_after_flush = true;
  }

  void flush(Conn& connection) {
    const auto now = Clock::now();
    // Only the front is tested. A frame due earlier but queued later waits behind it, so the order
    // of the frames never changes.
    while (!silent() && !connection.pending.empty() && connection.pending.front().due <= now) {
      connection.outbuf += connection.pending.front().bytes;
      connection.pending.pop_front();
    }
    while (!connection.outbuf.empty() && !connection.dead) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
      // end the process.
      const ssize_t n =
          ::send(connection.fd, connection.outbuf.data(), connection.outbuf.size(), MSG_NOSIGNAL);
      if (n > 0) {
        // The kernel may take only part of the buffer; the rest stays for the next round.
        connection.outbuf.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The socket buffer is full. The loop sees the non-empty outbuf and asks poll() for
        // POLLOUT.
        return;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        close_now(connection, "write failed");
        return;
      }
    }
    // Delayed frames count too: the connection stays open until pending has drained as well.
    if (connection.close_after_flush && connection.outbuf.empty() && connection.pending.empty()) {
      close_now(connection, "done");
    }
  }

  // ---- timers --------------------------------------------------------------

  void at(Clock::time_point when, std::function<void()> fn) { timers.emplace(when, std::move(fn)); }

  // Each tick sets up the next one after its own work, so a late step moves the following ones
  // back and does not cause a burst to catch up.
  void schedule_tick() {
    if (options.tick_interval_ms <= 0) return;
    at(Clock::now() + std::chrono::milliseconds(options.tick_interval_ms), [this] {
      market_step();
      schedule_tick();
    });
  }

  // The timer keeps ids and not references, because the connection or the request may be gone when
  // it fires. In that case it returns without setting a new timer, which is how a cancelled
  // request or a closed connection ends the chain.
  void schedule_pnl(std::uint64_t conn_id, long long req_id) {
    at(Clock::now() + std::chrono::milliseconds(options.pnl_interval_ms), [this, conn_id, req_id] {
      auto it = conns.find(conn_id);
      if (it == conns.end() || it->second.dead) return;
      auto sub = it->second.pnl.find(req_id);
      if (sub == it->second.pnl.end()) return;
      send(it->second, out::pnl(static_cast<int>(req_id), book.pnl(sub->second, market)));
      schedule_pnl(conn_id, req_id);
    });
  }

  // ---- market --------------------------------------------------------------

  static int tick_type(int live, bool delayed) {
    // The delayed numbers do not follow the live ones by a fixed offset: 1 becomes 66, 2 becomes
    // 67 and 4 becomes 68, while the sizes 0, 3 and 5 become 69, 70 and 71.
    if (!delayed) return live;
    switch (live) {
      case 0:
        return 69;
      case 1:
        return 66;
      case 2:
        return 67;
      case 3:
        return 70;
      case 4:
        return 68;
      case 5:
        return 71;
      case 6:
        return 72;
      case 7:
        return 73;
      case 8:
        return 74;
      case 9:
        return 75;
      default:
        return live;
    }
  }

  // Sends the full quote as ten ticks and remembers it in sub.sent, the base for
  // send_changed_ticks(). A caller that works on a local copy has to store it after this call, or
  // the next step compares against an empty quote.
  void send_all_ticks(Conn& connection, long long req_id, MktSub& sub) {
    const Quote& quote = market.quote(sub.symbol);
    const int id = static_cast<int>(req_id);
    auto tick_of = [&](int live) { return tick_type(live, sub.delayed); };
    send(connection, out::tick_price(id, tick_of(1), quote.bid, quote.bid_size));
    send(connection, out::tick_size(id, tick_of(0), quote.bid_size));
    send(connection, out::tick_price(id, tick_of(2), quote.ask, quote.ask_size));
    send(connection, out::tick_size(id, tick_of(3), quote.ask_size));
    send(connection, out::tick_price(id, tick_of(4), quote.last, quote.last_size));
    send(connection, out::tick_size(id, tick_of(5), quote.last_size));
    send(connection, out::tick_price(id, tick_of(6), quote.high, 0));
    send(connection, out::tick_price(id, tick_of(7), quote.low, 0));
    send(connection, out::tick_size(id, tick_of(8), quote.volume));
    send(connection, out::tick_price(id, tick_of(9), quote.close, 0));
    sub.sent = quote;
  }

  void send_changed_ticks(Conn& connection, long long req_id, MktSub& sub) {
    const Quote& quote = market.quote(sub.symbol);
    const Quote& sent = sub.sent;
    const int id = static_cast<int>(req_id);
    auto tick_of = [&](int live) { return tick_type(live, sub.delayed); };
    // Price and size travel in one tick, so a change of size alone, say from 300 to 400 at the
    // same bid, sends the price again as well.
    if (quote.bid != sent.bid || quote.bid_size != sent.bid_size) {
      send(connection, out::tick_price(id, tick_of(1), quote.bid, quote.bid_size));
    }
    if (quote.ask != sent.ask || quote.ask_size != sent.ask_size) {
      send(connection, out::tick_price(id, tick_of(2), quote.ask, quote.ask_size));
    }
    if (quote.last != sent.last || quote.last_size != sent.last_size) {
      send(connection, out::tick_price(id, tick_of(4), quote.last, quote.last_size));
    }
    if (quote.high != sent.high) send(connection, out::tick_price(id, tick_of(6), quote.high, 0));
    if (quote.low != sent.low) send(connection, out::tick_price(id, tick_of(7), quote.low, 0));
    if (quote.volume != sent.volume) send(connection, out::tick_size(id, tick_of(8), quote.volume));
    sub.sent = quote;
  }

  // The new quotes are queued before any fill, so a client sees the price that reached its order
  // before it sees the execution.
  void market_step() {
    market.step();
    for (auto& [id, connection] : conns) {
      if (connection.dead) continue;
      for (auto& [req_id, sub] : connection.mkt) send_changed_ticks(connection, req_id, sub);
    }
    // A resting order trades at the step that reaches it; one still inside
    // its fill delay waits for it.
    for (Order& order : book.orders()) {
      if (!fills_scheduled.contains({order.client_id, order.order_id})) fill_if_marketable(order);
    }
  }

  // ---- orders --------------------------------------------------------------

  void publish_order(const Order& order) {
    // Dereferenced without a check below: on_place_order() stores only symbols taken from an
    // instrument the market returned.
    const Instrument* ins = market.find(order.symbol);
    for_order_watchers(order.client_id, [&](Conn& connection) {
      send(connection, out::open_order(order, *ins, options.server_version));
      send(connection, out::order_status(order));
    });
  }

  // A newly placed (or modified) marketable order fills after the fill delay,
  // at the quote of that moment.
  void schedule_fill(const Order& order) {
    const auto key = std::make_pair(order.client_id, order.order_id);
    // A modification during the wait keeps the first timer. With a delay of 100 ms, an order
    // placed at 0 and changed at 60 is tried at 100, under its new terms.
    if (!fills_scheduled.insert(key).second) return;
    at(Clock::now() + std::chrono::milliseconds(options.fill_delay_ms), [this, key] {
      // Taken out before the attempt: if the order cannot trade now, market_step() has to find it
      // free to try again, and a later modification must be able to start a new timer.
      fills_scheduled.erase(key);
      if (Order* order = book.find_order(key.first, key.second)) fill_if_marketable(*order);
    });
  }

  // Fills the whole order at the current touch when it can trade; otherwise
  // it keeps working (the market may have moved away since it was placed).
  void fill_if_marketable(Order& order) {
    // The order may have been cancelled or rejected while its timer ran.
    if (!order.working()) return;
    const Quote& quote = market.quote(order.symbol);
    if (!Book::marketable(order, quote)) return;
    const Fill fill = book.fill(order, quote);
    const Instrument* ins = market.find(order.symbol);
    const std::string when = wall_time_text();
    executions.push_back({{order.client_id, order.order_id}, fill, when});
    // Watchers get the execution first, then the new status, the order and the commission report.
    // Clients may come to rely on this sequence.
    for_order_watchers(order.client_id, [&](Conn& connection) {
      send(connection, out::exec_details(order, *ins, fill, when, options.server_version));
      send(connection, out::order_status(order));
      send(connection, out::open_order(order, *ins, options.server_version));
      send(connection, out::commission_report(fill));
    });
    // Position updates go to every connection that asked for positions, whichever client placed
    // the order.
    if (const Position* position = book.position(order.account, order.con_id)) {
      for (auto& [id, connection] : conns) {
        if (connection.started && !connection.dead && connection.positions) {
          send(connection, out::position(*position, *ins));
        }
      }
    }
  }

  // ---- requests ------------------------------------------------------------

  void err(Conn& connection, long long id, int code, std::string_view extra = {}) {
    // Notices and errors share this path. They pass through send(), so delay, pacing and length
    // faults apply to them like to any other frame.
    send(connection,
         out::error(static_cast<int>(id), code, error_text(code, id) + std::string(extra)));
  }

  void on_start_api(Conn& connection, const Fields& request_fields) {
    auto client_id = int_field(request_fields, 2);
    // The range is checked while the value is still wide; a cast first would let a huge number
    // wrap to a valid id.
    if (!client_id || *client_id < INT32_MIN || *client_id > INT32_MAX) {
      err(connection, -1, 321, "invalid client id");
      close_after(connection, "bad startApi");
      return;
    }
    for (auto& [id, other] : conns) {
      // Dead connections still in the map are skipped, so a client that dropped and reconnected at
      // once can have its id back.
      if (&other != &connection && other.started && !other.dead &&
          other.client_id == static_cast<int>(*client_id)) {
        err(connection, -1, 326);
        close_after(connection, "client id in use");
        return;
      }
    }
    // These two are set together; dispatch() and the handlers behind it count on client_id from
    // here on.
    connection.client_id = static_cast<int>(*client_id);
    connection.started = true;
    say(fmt::format("conn {} is client {}", connection.id, *connection.client_id));
    send(connection, out::managed_accounts(book.accounts()));
    send(connection, out::next_valid_id(next_order_id(*connection.client_id)));
    for (int code : {2104, 2106, 2158}) err(connection, -1, code);
  }

  // With first_order_id 100 and a highest id of 7 the answer is 100; once order 100 is placed it
  // is 101. The result lies above the highest used id, as read_place_order() demands of a new
  // order.
  int next_order_id(int client_id) const {
    return std::max(options.first_order_id, book.highest_order_id(client_id) + 1);
  }

  void on_place_order(Conn& connection, const Fields& request_fields) {
    auto ticket = read_place_order(request_fields, options.server_version, *connection.client_id,
                                   book, market);
    if (!ticket) {
      err(connection, ticket.error().order_id, ticket.error().code, ticket.error().detail);
      return;
    }
    const Instrument* ins = ticket->instrument;
    Order* order =
        ticket->modifies ? book.find_order(*connection.client_id, ticket->order_id) : nullptr;
    // A modification keeps its order, with its permanent id and filled quantity. Only a new order
    // gets an entry, and the pointer is taken to the stored copy, not to the local one, so that
    // the assignments below reach the book.
    if (!order) {
      Order fresh;
      fresh.client_id = *connection.client_id;
      fresh.order_id = ticket->order_id;
      fresh.perm_id = book.next_perm_id();
      book.orders().push_back(fresh);
      order = &book.orders().back();
    }
    order->account = ticket->account;
    order->symbol = ins->symbol;
    order->con_id = ins->con_id;
    order->action = ticket->action;
    order->quantity = ticket->quantity;
    order->order_type = ticket->order_type;
    order->limit_price = ticket->limit_price;
    order->tif = ticket->tif;
    order->outside_rth = ticket->outside_rth;
    order->status = "Submitted";
    if (order->quantity <= order->filled) {
      order->quantity = order->filled;  // cannot shrink below what traded
    }
    // Published before any fill or cancel, so watchers see the order as Submitted first.
    publish_order(*order);
    if (Book::marketable(*order, market.quote(order->symbol))) {
      schedule_fill(*order);
    } else if (order->tif == "IOC") {
      // An immediate-or-cancel order that cannot trade now must not rest in the book. Watchers get
      // the Submitted state above and then this one.
      order->status = "Cancelled";
      for_order_watchers(order->client_id, [&](Conn& watcher) {
        send(watcher, out::order_status(*order));
        send(watcher, out::open_order(*order, *ins, options.server_version));
      });
    }
  }

  void on_cancel_order(Conn& connection, const Fields& request_fields) {
    const long long id = int_field(request_fields, 2).value_or(-1);
    // The range check comes before the cast, so an id beyond int cannot wrap and cancel some other
    // order.
    Order* order = id > 0 && id <= INT32_MAX
                       ? book.find_order(*connection.client_id, static_cast<int>(id))
                       : nullptr;
    if (!order) {
      err(connection, id, 10147);
      return;
    }
    // The state is added to the text: cancelling the same order twice gives ", state: Cancelled."
    // the second time.
    if (!order->working()) {
      err(connection, id, 10148, fmt::format(", state: {}.", order->status));
      return;
    }
    // A fill timer may still be running for this order. It is left alone, since
    // fill_if_marketable() ignores an order that no longer works.
    order->status = "Cancelled";
    const Instrument* ins = market.find(order->symbol);
    for_order_watchers(order->client_id, [&](Conn& watcher) {
      send(watcher, out::order_status(*order));
      send(watcher, out::open_order(*order, *ins, options.server_version));
      err(watcher, id, 202);
    });
  }

  // Without only_client the working orders of all clients are listed. The end message goes out
  // even when the list is empty, as clients wait for it.
  void send_open_orders(Conn& connection, std::optional<int> only_client) {
    for (const Order& order : book.orders()) {
      if (!order.working() || (only_client && order.client_id != *only_client)) continue;
      const Instrument* ins = market.find(order.symbol);
      send(connection, out::open_order(order, *ins, options.server_version));
      send(connection, out::order_status(order));
    }
    send(connection, out::open_order_end());
  }

  // Every execution of the day with its commission report, then the end.
  void send_executions(Conn& connection, const Fields& request_fields) {
    // The id is repeated in each report and in the end message. The filter fields of the request
    // are not read, so the answer does not depend on them.
    const long long req_id = int_field(request_fields, 2).value_or(-1);
    for (const DayExecution& day : executions) {
      const Order* order = book.find_order(day.order.first, day.order.second);
      if (!order) continue;
      send(connection, out::exec_details(*order, *market.find(order->symbol), day.fill, day.time,
                                         options.server_version, static_cast<int>(req_id)));
      send(connection, out::commission_report(day.fill));
    }
    send(connection, out::exec_details_end(static_cast<int>(req_id)));
  }

  // The day's orders in a final state (filled, cancelled), of every client.
  void send_completed_orders(Conn& connection) {
    for (const Order& order : book.orders()) {
      if (order.working()) continue;
      send(connection,
           out::completed_order(order, *market.find(order.symbol), options.server_version));
    }
    send(connection, out::completed_orders_end());
  }

  void on_req_positions(Conn& connection) {
    for (const Position& position : book.positions()) {
      send(connection, out::position(position, *market.find(position.con_id)));
    }
    send(connection, out::position_end());
    // Set after the list is complete; from now on fill_if_marketable() sends each changed position
    // here, until cancelPositions.
    connection.positions = true;
  }

  void on_req_account_summary(Conn& connection, const Fields& request_fields) {
    const long long id = int_field(request_fields, 2).value_or(-1);
    // Tested before the limit, so a repeated id is called a duplicate even when two summaries are
    // open.
    if (connection.summaries.contains(id)) {
      err(connection, id, 322, "Duplicate ticker id");
      return;
    }
    if (connection.summaries.size() >= 2) {
      err(connection, id, 322, "Maximum number of account summary requests exceeded");
      return;
    }
    // The id stays taken after the end message, and its slot is free again only after
    // cancelAccountSummary. The rows are sent once and not refreshed.
    connection.summaries.insert(id);
    for (const SummaryRow& row : book.summary(text_field(request_fields, 4), market)) {
      send(connection, out::account_summary(static_cast<int>(id), row));
    }
    send(connection, out::account_summary_end(static_cast<int>(id)));
  }

  void on_req_pnl(Conn& connection, const Fields& request_fields) {
    const long long id = int_field(request_fields, 1).value_or(-1);
    const std::string& account = text_field(request_fields, 2);
    if (!book.has_account(account)) {
      err(connection, id, 321, fmt::format("Invalid account code {}", account));
      return;
    }
    if (connection.pnl.contains(id)) {
      err(connection, id, 322, "Duplicate ticker id");
      return;
    }
    // Stored before the timer is set up, because schedule_pnl() goes on only while it finds this
    // entry. The first value goes out at once, the next after pnl_interval_ms.
    connection.pnl[id] = account;
    send(connection, out::pnl(static_cast<int>(id), book.pnl(account, market)));
    schedule_pnl(connection.id, id);
  }

  void on_matching_symbols(Conn& connection, const Fields& request_fields) {
    const long long id = int_field(request_fields, 1).value_or(-1);
    const std::string pattern = upper(text_field(request_fields, 2));
    std::vector<const Instrument*> matches;
    // An empty pattern would be a prefix of every symbol; it gets an empty list instead.
    if (!pattern.empty()) {
      for (const Instrument& ins : market.instruments()) {
        if (matches.size() == 16) break;
        // The symbol must start with the pattern, the long name may hold it anywhere. The pattern
        // is upper case and names are compared as stored, so letters in lower case there never
        // match.
        if (ins.symbol.starts_with(pattern) || ins.long_name.find(pattern) != std::string::npos) {
          matches.push_back(&ins);
        }
      }
    }
    send(connection, out::symbol_samples(static_cast<int>(id), matches));
  }

  // Finds the instrument of a contract whose fields start at con_id_at: the conId, then the
  // symbol, then the security type. Null means the request cannot be served, and the callers
  // answer with 200.
  const Instrument* contract_of(const Fields& request_fields, std::size_t con_id_at) {
    const std::string& sec_type = text_field(request_fields, con_id_at + 2);
    if (!sec_type.empty() && sec_type != "STK") return nullptr;
    // A conId other than 0 decides, and a symbol given with it must match exactly. Without one the
    // symbol is enough and may be in lower case: "aapl" finds AAPL.
    if (auto con_id = int_field(request_fields, con_id_at); con_id && *con_id != 0) {
      const Instrument* ins = market.find(*con_id);
      const std::string& symbol = text_field(request_fields, con_id_at + 1);
      return ins && (symbol.empty() || symbol == ins->symbol) ? ins : nullptr;
    }
    return market.find(upper(text_field(request_fields, con_id_at + 1)));
  }

  void on_contract_details(Conn& connection, const Fields& request_fields) {
    const long long id = int_field(request_fields, 2).value_or(-1);
    const Instrument* ins = contract_of(request_fields, 3);
    if (!ins) {
      err(connection, id, 200);  // and no end message, as TWS does
      return;
    }
    send(connection, out::contract_data(static_cast<int>(id), *ins, session_days()));
    send(connection, out::contract_data_end(static_cast<int>(id)));
  }

  void on_req_mkt_data(Conn& connection, const Fields& request_fields) {
    const long long id = int_field(request_fields, 2).value_or(-1);
    if (connection.mkt.contains(id)) {
      err(connection, id, 322, "Duplicate ticker id");
      return;
    }
    const Instrument* ins = contract_of(request_fields, 3);
    if (!ins) {
      err(connection, id, 200);
      return;
    }
    std::size_t at = 15;  // delta-neutral flag
    // A flag of "1" brings three more fields with it and shifts the rest: the snapshot flag is
    // field 17 without them and field 20 with them.
    if (text_field(request_fields, at) == "1") at += 3;
    const bool snapshot = text_field(request_fields, at + 2) == "1";
    MktSub sub{.symbol = ins->symbol, .delayed = false, .sent = {}};
    int type = 1;
    if (options.delayed_only) {
      // With delayed data only, types 1 and 2 are refused; the client has to ask for type 3 or 4
      // first through reqMarketDataType.
      if (connection.market_data_type < 3) {
        err(connection, id, 354);
        return;
      }
      sub.delayed = true;
      type = connection.market_data_type;
    }
    // TWS does not promise the order: delayed ticks can come before the
    // market-data type says the line is delayed.
    const bool ticks_first = sub.delayed && options.delayed_ticks_first;
    if (ticks_first) send_all_ticks(connection, id, sub);
    send(connection, out::market_data_type(static_cast<int>(id), type));
    send(connection, out::tick_req_params(static_cast<int>(id)));
    if (sub.delayed) err(connection, id, 10167);
    if (!ticks_first) send_all_ticks(connection, id, sub);
    // A snapshot ends here without being stored, so no changes follow and its id can be used
    // again.
    if (snapshot) {
      send(connection, out::tick_snapshot_end(static_cast<int>(id)));
      return;
    }
    // Stored last, so that the copy holds the quote send_all_ticks() has just recorded.
    connection.mkt[id] = sub;
  }

  void on_message(Conn& connection, const Fields& request_fields) {
    auto msg = int_field(request_fields, 0);
    const int msg_id = msg ? static_cast<int>(*msg) : -1;
    // Logged before pacing and faults are looked at, so the log also shows requests that get no
    // normal answer. An unreadable message id is logged as -1 and then ignored.
    log.write(connection.id, connection.client_id, msg_id, request_fields);
    if (!msg) return;

    if (options.pacing_limit > 0) {
      const auto now = Clock::now();
      connection.arrivals.push_back(now);
      // A sliding window of one second: the times are in order, so dropping from the front is
      // enough. With a limit of 50, the 51st message inside a second gets error 100 and the
      // connection is closed.
      while (!connection.arrivals.empty() && now - connection.arrivals.front() >= 1s) {
        connection.arrivals.pop_front();
      }
      if (connection.arrivals.size() > static_cast<std::size_t>(options.pacing_limit)) {
        send(connection,
             out::error(
                 -1, 100,
                 fmt::format("Max rate of messages per second has been exceeded:max={} rec={} (1)",
                             options.pacing_limit, connection.arrivals.size())));
        close_after(connection, "pacing");
        return;
      }
    }

    // Each request starts from zero and the largest matching value wins: with delay:100 and
    // delay:300:placeOrder, a placeOrder is held for 300 ms and other requests for 100.
    answer_delay_ms = 0;
    answer_pace_ms = 0;
    answering = msg_id;
    for (FaultRule& rule : faults) {
      if (rule.kind == FaultRule::Kind::Pace && (rule.request == -1 || rule.request == msg_id)) {
        answer_pace_ms = std::max(answer_pace_ms, rule.delay_ms);
      }
      // The counter sits last in the condition, so it moves only for matching requests. With
      // drop-after:placeOrder:2 the first order is handled and the second closes the connection
      // before anything is stored.
      if (rule.kind == FaultRule::Kind::DropAfter && !rule.spent && rule.request == msg_id &&
          ++rule.seen == rule.nth) {
        rule.spent = true;
        close_now(connection, fmt::format("fault drop-after {}", request_name(msg_id)));
        return;
      }
      if (rule.kind == FaultRule::Kind::Delay && (rule.request == -1 || rule.request == msg_id)) {
        answer_delay_ms = std::max(answer_delay_ms, rule.delay_ms);
      }
    }
    // A second pass, so that the delay is known before the error is sent, whatever the order of
    // the rules.
    for (FaultRule& rule : faults) {
      if (rule.kind == FaultRule::Kind::Error && rule.request == msg_id && rule.count != 0) {
        // A count of 2 goes to 1 and then 0, after which the rule no longer matches; -1 is left as
        // it is and never runs out. The normal handler is skipped, so a refused order is not
        // stored.
        if (rule.count > 0) --rule.count;
        err(connection, id_of_request(msg_id, request_fields), rule.code);
        // The session was never started, so the connection would be of no use to the client.
        if (msg_id == in::kStartApi) close_after(connection, "fault error on startApi");
        answer_delay_ms = 0;
        return;
      }
    }

    if (msg_id == in::kStartApi) {
      // A second startApi on a started connection is ignored.
      if (!connection.started) on_start_api(connection, request_fields);
    } else if (!connection.started) {
      // TWS reads nothing but startApi before the session is set up.
    } else {
      dispatch(connection, msg_id, request_fields);
    }
    // Ticks and other frames sent by timers also go through send() and must not inherit the delay
    // of this request.
    answer_delay_ms = 0;
    answer_pace_ms = 0;
  }

  // Reached only after startApi, so client_id is set for every handler.
  void dispatch(Conn& connection, int msg_id, const Fields& request_fields) {
    switch (msg_id) {
      case in::kReqMktData:
        on_req_mkt_data(connection, request_fields);
        break;
      case in::kCancelMktData: {
        const long long id = int_field(request_fields, 2).value_or(-1);
        // erase() returns how many entries it removed; 0 means that the id was not streaming.
        if (connection.mkt.erase(id) == 0) err(connection, id, 300);
        break;
      }
      case in::kPlaceOrder:
        on_place_order(connection, request_fields);
        break;
      case in::kCancelOrder:
        on_cancel_order(connection, request_fields);
        break;
      case in::kReqOpenOrders:
        // This request lists the orders of the asking client; the next one passes no client and
        // lists everyone's.
        send_open_orders(connection, connection.client_id);
        break;
      case in::kReqAllOpenOrders:
        send_open_orders(connection, std::nullopt);
        break;
      case in::kReqExecutions:
        send_executions(connection, request_fields);
        break;
      case in::kReqCompletedOrders:
        send_completed_orders(connection);
        break;
      case in::kReqIds:
        send(connection, out::next_valid_id(next_order_id(*connection.client_id)));
        break;
      case in::kReqContractDetails:
        on_contract_details(connection, request_fields);
        break;
      case in::kReqManagedAccts:
        send(connection, out::managed_accounts(book.accounts()));
        break;
      case in::kReqMarketDataType: {
        const long long type = int_field(request_fields, 2).value_or(0);
        // Other values leave the setting as it was. Lines already streaming keep theirs; the new
        // type counts from the next reqMktData.
        if (type >= 1 && type <= 4) connection.market_data_type = static_cast<int>(type);
        break;
      }
      case in::kReqPositions:
        on_req_positions(connection);
        break;
      case in::kCancelPositions:
        connection.positions = false;
        break;
      case in::kReqAccountSummary:
        on_req_account_summary(connection, request_fields);
        break;
      case in::kCancelAccountSummary:
        connection.summaries.erase(int_field(request_fields, 2).value_or(-1));
        break;
      case in::kReqMatchingSymbols:
        on_matching_symbols(connection, request_fields);
        break;
      case in::kReqPnL:
        on_req_pnl(connection, request_fields);
        break;
      case in::kCancelPnL:
        // The running timer is not touched: it finds no entry when it next fires and stops by
        // itself.
        connection.pnl.erase(int_field(request_fields, 1).value_or(-1));
        break;
      default:
        break;  // not simulated: ignored
    }
  }

  void on_handshake(Conn& connection, const std::string& text) {
    log.write(connection.id, std::nullopt, kHandshakeId, Fields{text});
    connection.handshaken = true;
    for (FaultRule& rule : faults) {
      // Checked before the version text is parsed, so a refused client gets no reply whatever it
      // sent. With refuse:2 the next two handshakes end here and the third goes on.
      if (rule.kind == FaultRule::Kind::Refuse && rule.count > 0) {
        --rule.count;
        close_now(connection, "fault refuse");
        return;
      }
      if (rule.kind == FaultRule::Kind::DropAfter && !rule.spent && rule.request == kHandshakeId &&
          ++rule.seen == rule.nth) {
        rule.spent = true;
        close_now(connection, "fault drop-after handshake");
        return;
      }
    }
    auto range = parse_version_text(text);
    if (!range) {
      close_now(connection, range.error());
      return;
    }
    // The server speaks exactly one version. With 178, a client range of 176..178 passes and
    // 100..177 does not.
    if (range->min > options.server_version || range->max < options.server_version) {
      // No common version: TWS closes without a reply.
      close_now(connection, fmt::format("client range v{}..{} excludes {}", range->min, range->max,
                                        options.server_version));
      return;
    }
    // on_message() does not see the handshake, so its delay is worked out here and cleared again
    // after the reply.
    answer_delay_ms = 0;
    for (const FaultRule& rule : faults) {
      if (rule.kind == FaultRule::Kind::Delay &&
          (rule.request == -1 || rule.request == kHandshakeId)) {
        answer_delay_ms = std::max(answer_delay_ms, rule.delay_ms);
      }
    }
    send(connection, out::handshake_reply(options.server_version, wall_time_text()));
    answer_delay_ms = 0;
  }

  void on_readable(Conn& connection) {
    char buf[16384];
    // One read per round is enough: poll() reports the socket again while bytes remain, and the
    // other connections get their turn.
    const ssize_t n = ::recv(connection.fd, buf, sizeof buf, 0);
    if (n == 0) {
      close_now(connection, "peer closed");
      return;
    }
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        close_now(connection, "read failed");
      }
      return;
    }
    connection.cutter.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    // One read may hold part of a message or several, so messages are cut until none is complete.
    // The flags are tested each time because the handler just called may have closed the
    // connection.
    while (!connection.dead && !connection.close_after_flush) {
      if (!connection.handshaken) {
        auto hs = connection.cutter.take_handshake();
        if (!hs) {
          close_now(connection, hs.error());
          return;
        }
        if (!*hs) return;
        on_handshake(connection, **hs);
        // Bytes that came right behind the handshake are handled as frames in the same pass.
        continue;
      }
      auto frame = connection.cutter.take_frame();
      if (!frame) {
        close_now(connection, frame.error());
        return;
      }
      if (!*frame) return;
      on_message(connection, **frame);
      // From here on frames are no longer answers to this request, which matters to length faults
      // tied to a request.
      answering = -1;
    }
  }

  // ---- control -------------------------------------------------------------

  // The control commands, one {name, check, run} each: the check refuses a
  // malformed argument in control(), on the caller's thread; run carries the
  // command out on the loop. A command without a check takes no argument.
  struct ControlCommand {
    std::string_view name;
    CommandCheck (*check)(std::string_view arg);
    void (Impl::*run)(std::string_view arg);
  };

  static const ControlCommand* find_command(std::string_view name) {
    // Static, so the pointer handed out stays valid after the function returns.
    static constexpr ControlCommand kCommands[] = {
        {"drop", check_drop, &Impl::command_drop},
        {"fault", check_fault, &Impl::command_fault},
        {"clear-faults", nullptr, &Impl::command_clear_faults},
        {"step", check_step, &Impl::command_step},
        {"reject", check_reject, &Impl::command_reject},
        {"notice", check_notice, &Impl::command_notice},
        {"withdraw", check_withdraw, &Impl::command_withdraw},
    };
    for (const ControlCommand& command : kCommands) {
      if (command.name == name) return &command;
    }
    return nullptr;
  }

  // The argument has passed its check in control(), so the commands below convert it without
  // testing it again.
  void run_command(const std::string& line) {
    const auto [word, arg] = split_command(line);
    if (const ControlCommand* command = find_command(word)) (this->*command->run)(arg);
  }

  void command_drop(std::string_view arg) {
    std::optional<int> only;
    if (!arg.empty()) only = std::stoi(std::string(arg));
    for (auto& [id, connection] : conns) {
      // Without an argument every connection is closed, even before its handshake. With one, a
      // connection that has no client id yet compares unequal and stays.
      if (!only || connection.client_id == *only) close_now(connection, "drop command");
    }
  }

  void command_fault(std::string_view arg) {
    // Added at the end: when two error rules match the same request, the older one answers.
    if (auto rule = parse_fault(arg)) faults.push_back(*rule);
  }

  // Also ends a silent fault. The loop flushes right after each command, so held frames that are
  // due go out then.
  void command_clear_faults(std::string_view) { faults.clear(); }

  void command_step(std::string_view arg) {
    const int steps = arg.empty() ? 1 : std::stoi(std::string(arg));
    // All steps run in one go, and clients receive the changes of each, not just the last quote.
    // The tick timer is not reset.
    for (int i = 0; i < steps; ++i) market_step();
  }

  void command_reject(std::string_view arg) {
    // "17 no margin" gives id 17 and the reason "no margin"; a bare "17" gives an empty reason.
    const auto sp = arg.find(' ');
    reject_order(std::stoi(std::string(arg.substr(0, sp))),
                 sp == std::string_view::npos ? std::string_view{} : arg.substr(sp + 1));
  }

  void command_notice(std::string_view arg) {
    const int code = std::stoi(std::string(arg));
    for (auto& [id, connection] : conns) {
      if (connection.started && !connection.dead) err(connection, -1, code);
    }
  }

  void command_withdraw(std::string_view arg) {
    const auto sp = arg.find(' ');
    // The symbol may be typed in lower case. The check allowed only two sides, so anything but
    // "bid" means the ask.
    withdraw_side(upper(arg.substr(0, sp)), arg.substr(sp + 1) == "bid");
  }

  // TWS turning down a working order after it accepted it: 201 with the
  // order id, then the order Inactive.
  void reject_order(int order_id, std::string_view reason) {
    for (Order& order : book.orders()) {
      // Order ids are counted per client, so several clients may have a working order with this
      // number; the loop goes on and turns down each of them.
      if (order.order_id != order_id || !order.working()) continue;
      order.status = "Inactive";
      const Instrument* ins = market.find(order.symbol);
      for_order_watchers(order.client_id, [&](Conn& watcher) {
        err(watcher, order_id, 201, std::string(reason));
        send(watcher, out::order_status(order));
        send(watcher, out::open_order(order, *ins, options.server_version));
      });
    }
  }

  // The bid or the ask of a symbol withdrawn (-1, size 0) on every line
  // that streams it, until the market's next change of that side.
  void withdraw_side(const std::string& symbol, bool bid) {
    for (auto& [id, connection] : conns) {
      if (connection.dead) continue;
      for (auto& [req_id, sub] : connection.mkt) {
        if (sub.symbol != symbol) continue;
        const int live = bid ? 1 : 2;
        // The same -1 is then put into sub.sent, so the next step sees a difference from a
        // positive quote and sends that side again.
        send(connection,
             out::tick_price(static_cast<int>(req_id), tick_type(live, sub.delayed), -1, 0));
        (bid ? sub.sent.bid : sub.sent.ask) = -1;
      }
    }
  }

  // ---- loop ----------------------------------------------------------------

  void accept_all() {
    // One wake-up may stand for several waiting connections. The listening socket does not block,
    // so accept4() fails once the queue is empty and ends the loop.
    while (true) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      // Small frames should leave at once and not wait to be joined with later ones.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Conn connection;
      connection.id = next_conn_id++;
      connection.fd = fd;
      say(fmt::format("conn {} accepted", connection.id));
      conns.emplace(connection.id, std::move(connection));
    }
  }

  // One round runs the queued commands and the due timers, writes, removes dead connections, and
  // then waits for and reads the sockets. A timeout is enough to start the next round.
  void loop() {
    schedule_tick();
    while (!stop.load()) {
      // Commands from other threads.
      std::vector<std::pair<std::string, std::promise<void>>> todo;
      {
        std::lock_guard lock(commands_mutex);
        // Swapped out so that the lock is held only briefly and commands run without it; other
        // threads can queue more meanwhile.
        todo.swap(commands);
      }
      for (auto& [cmd, done] : todo) {
        run_command(cmd);
        for (auto& [id, connection] : conns) {
          flush(connection);  // what the command sent goes out first
        }
        // Fulfilled after the flush, so when control() returns, frames that were due have been
        // offered to the sockets.
        done.set_value();
      }

      // Due timers (a timer may add timers).
      while (!timers.empty() && timers.begin()->first <= Clock::now()) {
        // Moved out and erased before the call, since the function may add timers itself and its
        // entry must not run twice.
        auto fn = std::move(timers.begin()->second);
        timers.erase(timers.begin());
        fn();
      }
      for (auto& [id, connection] : conns) flush(connection);
      // Done when no connection is being iterated, and before poll(), so closed descriptors do not
      // get into the list.
      std::erase_if(conns, [](const auto& kv) { return kv.second.dead; });

      // Wait for sockets, the next timer or the next delayed frame.
      auto next = Clock::now() + 1s;
      // The wait ends at the next timer and lasts a second at the most.
      if (!timers.empty()) next = std::min(next, timers.begin()->first);
      std::vector<pollfd> fds{{wake_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
      std::vector<std::uint64_t> ids;
      for (auto& [id, connection] : conns) {
        // While silent, overdue frames are left out of the wait; they would make it zero each time
        // and keep the loop spinning.
        if (!connection.pending.empty() && !silent()) {
          next = std::min(next, connection.pending.front().due);
        }
        // A closing connection is no longer read. poll() reports a hang-up or an error even when
        // no events are asked for.
        short events = connection.close_after_flush ? 0 : POLLIN;
        if (!connection.outbuf.empty()) events |= POLLOUT;
        fds.push_back({connection.fd, events, 0});
        ids.push_back(id);
      }
      // Rounded up: 0.4 ms becomes 1. Rounding down would give 0 and make the loop spin until the
      // moment is reached.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
      const int ready =
          ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
      // A timeout or an interrupted wait goes back to the top, where due timers and frames are
      // handled.
      if (ready <= 0) continue;
      if (fds[0].revents & POLLIN) {
        std::uint64_t wakeups;
        // Reading sets the eventfd back to zero; left alone, it would make every later poll()
        // return at once.
        [[maybe_unused]] auto ignored = ::read(wake_fd, &wakeups, sizeof wakeups);
      }
      // Connections accepted here are not in ids and are polled from the next round on.
      if (fds[1].revents & POLLIN) accept_all();
      for (std::size_t i = 0; i < ids.size(); ++i) {
        auto it = conns.find(ids[i]);
        if (it == conns.end() || it->second.dead) continue;
        // The first two entries are the eventfd and the listening socket, so connection i is at i
        // + 2.
        const short rev = fds[i + 2].revents;
        if (rev & (POLLIN | POLLHUP | POLLERR)) {
          if (it->second.close_after_flush) {
            if (rev & (POLLHUP | POLLERR)) close_now(it->second, "hang-up");
          } else {
            // Also on a hang-up: recv() hands over what the client sent before leaving, and then
            // reports the end.
            on_readable(it->second);
          }
        }
      }
    }
    // Frames still queued are dropped when the server stops.
    for (auto& [id, connection] : conns) close_now(connection, "server stopping");
    conns.clear();
  }
};

TwsSimServer::TwsSimServer(TwsSimOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  // Made in the constructor so that request_stop() and control() can write to it before listen(),
  // which is where a failure is reported.
  impl_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TwsSimServer::~TwsSimServer() {
  request_stop();
  // The thread has to end before the descriptors are closed, as the loop still polls them. A
  // caller of run() must likewise have returned from it.
  if (impl_->background.joinable()) impl_->background.join();
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
}

std::expected<std::uint16_t, std::string> TwsSimServer::listen() {
  Impl& impl = *impl_;
  if (impl.wake_fd < 0) return std::unexpected(fmt::format("eventfd: {}", std::strerror(errno)));
  if (!impl.options.request_log.empty()) {
    if (auto opened = impl.log.open(impl.options.request_log); !opened) {
      return std::unexpected(opened.error());
    }
  }
  impl.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (impl.listen_fd < 0) return std::unexpected(fmt::format("socket: {}", std::strerror(errno)));
  int one = 1;
  ::setsockopt(impl.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Bound to the loopback address, so other machines cannot connect.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(impl.options.port);
  if (::bind(impl.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return std::unexpected(
        fmt::format("bind 127.0.0.1:{}: {}", impl.options.port, std::strerror(errno)));
  }
  if (::listen(impl.listen_fd, 64) != 0) {
    return std::unexpected(fmt::format("listen: {}", std::strerror(errno)));
  }
  socklen_t len = sizeof addr;
  ::getsockname(impl.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // Read back from the socket because port 0 lets the system choose. Clients can connect from now
  // on; the kernel queues them until the loop accepts.
  return ntohs(addr.sin_port);
}

void TwsSimServer::run() {
  impl_->running.store(true);
  // On the background thread an exception that escaped would end the whole process.
  try {
    impl_->loop();
  } catch (const std::exception& failure) {
    fmt::print(stderr, "twssim: loop ended: {}\n", failure.what());
  }
  impl_->running.store(false);
}

void TwsSimServer::start_background() {
  // Call it once: assigning to a thread that is still joinable ends the program.
  impl_->background = std::thread([this] { run(); });
}

void TwsSimServer::request_stop() {
  // The flag is set before the wake-up, so the loop finds it when poll() returns.
  impl_->stop.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(impl_->wake_fd, &one, sizeof one);
}

std::expected<void, std::string> TwsSimServer::control(std::string_view line) {
  // Takes off a line ending or stray blanks, which the argument checks would otherwise refuse.
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
    line.remove_suffix(1);
  }
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) {
    line.remove_prefix(1);
  }
  const auto [word, arg] = split_command(line);
  const Impl::ControlCommand* command = Impl::find_command(word);
  // A command without a check takes no argument, so "clear-faults now" is refused like an unknown
  // word.
  if (!command || (!command->check && !arg.empty())) {
    return std::unexpected(fmt::format("unknown control command '{}'", line));
  }
  if (command->check) {
    if (auto checked = command->check(arg); !checked) return checked;
  }
  std::future<void> done;
  {
    std::lock_guard lock(impl_->commands_mutex);
    std::promise<void> promise;
    done = promise.get_future();
    // The line is copied, since the caller's text may be gone by the time the loop gets to it.
    impl_->commands.emplace_back(std::string(line), std::move(promise));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto ignored = ::write(impl_->wake_fd, &one, sizeof one);
  // Waits so that the effect is in place on return, but no longer than 5 seconds, and a timeout
  // still counts as success. Without a running loop the command stays queued and is carried out
  // once the loop starts.
  if (impl_->running.load()) done.wait_for(5s);
  return {};
}

}  // namespace quilldesk::twssim

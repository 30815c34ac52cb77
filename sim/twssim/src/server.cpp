/*
 * Runs a poll loop on one thread that plays the server side of the protocol for clients on the
 * loopback interface. Received bytes are cut into a handshake and then frames; each frame is
 * logged, checked against pacing and fault rules, and dispatched to a handler that works on the
 * market and the book. Handlers only queue answers, and flush writes them once due. Timers in the
 * same loop drive market steps, delayed fills and profit-and-loss updates. Other threads set the
 * stop flag or queue commands, then wake the loop through an eventfd. listen() must succeed before
 * the loop is run.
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

std::string upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters because std::toupper is undefined for negative values, which
  // a plain char can hold.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "YYYYMMDD HH:MM:SS UTC" of the wall clock.
std::string wall_time_text() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d %H:%M:%S UTC", &tm);
  return buf;
}

// Today and the next two days (UTC calendar), weekends closed.
std::vector<out::SessionDay> session_days() {
  std::vector<out::SessionDay> days;
  const std::time_t now = std::time(nullptr);
  for (int d = 0; d < 3; ++d) {
    // UTC has no clock changes, so adding 86400 seconds moves exactly one calendar date forward.
    const std::time_t t = now + d * 86400;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    // tm_wday counts from Sunday as 0, so 0 and 6 are the closed days.
    days.push_back({buf, tm.tm_wday != 0 && tm.tm_wday != 6});
  }
  return days;
}

// The id an error about this request carries: its order id or request id.
long long id_of_request(int msg_id, const Fields& f) {
  std::optional<long long> id;
  switch (msg_id) {
    case in::kPlaceOrder:
      id = int_field(f, 1);
      break;
    case in::kCancelOrder:
    case in::kReqMktData:
    case in::kCancelMktData:
    case in::kReqContractDetails:
    case in::kReqAccountSummary:
    case in::kCancelAccountSummary:
      id = int_field(f, 2);
      break;
    case in::kReqMatchingSymbols:
    case in::kReqPnL:
    case in::kCancelPnL:
      id = int_field(f, 1);
      break;
    // Requests listed in neither group have no id to report, so their errors carry -1, as do those
    // whose id field cannot be read.
    default:
      break;
  }
  return id.value_or(-1);
}

// One streaming quote subscription, kept in its connection's map under the request id. The sent
// quote is the last one reported to the client, and later updates are computed as differences from
// it.
struct MktSub {
  std::string symbol;
  bool delayed = false;
  Quote sent;
};

// One encoded frame with the earliest time it may be written. The due time is fixed when the frame
// is queued, so changing the fault rules later does not move it.
struct Pending {
  Clock::time_point due;
  std::string bytes;
};

// State of one client socket. It passes through handshaken, then started, and ends as dead;
// client_id is set together with started, so handlers reached through dispatch may dereference it.
// A dead entry stays in the map until the loop removes it.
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
  bool close_after_flush = false;
  bool dead = false;
  std::deque<Clock::time_point> arrivals;  // for the pacing limit
  std::map<long long, MktSub> mkt;
  std::map<long long, std::string> pnl;  // reqId → account
  std::set<long long> summaries;
  bool positions = false;
};

}  // namespace

// Holds the whole server state. Apart from the stop flag, the running flag, the eventfd and the
// command queue, it is touched by the loop without locking, so work from other threads has to
// arrive as a queued command.
struct TwsSimServer::Impl {
  explicit Impl(TwsSimOptions o)
      : options(std::move(o)),
        market(options.seed),
        book(options.accounts),
        faults(options.faults) {}

  // Constant after construction.
  TwsSimOptions options;

  // Shared with other threads.
  std::atomic<bool> stop{false};
  // An eventfd in the poll set. Writing to it ends the wait at once, so a stop or a command need
  // not wait for the poll timeout.
  int wake_fd = -1;
  std::atomic<bool> running{false};
  std::mutex commands_mutex;
  // Each promise is fulfilled once its command has run and the connections were flushed, which is
  // what control() waits for.
  std::vector<std::pair<std::string, std::promise<void>>> commands;  // guarded by commands_mutex

  // Loop thread only.
  int listen_fd = -1;
  std::thread background;
  Market market;
  Book book;
  // Starts as a copy of the rules in options and is then changed freely: counters advance, and
  // commands add or clear rules.
  std::vector<FaultRule> faults;
  RequestLog log;
  std::map<std::uint64_t, Conn> conns;
  std::uint64_t next_conn_id = 1;
  std::multimap<Clock::time_point, std::function<void()>> timers;
  // Orders with a fill timer outstanding. It stops a second timer from being set for the same
  // order and keeps market_step from filling the order before its delay is over.
  std::set<std::pair<int, int>> fills_scheduled;  // (client id, order id)
  // Added by send() to the due time of each frame queued meanwhile, so handlers need no knowledge
  // of delay faults.
  std::int64_t answer_delay_ms = 0;               // while handling one request

  void say(const std::string& line) const {
    if (options.verbose) fmt::print(stderr, "twssim: {}\n", line);
  }

  // ---- sending -------------------------------------------------------------

  void send(Conn& c, const Fields& fields) {
    // Nothing is written here. Queuing only means that a handler cannot have its connection closed
    // under it by a failed write halfway through an answer.
    if (c.dead) return;
    c.pending.push_back(
        {Clock::now() + std::chrono::milliseconds(answer_delay_ms), encode_frame(fields)});
  }

  // Every started connection that sees the orders of client_id: its own
  // connections and those of the master client id 0.
  template <typename F>
  void for_order_watchers(int client_id, F&& f) {
    for (auto& [id, c] : conns) {
      // Each connection is visited once, so client 0 gets a single copy of news about its own
      // orders.
      if (c.started && !c.dead && c.client_id && (*c.client_id == client_id || *c.client_id == 0))
        f(c);
    }
  }

  void close_now(Conn& c, std::string_view why) {
    if (c.dead) return;
    say(fmt::format("conn {} closed: {}", c.id, why));
    // The entry is only marked, not erased, because callers may hold a reference to it or be
    // iterating over conns. The flag also makes a second close a no-op, so the descriptor is
    // closed once.
    c.dead = true;
    ::close(c.fd);
    c.fd = -1;
  }

  // Lets queued answers, such as the error that explains the closing, reach the client first. From
  // here on the loop stops reading from the connection, and flush closes it when everything is
  // written.
  void close_after(Conn& c, std::string_view why) {
    say(fmt::format("conn {} closing: {}", c.id, why));
    c.close_after_flush = true;
  }

  void flush(Conn& c) {
    const auto now = Clock::now();
    // Only the front frame is tested, so frames leave in the order they were queued. A frame
    // delayed by 500 ms also holds back an undelayed one queued right after it; otherwise a delay
    // fault would reorder the stream.
    while (!c.pending.empty() && c.pending.front().due <= now) {
      c.outbuf += c.pending.front().bytes;
      c.pending.pop_front();
    }
    while (!c.outbuf.empty() && !c.dead) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return. Without it SIGPIPE would
      // by default end the whole process.
      const ssize_t n = ::send(c.fd, c.outbuf.data(), c.outbuf.size(), MSG_NOSIGNAL);
      if (n > 0) {
        c.outbuf.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The socket buffer is full. The unsent rest stays in outbuf, and the loop asks for
        // POLLOUT as long as that is not empty.
        return;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        close_now(c, "write failed");
        return;
      }
    }
    // Frames still waiting for their due time also count as unfinished, so a delayed error is
    // delivered before the close.
    if (c.close_after_flush && c.outbuf.empty() && c.pending.empty()) close_now(c, "done");
  }

  // ---- timers --------------------------------------------------------------

  void at(Clock::time_point when, std::function<void()> fn) { timers.emplace(when, std::move(fn)); }

  void schedule_tick() {
    // With no positive interval the market never moves by itself, and steps come only from the
    // step command.
    if (options.tick_interval_ms <= 0) return;
    at(Clock::now() + std::chrono::milliseconds(options.tick_interval_ms), [this] {
      // The timer fires once, so it sets its successor after the step. The next interval is
      // counted from the end of this one's work, and a slow step does not cause a burst of
      // catch-up ticks.
      market_step();
      schedule_tick();
    });
  }

  void schedule_pnl(std::uint64_t conn_id, long long req_id) {
    at(Clock::now() + std::chrono::milliseconds(options.pnl_interval_ms), [this, conn_id, req_id] {
      // The timer keeps ids rather than references, since the connection may be erased or the
      // subscription cancelled before it fires. In either case it returns without setting a new
      // timer, which ends the series.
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
    // Delayed data uses its own tick numbers: a live bid, 1, becomes 66 and a live last price, 4,
    // becomes 68. The mapping has no constant offset, hence the table.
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

  // Sends the full quote that opens a subscription or makes up a snapshot, then records it as the
  // baseline for send_changed_ticks.
  void send_all_ticks(Conn& c, long long req_id, MktSub& sub) {
    const Quote& q = market.quote(sub.symbol);
    const int id = static_cast<int>(req_id);
    auto t = [&](int live) { return tick_type(live, sub.delayed); };
    send(c, out::tick_price(id, t(1), q.bid, q.bid_size));
    send(c, out::tick_size(id, t(0), q.bid_size));
    send(c, out::tick_price(id, t(2), q.ask, q.ask_size));
    send(c, out::tick_size(id, t(3), q.ask_size));
    send(c, out::tick_price(id, t(4), q.last, q.last_size));
    send(c, out::tick_size(id, t(5), q.last_size));
    send(c, out::tick_price(id, t(6), q.high, 0));
    send(c, out::tick_price(id, t(7), q.low, 0));
    send(c, out::tick_size(id, t(8), q.volume));
    send(c, out::tick_price(id, t(9), q.close, 0));
    sub.sent = q;
  }

  void send_changed_ticks(Conn& c, long long req_id, MktSub& sub) {
    const Quote& q = market.quote(sub.symbol);
    const Quote& s = sub.sent;
    const int id = static_cast<int>(req_id);
    auto t = [&](int live) { return tick_type(live, sub.delayed); };
    // A price tick carries the size as well, so a change in either sends one message. If only the
    // bid size goes from 100 to 200, the unchanged bid is sent again with 200.
    if (q.bid != s.bid || q.bid_size != s.bid_size)
      send(c, out::tick_price(id, t(1), q.bid, q.bid_size));
    if (q.ask != s.ask || q.ask_size != s.ask_size)
      send(c, out::tick_price(id, t(2), q.ask, q.ask_size));
    if (q.last != s.last || q.last_size != s.last_size)
      send(c, out::tick_price(id, t(4), q.last, q.last_size));
    if (q.high != s.high) send(c, out::tick_price(id, t(6), q.high, 0));
    if (q.low != s.low) send(c, out::tick_price(id, t(7), q.low, 0));
    if (q.volume != s.volume) send(c, out::tick_size(id, t(8), q.volume));
    sub.sent = q;
  }

  void market_step() {
    // The new quotes are queued to subscribers before any fills, so a client sees the price that
    // triggered a trade ahead of the execution.
    market.step();
    for (auto& [id, c] : conns) {
      if (c.dead) continue;
      for (auto& [req_id, sub] : c.mkt) send_changed_ticks(c, req_id, sub);
    }
    // A resting order trades at the step that reaches it; one still inside
    // its fill delay waits for it.
    for (Order& o : book.orders()) {
      if (!fills_scheduled.contains({o.client_id, o.order_id})) fill_if_marketable(o);
    }
  }

  // ---- orders --------------------------------------------------------------

  void publish_order(const Order& o) {
    // The result is used unchecked: on_place_order copies the symbol from an instrument of this
    // same market.
    const Instrument* ins = market.find(o.symbol);
    for_order_watchers(o.client_id, [&](Conn& c) {
      send(c, out::open_order(o, *ins, options.server_version));
      send(c, out::order_status(o));
    });
  }

  // A newly placed (or modified) marketable order fills after the fill delay,
  // at the quote of that moment.
  void schedule_fill(const Order& o) {
    // The timer captures the key and finds the order again when it fires, so it acts on the
    // order's terms at that moment and relies on no reference staying valid.
    const auto key = std::make_pair(o.client_id, o.order_id);
    // A modification during the delay sets no second timer; the first one keeps its due time and
    // picks up the new terms.
    if (!fills_scheduled.insert(key).second) return;
    at(Clock::now() + std::chrono::milliseconds(options.fill_delay_ms), [this, key] {
      // Erased before the attempt, so an order that cannot trade now is handed back to
      // market_step, which skips orders still listed here.
      fills_scheduled.erase(key);
      if (Order* o = book.find_order(key.first, key.second)) fill_if_marketable(*o);
    });
  }

  // Fills the whole order at the current touch when it can trade; otherwise
  // it keeps working (the market may have moved away since it was placed).
  void fill_if_marketable(Order& o) {
    // Filters out finished orders, which market_step passes in along with the rest and which a
    // fill timer may meet after a cancel.
    if (!o.working()) return;
    const Quote& q = market.quote(o.symbol);
    if (!Book::marketable(o, q)) return;
    const Fill f = book.fill(o, q);
    const Instrument* ins = market.find(o.symbol);
    const std::string when = wall_time_text();
    for_order_watchers(o.client_id, [&](Conn& c) {
      send(c, out::exec_details(o, *ins, f, when, options.server_version));
      send(c, out::order_status(o));
      send(c, out::open_order(o, *ins, options.server_version));
      send(c, out::commission_report(f));
    });
    // Position updates go to each connection that subscribed, whichever client placed the order.
    // If the book holds no position for this account and contract, none is sent.
    if (const Position* p = book.position(o.account, o.con_id)) {
      for (auto& [id, c] : conns) {
        if (c.started && !c.dead && c.positions) send(c, out::position(*p, *ins));
      }
    }
  }

  // ---- requests ------------------------------------------------------------

  void err(Conn& c, long long id, int code, std::string_view extra = {}) {
    send(c, out::error(static_cast<int>(id), code, error_text(code, id) + std::string(extra)));
  }

  void on_start_api(Conn& c, const Fields& f) {
    auto client_id = int_field(f, 2);
    // The range is checked before the cast to int below, which would otherwise turn an oversized
    // id into some other client's number.
    if (!client_id || *client_id < INT32_MIN || *client_id > INT32_MAX) {
      err(c, -1, 321, "invalid client id");
      close_after(c, "bad startApi");
      return;
    }
    for (auto& [id, other] : conns) {
      // Dead connections are skipped, so a client that dropped can come back under the same id
      // even before its old entry is erased.
      if (&other != &c && other.started && !other.dead &&
          other.client_id == static_cast<int>(*client_id)) {
        err(c, -1, 326);
        close_after(c, "client id in use");
        return;
      }
    }
    c.client_id = static_cast<int>(*client_id);
    c.started = true;
    say(fmt::format("conn {} is client {}", c.id, *c.client_id));
    // A started session opens with the account list, the next usable order id and three notices.
    // The notices belong to no request and so carry -1.
    send(c, out::managed_accounts(book.accounts()));
    send(c, out::next_valid_id(next_order_id(*c.client_id)));
    for (int code : {2104, 2106, 2158}) err(c, -1, code);
  }

  int next_order_id(int client_id) const {
    // With a first id of 1 and a highest used id of 7 the answer is 8; with a first id of 100 it
    // stays 100 until the client has used 100 or more.
    return std::max(options.first_order_id, book.highest_order_id(client_id) + 1);
  }

  void on_place_order(Conn& c, const Fields& f) {
    auto ticket = read_place_order(f, options.server_version, *c.client_id, book, market);
    if (!ticket) {
      err(c, ticket.error().order_id, ticket.error().code, ticket.error().detail);
      return;
    }
    const Instrument* ins = ticket->instrument;
    // A modification keeps its existing order object, and with it the permanent id and the filled
    // quantity; only the terms below are overwritten.
    Order* o = ticket->modifies ? book.find_order(*c.client_id, ticket->order_id) : nullptr;
    if (!o) {
      Order fresh;
      fresh.client_id = *c.client_id;
      fresh.order_id = ticket->order_id;
      fresh.perm_id = book.next_perm_id();
      book.orders().push_back(fresh);
      // The pointer is taken after the append, when the new element is in its final place.
      o = &book.orders().back();
    }
    o->account = ticket->account;
    o->symbol = ins->symbol;
    o->con_id = ins->con_id;
    o->action = ticket->action;
    o->quantity = ticket->quantity;
    o->order_type = ticket->order_type;
    o->limit_price = ticket->limit_price;
    o->tif = ticket->tif;
    o->status = "Submitted";
    if (o->quantity <= o->filled) o->quantity = o->filled;  // cannot shrink below what traded
    // Watchers see the order as Submitted before any fill or cancellation that follows from it,
    // even when the outcome is already known here.
    publish_order(*o);
    if (Book::marketable(*o, market.quote(o->symbol))) {
      // An immediate-or-cancel order takes this path too if it can trade now; one that cannot is
      // cancelled on the spot instead of resting.
      schedule_fill(*o);
    } else if (o->tif == "IOC") {
      o->status = "Cancelled";
      for_order_watchers(o->client_id, [&](Conn& w) {
        send(w, out::order_status(*o));
        send(w, out::open_order(*o, *ins, options.server_version));
      });
    }
  }

  // Three outcomes: 10147 when this client has no such order, 10148 with the current state when it
  // is already finished, and otherwise the cancellation. Orders of other clients are not found,
  // because the search uses the connection's own client id.
  void on_cancel_order(Conn& c, const Fields& f) {
    const long long id = int_field(f, 2).value_or(-1);
    Order* o =
        id > 0 && id <= INT32_MAX ? book.find_order(*c.client_id, static_cast<int>(id)) : nullptr;
    if (!o) {
      err(c, id, 10147);
      return;
    }
    if (!o->working()) {
      err(c, id, 10148, fmt::format(", state: {}.", o->status));
      return;
    }
    // A fill timer that is already set is left alone; when it fires, fill_if_marketable sees that
    // the order is no longer working and does nothing.
    o->status = "Cancelled";
    const Instrument* ins = market.find(o->symbol);
    for_order_watchers(o->client_id, [&](Conn& w) {
      send(w, out::order_status(*o));
      send(w, out::open_order(*o, *ins, options.server_version));
      // The confirmation goes to each watcher under the order id, not just to the connection that
      // asked.
      err(w, id, 202);
    });
  }

  // Without a client filter the working orders of all clients are listed. The end message follows
  // even when there are none, so the client knows the list is complete.
  void send_open_orders(Conn& c, std::optional<int> only_client) {
    for (const Order& o : book.orders()) {
      if (!o.working() || (only_client && o.client_id != *only_client)) continue;
      const Instrument* ins = market.find(o.symbol);
      send(c, out::open_order(o, *ins, options.server_version));
      send(c, out::order_status(o));
    }
    send(c, out::open_order_end());
  }

  void on_req_positions(Conn& c) {
    for (const Position& p : book.positions()) send(c, out::position(p, *market.find(p.con_id)));
    send(c, out::position_end());
    // Set after the snapshot; from now on fill_if_marketable sends this connection each changed
    // position until it cancels.
    c.positions = true;
  }

  void on_req_account_summary(Conn& c, const Fields& f) {
    const long long id = int_field(f, 2).value_or(-1);
    // Tested before the limit, so repeating an active id is reported as a duplicate even when both
    // places are taken. An id keeps its place after the end message, until it is cancelled.
    if (c.summaries.contains(id)) {
      err(c, id, 322, "Duplicate ticker id");
      return;
    }
    if (c.summaries.size() >= 2) {
      err(c, id, 322, "Maximum number of account summary requests exceeded");
      return;
    }
    c.summaries.insert(id);
    for (const SummaryRow& row : book.summary(text_field(f, 4), market)) {
      send(c, out::account_summary(static_cast<int>(id), row));
    }
    send(c, out::account_summary_end(static_cast<int>(id)));
  }

  void on_req_pnl(Conn& c, const Fields& f) {
    const long long id = int_field(f, 1).value_or(-1);
    const std::string& account = text_field(f, 2);
    if (!book.has_account(account)) {
      err(c, id, 321, fmt::format("Invalid account code {}", account));
      return;
    }
    if (c.pnl.contains(id)) {
      err(c, id, 322, "Duplicate ticker id");
      return;
    }
    c.pnl[id] = account;
    // The first value goes out at once, and the timer set below sends the later ones one interval
    // apart.
    send(c, out::pnl(static_cast<int>(id), book.pnl(account, market)));
    schedule_pnl(c.id, id);
  }

  void on_matching_symbols(Conn& c, const Fields& f) {
    const long long id = int_field(f, 1).value_or(-1);
    const std::string pattern = upper(text_field(f, 2));
    std::vector<const Instrument*> matches;
    // An empty pattern would be a prefix of every symbol, so it is answered with an empty list
    // instead.
    if (!pattern.empty()) {
      for (const Instrument& ins : market.instruments()) {
        if (matches.size() == 16) break;
        // The symbol must begin with the pattern, while the long name may contain it anywhere.
        // Only the pattern is upper-cased, so lower-case letters in a long name do not match.
        if (ins.symbol.starts_with(pattern) || ins.long_name.find(pattern) != std::string::npos)
          matches.push_back(&ins);
      }
    }
    send(c, out::symbol_samples(static_cast<int>(id), matches));
  }

  // Finds the stock described by consecutive request fields: contract id, symbol, security type.
  // With con_id_at 3 these are fields 3, 4 and 5. Returns null for another security type or when
  // nothing matches.
  const Instrument* contract_of(const Fields& f, std::size_t con_id_at) {
    const std::string& sec_type = text_field(f, con_id_at + 2);
    if (!sec_type.empty() && sec_type != "STK") return nullptr;
    // A nonzero contract id decides, and a symbol given with it must agree exactly. Without one,
    // the symbol alone is looked up in upper case.
    if (auto con_id = int_field(f, con_id_at); con_id && *con_id != 0) {
      const Instrument* ins = market.find(*con_id);
      const std::string& symbol = text_field(f, con_id_at + 1);
      return ins && (symbol.empty() || symbol == ins->symbol) ? ins : nullptr;
    }
    return market.find(upper(text_field(f, con_id_at + 1)));
  }

  void on_contract_details(Conn& c, const Fields& f) {
    const long long id = int_field(f, 2).value_or(-1);
    const Instrument* ins = contract_of(f, 3);
    if (!ins) {
      err(c, id, 200);  // and no end message, as TWS does
      return;
    }
    send(c, out::contract_data(static_cast<int>(id), *ins, session_days()));
    send(c, out::contract_data_end(static_cast<int>(id)));
  }

  void on_req_mkt_data(Conn& c, const Fields& f) {
    const long long id = int_field(f, 2).value_or(-1);
    if (c.mkt.contains(id)) {
      err(c, id, 322, "Duplicate ticker id");
      return;
    }
    const Instrument* ins = contract_of(f, 3);
    if (!ins) {
      err(c, id, 200);
      return;
    }
    std::size_t at = 15;  // delta-neutral flag
    // A flag of 1 is followed by three more fields that shift the rest. The snapshot flag is
    // therefore read at 17 without them and at 20 with them.
    if (text_field(f, at) == "1") at += 3;
    const bool snapshot = text_field(f, at + 2) == "1";
    MktSub sub{.symbol = ins->symbol, .delayed = false, .sent = {}};
    int type = 1;
    if (options.delayed_only) {
      // Types 1 and 2 ask for data that a delayed-only server does not give, so the request fails
      // with 354. Types 3 and 4 are served with delayed tick numbers and the 10167 notice.
      if (c.market_data_type < 3) {
        err(c, id, 354);
        return;
      }
      sub.delayed = true;
      type = c.market_data_type;
    }
    send(c, out::market_data_type(static_cast<int>(id), type));
    send(c, out::tick_req_params(static_cast<int>(id)));
    if (sub.delayed) err(c, id, 10167);
    send_all_ticks(c, id, sub);
    if (snapshot) {
      send(c, out::tick_snapshot_end(static_cast<int>(id)));
      // Returning before the subscription is stored means that a snapshot gets no updates and its
      // id is free again at once.
      return;
    }
    c.mkt[id] = sub;
  }

  // Handles one frame in a fixed order: log, pacing, drop and delay faults, error faults, then the
  // handler. An earlier stage that answers or closes keeps the later ones from seeing the request.
  void on_message(Conn& c, const Fields& f) {
    auto msg = int_field(f, 0);
    const int msg_id = msg ? static_cast<int>(*msg) : -1;
    // Written before any check, so the log also shows requests that are later refused, dropped or
    // ignored. An unreadable message id is logged as -1.
    log.write(c.id, c.client_id, msg_id, f);
    if (!msg) return;

    if (options.pacing_limit > 0) {
      const auto now = Clock::now();
      // A sliding window of one second that includes the current message. With a limit of 50, the
      // 51st message inside a second trips it; an arrival exactly one second old no longer counts.
      c.arrivals.push_back(now);
      while (!c.arrivals.empty() && now - c.arrivals.front() >= 1s) c.arrivals.pop_front();
      if (c.arrivals.size() > static_cast<std::size_t>(options.pacing_limit)) {
        send(c,
             out::error(
                 -1, 100,
                 fmt::format("Max rate of messages per second has been exceeded:max={} rec={} (1)",
                             options.pacing_limit, c.arrivals.size())));
        close_after(c, "pacing");
        return;
      }
    }

    answer_delay_ms = 0;
    // The counter is raised only when the tests before it hold, so it counts matching requests
    // alone. With nth at 3, the third one closes the connection unanswered, and the spent mark
    // keeps the rule from acting again.
    for (FaultRule& r : faults) {
      if (r.kind == FaultRule::Kind::DropAfter && !r.spent && r.request == msg_id &&
          ++r.seen == r.nth) {
        r.spent = true;
        close_now(c, fmt::format("fault drop-after {}", request_name(msg_id)));
        return;
      }
      if (r.kind == FaultRule::Kind::Delay && (r.request == -1 || r.request == msg_id)) {
        // Several matching delays do not add up: rules of 200 and 500 ms give 500.
        answer_delay_ms = std::max(answer_delay_ms, r.delay_ms);
      }
    }
    // A second pass, so that delays apply to an injected error no matter in which order the rules
    // were added.
    for (FaultRule& r : faults) {
      if (r.kind == FaultRule::Kind::Error && r.request == msg_id && r.count != 0) {
        // A positive count is used up one error at a time and the rule goes quiet at 0. A negative
        // count is never lowered and so has no end.
        if (r.count > 0) --r.count;
        err(c, id_of_request(msg_id, f), r.code);
        // The handler did not run, so the session was not started and later requests would go
        // unanswered; the connection is closed once the error is written.
        if (msg_id == in::kStartApi) close_after(c, "fault error on startApi");
        answer_delay_ms = 0;
        return;
      }
    }

    if (msg_id == in::kStartApi) {
      // A repeated startApi on a started session is ignored and cannot change the client id.
      if (!c.started) on_start_api(c, f);
    } else if (!c.started) {
      // TWS reads nothing but startApi before the session is set up.
    } else {
      dispatch(c, msg_id, f);
    }
    answer_delay_ms = 0;
  }

  void dispatch(Conn& c, int msg_id, const Fields& f) {
    switch (msg_id) {
      case in::kReqMktData:
        on_req_mkt_data(c, f);
        break;
      case in::kCancelMktData: {
        const long long id = int_field(f, 2).value_or(-1);
        // Nothing erased means that the id has no active stream, which is reported as 300.
        if (c.mkt.erase(id) == 0) err(c, id, 300);
        break;
      }
      case in::kPlaceOrder:
        on_place_order(c, f);
        break;
      case in::kCancelOrder:
        on_cancel_order(c, f);
        break;
      case in::kReqOpenOrders:
        // The connection's own client id is the filter here, so client 0 also gets just its own
        // orders; the all-orders request passes no filter.
        send_open_orders(c, c.client_id);
        break;
      case in::kReqAllOpenOrders:
        send_open_orders(c, std::nullopt);
        break;
      case in::kReqIds:
        send(c, out::next_valid_id(next_order_id(*c.client_id)));
        break;
      case in::kReqContractDetails:
        on_contract_details(c, f);
        break;
      case in::kReqManagedAccts:
        send(c, out::managed_accounts(book.accounts()));
        break;
      case in::kReqMarketDataType: {
        const long long type = int_field(f, 2).value_or(0);
        // Values outside 1 to 4 leave the earlier setting in place. A change affects later
        // subscriptions only, since each one fixes its kind when it is made.
        if (type >= 1 && type <= 4) c.market_data_type = static_cast<int>(type);
        break;
      }
      case in::kReqPositions:
        on_req_positions(c);
        break;
      case in::kCancelPositions:
        c.positions = false;
        break;
      case in::kReqAccountSummary:
        on_req_account_summary(c, f);
        break;
      case in::kCancelAccountSummary:
        c.summaries.erase(int_field(f, 2).value_or(-1));
        break;
      case in::kReqMatchingSymbols:
        on_matching_symbols(c, f);
        break;
      case in::kReqPnL:
        on_req_pnl(c, f);
        break;
      case in::kCancelPnL:
        // Only the map entry goes; the outstanding timer finds it missing and does not renew
        // itself.
        c.pnl.erase(int_field(f, 1).value_or(-1));
        break;
      default:
        break;  // not simulated: ignored
    }
  }

  void on_handshake(Conn& c, const std::string& text) {
    log.write(c.id, std::nullopt, kHandshakeId, Fields{text});
    // Set first, so that on_readable treats the bytes that follow as frames.
    c.handshaken = true;
    for (FaultRule& r : faults) {
      if (r.kind == FaultRule::Kind::DropAfter && !r.spent && r.request == kHandshakeId &&
          ++r.seen == r.nth) {
        r.spent = true;
        close_now(c, "fault drop-after handshake");
        return;
      }
    }
    auto range = parse_version_text(text);
    if (!range) {
      close_now(c, range.error());
      return;
    }
    // The server speaks exactly one version, which must lie within the client's range. A server at
    // 176 accepts 100..180 but closes on 100..170.
    if (range->min > options.server_version || range->max < options.server_version) {
      // No common version: TWS closes without a reply.
      close_now(c, fmt::format("client range v{}..{} excludes {}", range->min, range->max,
                               options.server_version));
      return;
    }
    answer_delay_ms = 0;
    for (const FaultRule& r : faults) {
      // Delay rules work as for ordinary requests, with kHandshakeId standing in for the message
      // id; a rule for -1 covers the handshake too.
      if (r.kind == FaultRule::Kind::Delay && (r.request == -1 || r.request == kHandshakeId)) {
        answer_delay_ms = std::max(answer_delay_ms, r.delay_ms);
      }
    }
    send(c, out::handshake_reply(options.server_version, wall_time_text()));
    answer_delay_ms = 0;
  }

  void on_readable(Conn& c) {
    char buf[16384];
    // One read per call is enough: poll reports the socket again while unread bytes remain, and a
    // busy client cannot keep the others waiting.
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n == 0) {
      close_now(c, "peer closed");
      return;
    }
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) close_now(c, "read failed");
      return;
    }
    c.cutter.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    // A read may bring part of a frame or several at once, even a handshake with requests right
    // behind it, so cutting goes on until the cutter has nothing complete. Both flags are tested
    // each round because handling a frame can close the connection.
    while (!c.dead && !c.close_after_flush) {
      if (!c.handshaken) {
        auto hs = c.cutter.take_handshake();
        if (!hs) {
          close_now(c, hs.error());
          return;
        }
        // Incomplete so far: the cutter keeps the bytes and the next read continues from there.
        if (!*hs) return;
        on_handshake(c, **hs);
        continue;
      }
      auto frame = c.cutter.take_frame();
      if (!frame) {
        close_now(c, frame.error());
        return;
      }
      if (!*frame) return;
      on_message(c, **frame);
    }
  }

  // ---- control -------------------------------------------------------------

  void run_command(const std::string& line) {
    std::string_view rest = line;
    const auto sp = rest.find(' ');
    const std::string_view word = rest.substr(0, sp);
    const std::string_view arg =
        sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
    if (word == "drop") {
      std::optional<int> only;
      if (!arg.empty()) only = std::stoi(std::string(arg));
      for (auto& [id, c] : conns) {
        // A connection that has not started has no client id and so never equals a given one; only
        // a bare drop closes it.
        if (!only || c.client_id == *only) close_now(c, "drop command");
      }
    } else if (word == "fault") {
      if (auto rule = parse_fault(arg)) faults.push_back(*rule);
    } else if (word == "clear-faults") {
      faults.clear();
    } else if (word == "step") {
      const int n = arg.empty() ? 1 : std::stoi(std::string(arg));
      for (int i = 0; i < n; ++i) market_step();
    }
  }

  // ---- loop ----------------------------------------------------------------

  void accept_all() {
    while (true) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      // The listening socket is non-blocking, so a failing accept is the normal end once the queue
      // of new connections is empty.
      if (fd < 0) return;
      // TCP_NODELAY sends small frames right away instead of holding them back to be merged with
      // later data.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Conn c;
      c.id = next_conn_id++;
      c.fd = fd;
      say(fmt::format("conn {} accepted", c.id));
      conns.emplace(c.id, std::move(c));
    }
  }

  void loop() {
    schedule_tick();
    while (!stop.load()) {
      // Commands from other threads.
      std::vector<std::pair<std::string, std::promise<void>>> todo;
      {
        // The queue is swapped out under the lock and worked off without it, so callers of
        // control() are not blocked while commands run.
        std::lock_guard lock(commands_mutex);
        todo.swap(commands);
      }
      for (auto& [cmd, done] : todo) {
        run_command(cmd);
        for (auto& [id, c] : conns) flush(c);  // what the command sent goes out first
        // Fulfilled after the flush, so when the waiting caller continues, frames already due have
        // been offered to the sockets.
        done.set_value();
      }

      // Due timers (a timer may add timers).
      while (!timers.empty() && timers.begin()->first <= Clock::now()) {
        // Moved out and erased before the call, because the function may add timers, even one that
        // is due before this entry.
        auto fn = std::move(timers.begin()->second);
        timers.erase(timers.begin());
        fn();
      }
      for (auto& [id, c] : conns) flush(c);
      // The one place where single connections are erased. No handler is running here, so no
      // reference to a dead entry is still in use.
      std::erase_if(conns, [](const auto& kv) { return kv.second.dead; });

      // Wait for sockets, the next timer or the next delayed frame.
      auto next = Clock::now() + 1s;
      if (!timers.empty()) next = std::min(next, timers.begin()->first);
      std::vector<pollfd> fds{{wake_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
      // ids[i] belongs to fds[i + 2], after the eventfd and the listening socket. Ids are used
      // because entries may be added or marked dead before the results are read.
      std::vector<std::uint64_t> ids;
      for (auto& [id, c] : conns) {
        if (!c.pending.empty()) next = std::min(next, c.pending.front().due);
        // A closing connection is no longer read, but poll reports hang-ups and errors even when
        // no events are requested.
        short events = c.close_after_flush ? 0 : POLLIN;
        if (!c.outbuf.empty()) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
        ids.push_back(id);
      }
      // Rounded up, since rounding down would turn the last 0.4 ms before a deadline into a wait
      // of 0 and spin the loop until it passed.
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
      const int ready =
          ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
      // A timeout or an interrupted wait has no socket results to read; the next round handles
      // whatever has come due.
      if (ready <= 0) continue;
      if (fds[0].revents & POLLIN) {
        std::uint64_t v;
        // Reading resets the eventfd counter. Left unread, it would make each later poll return
        // immediately.
        [[maybe_unused]] auto r = ::read(wake_fd, &v, sizeof v);
      }
      if (fds[1].revents & POLLIN) accept_all();
      for (std::size_t i = 0; i < ids.size(); ++i) {
        auto it = conns.find(ids[i]);
        if (it == conns.end() || it->second.dead) continue;
        const short rev = fds[i + 2].revents;
        if (rev & (POLLIN | POLLHUP | POLLERR)) {
          if (it->second.close_after_flush) {
            if (rev & (POLLHUP | POLLERR)) close_now(it->second, "hang-up");
          } else {
            on_readable(it->second);
          }
        }
      }
    }
    for (auto& [id, c] : conns) close_now(c, "server stopping");
    conns.clear();
  }
};

TwsSimServer::TwsSimServer(TwsSimOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  // A failure here is not reported until listen(), which can return an error where a constructor
  // cannot.
  impl_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TwsSimServer::~TwsSimServer() {
  request_stop();
  // The loop polls both descriptors, so they are closed only after its thread has ended.
  if (impl_->background.joinable()) impl_->background.join();
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
}

// Opens the request log and the listening socket, and returns the port actually bound. Any step
// that fails returns its error text, and descriptors already open are left for the destructor to
// close.
std::expected<std::uint16_t, std::string> TwsSimServer::listen() {
  Impl& s = *impl_;
  if (s.wake_fd < 0) return std::unexpected(fmt::format("eventfd: {}", std::strerror(errno)));
  if (!s.options.request_log.empty()) {
    if (auto opened = s.log.open(s.options.request_log); !opened)
      return std::unexpected(opened.error());
  }
  s.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) return std::unexpected(fmt::format("socket: {}", std::strerror(errno)));
  int one = 1;
  ::setsockopt(s.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(s.options.port);
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return std::unexpected(
        fmt::format("bind 127.0.0.1:{}: {}", s.options.port, std::strerror(errno)));
  }
  if (::listen(s.listen_fd, 64) != 0)
    return std::unexpected(fmt::format("listen: {}", std::strerror(errno)));
  // The port is read back because a configured port of 0 lets the system choose a free one.
  socklen_t len = sizeof addr;
  ::getsockname(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Blocks the calling thread until a stop is requested. An exception from the loop is printed and
// ends the run rather than leaving the thread, where it would terminate the process when run in
// the background.
void TwsSimServer::run() {
  impl_->running.store(true);
  try {
    impl_->loop();
  } catch (const std::exception& e) {
    fmt::print(stderr, "twssim: loop ended: {}\n", e.what());
  }
  impl_->running.store(false);
}

void TwsSimServer::start_background() {
  // The thread uses this object through its pointer; the destructor joins it before the state goes
  // away.
  impl_->background = std::thread([this] { run(); });
}

void TwsSimServer::request_stop() {
  // Set before the wake-up, so that a loop roused by the write already finds the flag.
  impl_->stop.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] auto r = ::write(impl_->wake_fd, &one, sizeof one);
}

// Trims and checks the command on the caller's thread, where a mistake can still be returned, then
// queues it for the loop. Success means that the command was accepted and queued.
std::expected<void, std::string> TwsSimServer::control(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
    line.remove_suffix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
    line.remove_prefix(1);
  const auto sp = line.find(' ');
  const std::string_view word = line.substr(0, sp);
  const std::string_view arg =
      sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
  auto is_int = [](std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed, so "12x" fails. An empty text, a leading plus sign or a
    // value too large for int fails as well.
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size();
  };
  if (word == "drop") {
    if (!arg.empty() && !is_int(arg))
      return std::unexpected(fmt::format("drop: '{}' is not a client id", arg));
  } else if (word == "step") {
    // Bounded so that one command cannot stall the loop for long.
    if (!arg.empty() &&
        (!is_int(arg) || std::stoi(std::string(arg)) < 1 || std::stoi(std::string(arg)) > 100000)) {
      return std::unexpected(fmt::format("step: '{}' is not a count in 1..100000", arg));
    }
  } else if (word == "fault") {
    // Parsed here for its error only; run_command parses the text again when it adds the rule.
    if (auto rule = parse_fault(arg); !rule) return std::unexpected(rule.error());
  } else if (word != "clear-faults" || !arg.empty()) {
    return std::unexpected(fmt::format("unknown control command '{}'", line));
  }
  std::future<void> done;
  {
    std::lock_guard lock(impl_->commands_mutex);
    std::promise<void> promise;
    // The future is taken before the promise moves into the queue, since the loop may fulfil it as
    // soon as the lock is released.
    done = promise.get_future();
    impl_->commands.emplace_back(std::string(line), std::move(promise));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto r = ::write(impl_->wake_fd, &one, sizeof one);
  // Before the loop runs there is nobody to fulfil the promise, so the command just waits in the
  // queue and is carried out in the first round. The five-second limit keeps a busy loop from
  // blocking the caller indefinitely.
  if (impl_->running.load()) done.wait_for(5s);
  return {};
}

}  // namespace quilldesk::twssim

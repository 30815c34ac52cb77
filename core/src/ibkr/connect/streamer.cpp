#include "ibkr/connect/streamer.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/detached_thread.hpp"
#include "base/diagnostics.hpp"
#include "ibkr/connect/fetch.hpp"
#include "ibkr/connect/order_tracker.hpp"
#include "ibkr/connect/stall_watch.hpp"

namespace quilldesk::ibkr {

namespace {

// Threads spawned and not yet finished, raised in spawn and lowered by RunningThread.
std::atomic<int> g_running_threads{0};

// Counts the thread down when destroyed: declared before everything else the
// thread owns, so the count drops only after all of it is released.
struct RunningThread {
  RunningThread() = default;
  // A copy would lower the count a second time for a single raise in spawn.
  RunningThread(const RunningThread&) = delete;
  RunningThread& operator=(const RunningThread&) = delete;
  ~RunningThread() { g_running_threads.fetch_sub(1); }
};

template <typename Body>
void spawn(std::string_view name, Body body) {
  // Raised before the thread exists, so a reader of the count cannot miss a thread that is still
  // starting.
  g_running_threads.fetch_add(1);
  spawn_detached(name, [body = std::move(body)]() mutable {
    RunningThread running;
    // Locals are destroyed in reverse order, so moving the body into one declared after the
    // counter releases its subscriptions and handle first. Left in the closure, they would outlive
    // the countdown.
    auto owned = std::move(body);
    owned();
  });
}

std::int64_t now_epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool timed_out(const Error& error) { return client_error_text(error) == tws::kTimedOutText; }

// The account summary, with the request and its answer told to `watch`.
Result<std::optional<AccountMetrics>> watched_summary(tws::TwsClient& client,
                                                      const std::string& account, StallWatch& watch,
                                                      std::chrono::milliseconds wait) {
  const auto ticket = watch.asked(StallWatch::Clock::now());
  auto summary = request_account_summary(client, account, wait);
  if (summary || !timed_out(summary.error())) {
    watch.answered(ticket, StallWatch::Clock::now());
  } else {
    watch.unanswered(ticket);
  }
  return summary;
}

// The PnL thread: one MetricsUpdate per PnL message, for the account orders
// go to; an account switch moves the subscription to the new account. After
// `probe_every` without a PnL message it asks for the summary anyway (and
// sends it with the last PnL figures), so a silent stream is noticed.
void run_pnl(tws::Subscription<tws::PnlMessage> pnl, std::shared_ptr<IbkrHandle> handle,
             std::shared_ptr<std::atomic<bool>> shutdown, EventSender events,
             std::shared_ptr<StallWatch> watch, StreamTimings timings) {
  const std::chrono::milliseconds wait = timings.source_wait;
  std::string account = handle->account();
  std::uint64_t seen_switches = 0;           // the subscription of the connect
  std::optional<tws::PnlMessage> last;       // of `account`
  auto asked_at = StallWatch::Clock::now();  // the connect asked just now
  while (!shutdown->load()) {
    if (const AccountChoice choice = handle->account_choice(); choice.switches != seen_switches) {
      seen_switches = choice.switches;
      account = choice.account;
      auto client = handle->client();
      if (!client) break;
      auto moved = (*client)->pnl(account, "");
      client->reset();
      if (!moved) break;
      pnl = std::move(*moved);  // cancels the previous account's
      last.reset();
    }
    auto message = pnl.next(wait);
    if (message) {
      last = std::move(*message);
    } else if (!timed_out(message.error())) {
      break;
    } else if (StallWatch::Clock::now() - asked_at < timings.probe_every) {
      continue;
    }
    const bool probe = !message;
    auto client = handle->client();
    if (!client) break;
    asked_at = StallWatch::Clock::now();
    auto summary = watched_summary(**client, account, *watch, timings.answer_wait);
    client->reset();
    // A probe sends only what it learnt; an unanswered one, nothing.
    if (probe && (!last || !summary || !*summary)) continue;
    AccountMetrics metrics = metrics_for_pnl(*last, summary.value_or(std::nullopt));
    if (!events.send(event::MetricsUpdate{std::move(metrics), account})) break;
  }
  diag_line("[ibkr] P&L stream thread exited");
}

// TWS's notices about its own link to IB.
std::optional<event::BrokerLink> link_event(const tws::ErrorMessage& notice) {
  if (notice.id != -1) return std::nullopt;
  switch (notice.code) {
    case 1100:
      return event::BrokerLink{event::BrokerLink::State::Lost, notice.message};
    case 1101:
      return event::BrokerLink{event::BrokerLink::State::RestoredDataLost, notice.message};
    case 1102:
      return event::BrokerLink{event::BrokerLink::State::Restored, notice.message};
    default:
      return std::nullopt;
  }
}

void run_orders(tws::Subscription<tws::OrderEvent> updates, std::shared_ptr<IbkrHandle> handle,
                std::shared_ptr<std::atomic<bool>> shutdown, EventSender events,
                std::chrono::milliseconds idle_pause) {
  // Only the id is kept: a reference to the client held here would keep the
  // connection open past disconnect.
  const std::int32_t own_client_id = [&handle] {
    const auto client = handle->client();
    return client ? (*client)->client_id() : 0;
  }();
  OrderTracker tracker(
      handle->order_times(), [&handle](std::int32_t id) { return handle->placed_order(id); },
      own_client_id, [&handle](std::int32_t id, const tws::OpenOrder* open) {
        return handle->change_answered(id, open);
      });
  while (!shutdown->load()) {
    auto update = updates.try_next();
    // The stream ends only with the connection: then so does this thread.
    if (!update) break;
    if (!*update) {
      std::this_thread::sleep_for(idle_pause);
      continue;
    }
    if (const auto* notice = std::get_if<tws::ErrorMessage>(&**update)) {
      if (auto link = link_event(*notice)) {
        // Data lost: every market-data line is requested again.
        if (link->state == event::BrokerLink::State::RestoredDataLost) handle->reopen_quote_line();
        if (!events.send(std::move(*link))) break;
        continue;
      }
    }
    auto outcome = tracker.apply(**update);
    if (auto* order = std::get_if<Order>(&outcome)) {
      // Filed under its own account: an order of another account never
      // shows among the current account's.
      std::string account = order->account.value_or(handle->account());
      if (!events.send(event::Orders{std::move(account), {std::move(*order)}})) break;
    } else if (auto* notice = std::get_if<OrderTracker::Notice>(&outcome)) {
      if (!events.send(event::Notice{std::move(notice->text)})) break;
    }
  }
  diag_line("[ibkr] order stream thread exited");
}

// What the quote thread's lines share: their numbering, and whether this
// session has asked TWS for delayed data (the type applies to every request
// sent after it).
struct QuoteLineShared {
  std::uint64_t last_id = 0;
  bool asked_delayed = false;
};

// One market-data line of the quote thread.
class QuoteLine {
 public:
  QuoteLine(std::shared_ptr<IbkrHandle> handle, QuoteLineShared& shared)
      : handle_(std::move(handle)), shared_(&shared) {}

  // False when the client is gone or its connection dropped.
  bool open(const std::string& symbol) {
    close();
    auto client = handle_->client();
    if (!client || !(*client)->connected()) return false;
    symbol_ = symbol;
    id_ = ++shared_->last_id;
    delivered_ = false;
    opened_delayed_ = shared_->asked_delayed;
    auto line = (*client)->market_data(tws::stock_contract(symbol));
    if (line) line_.emplace(std::move(*line));
    return true;
  }
  void close() {
    line_.reset();  // cancels the request at TWS
  }
  bool is_open() const { return line_.has_value(); }
  const std::string& symbol() const { return symbol_; }
  // Which line this is: a new number for every line opened.
  std::uint64_t id() const { return id_; }
  // Whether a quote of this line went to the screen.
  bool delivered() const { return delivered_; }
  void mark_delivered() { delivered_ = true; }

  enum class Next { Quote, Idle, Ended, ConnectionGone };
  // Waits up to `wait` for a tick; with no wait, only looks.
  Next next(std::chrono::milliseconds wait, tws::StockQuote& quote) {
    Result<tws::StockQuote> item = fail(Error::config(tws::kTimedOutText));
    if (wait.count() > 0) {
      item = line_->next(wait);
    } else if (auto queued = line_->try_next(); !queued) {
      item = std::unexpected(std::move(queued.error()));
    } else if (*queued) {
      item = std::move(**queued);
    }
    if (item) {
      quote = std::move(*item);
      return Next::Quote;
    }
    const std::string why = client_error_text(item.error());
    if (why == tws::kTimedOutText) return Next::Idle;
    line_.reset();
    auto client = handle_->client();
    if (!client || !(*client)->connected()) return Next::ConnectionGone;
    // TWS has no live data for this login: ask for delayed data, once per
    // session, and open again; a line opened before that was asked is
    // opened again too.
    if (why.find("354") != std::string::npos && !opened_delayed_) {
      if (shared_->asked_delayed ||
          (*client)->request_market_data_type(tws::MarketDataType::Delayed)) {
        shared_->asked_delayed = true;
        client->reset();
        if (!open(symbol_)) return Next::ConnectionGone;
        return Next::Idle;
      }
    }
    return Next::Ended;
  }

 private:
  std::shared_ptr<IbkrHandle> handle_;
  QuoteLineShared* shared_;
  std::string symbol_;
  std::uint64_t id_ = 0;
  bool delivered_ = false;
  bool opened_delayed_ = false;  // opened after delayed data was asked for
  std::optional<tws::Subscription<tws::StockQuote>> line_;
};

// The quote a closed line leaves: nothing, so that the symbol's last prices
// never price an order once no line feeds them.
event::PriceUpdate withdrawn_quote(const QuoteLine& line) {
  PriceQuote nothing;
  nothing.symbol = line.symbol();
  return event::PriceUpdate{std::move(nothing), false, true, line.id()};
}

// With several lines the first (the active symbol's) is waited on this long
// at most, so that the others' ticks wait no longer than that.
constexpr std::chrono::milliseconds kOtherLinesWait{20};
// Ticks taken from one of the other lines per pass, so that a busy one
// cannot keep the first line waiting.
constexpr int kTicksPerOtherLine = 32;

// Makes `lines` the lines of `wish`, in its order: a line whose symbol is
// still wished (and that still streams) is kept, the others are closed,
// their quotes withdrawn; on `reopen` every line is opened again. False when
// the stream is gone (a send failed or the connection dropped).
bool follow_wish(const std::shared_ptr<IbkrHandle>& handle, QuoteLineShared& shared,
                 const QuoteWish& wish, bool reopen, std::vector<QuoteLine>& lines,
                 EventSender& events) {
  const auto wished = [&](const std::string& symbol) {
    return std::find(wish.symbols.begin(), wish.symbols.end(), symbol) != wish.symbols.end();
  };
  std::vector<QuoteLine> kept;
  for (QuoteLine& line : lines) {
    if (!reopen && line.is_open() && wished(line.symbol())) {
      kept.push_back(std::move(line));
      continue;
    }
    if (line.delivered() && !events.send(withdrawn_quote(line))) return false;
    line.close();
  }
  std::vector<QuoteLine> ordered;
  ordered.reserve(wish.symbols.size());
  for (const std::string& symbol : wish.symbols) {
    const auto found = std::find_if(kept.begin(), kept.end(),
                                    [&](const QuoteLine& line) { return line.symbol() == symbol; });
    if (found != kept.end()) {
      ordered.push_back(std::move(*found));
      kept.erase(found);
      continue;
    }
    QuoteLine line(handle, shared);
    if (!line.open(symbol)) return false;
    ordered.push_back(std::move(line));
  }
  lines = std::move(ordered);
  return true;
}

void run_quotes(std::shared_ptr<IbkrHandle> handle, std::shared_ptr<std::atomic<bool>> shutdown,
                EventSender events, std::chrono::milliseconds wait) {
  QuoteLineShared shared;
  std::vector<QuoteLine> lines;  // in the order asked for: the active symbol's first
  std::uint64_t seen_generation = 0;
  std::uint64_t seen_reopen = 0;
  bool running = true;
  while (running && !shutdown->load()) {
    const QuoteWish wish = handle->quote_wish();
    if (wish.generation != seen_generation || wish.reopen != seen_reopen) {
      const bool reopen = wish.reopen != seen_reopen;
      seen_generation = wish.generation;
      seen_reopen = wish.reopen;
      if (!follow_wish(handle, shared, wish, reopen, lines, events)) break;
    }
    const auto first_open =
        std::find_if(lines.begin(), lines.end(), [](const QuoteLine& line) { return line.is_open(); });
    if (first_open == lines.end()) {
      auto client = handle->client();
      if (!client || !(*client)->connected()) break;
      client->reset();
      std::this_thread::sleep_for(wait);
      continue;
    }
    const bool alone = std::count_if(lines.begin(), lines.end(),
                                     [](const QuoteLine& line) { return line.is_open(); }) == 1;
    for (auto line = first_open; running && line != lines.end(); ++line) {
      const bool waited_on = line == first_open;
      for (int taken = 0; line->is_open() && (waited_on ? taken < 1 : taken < kTicksPerOtherLine);
           ++taken) {
        tws::StockQuote quote;
        const auto next = line->next(
            waited_on ? (alone ? wait : std::min(wait, kOtherLinesWait)) : std::chrono::milliseconds(0),
            quote);
        if (next == QuoteLine::Next::ConnectionGone) {
          running = false;
          break;
        }
        if (next != QuoteLine::Next::Quote) break;
        if (!quote.bid && !quote.ask && !quote.last && !line->delivered()) {
          continue;  // only the data type so far
        }
        PriceQuote price{line->symbol(), quote.bid, quote.ask, quote.last, now_epoch_ms(),
                         quote.close};
        line->mark_delivered();
        if (!events.send(event::PriceUpdate{std::move(price), quote.delayed, true, line->id()})) {
          running = false;
          break;
        }
      }
    }
  }
  for (QuoteLine& line : lines) line.close();
  diag_line("[ibkr] quote stream thread exited");
}

// What the standing positions subscription has said, per account, in the
// order TWS first named each position.
class PositionBook {
 public:
  void apply(const tws::PositionMessage& message) {
    auto& held = accounts_[message.account];
    const auto same = std::ranges::find_if(held, [&](const tws::PositionMessage& known) {
      return known.contract.con_id == message.contract.con_id;
    });
    if (same != held.end()) {
      *same = message;
    } else {
      held.push_back(message);
    }
  }
  // The account's open positions (size 0 left out), as records.
  std::vector<Position> of(const std::string& account) const {
    std::vector<Position> list;
    const auto found = accounts_.find(account);
    if (found == accounts_.end()) return list;
    for (const auto& message : found->second) {
      if (message.position && *message.position == 0) continue;
      list.push_back(position_from_ibkr(message));
    }
    return list;
  }

 private:
  std::map<std::string, std::vector<tws::PositionMessage>> accounts_;
};

// The new account's open orders and metrics, after its switch went out; a
// request that fails sends nothing, so no list reads as empty.
bool send_switch_snapshot(IbkrHandle& handle, const std::string& account, EventSender& events,
                          StallWatch& watch, std::chrono::milliseconds wait) {
  auto client = handle.client();
  if (!client) return true;
  if (auto orders = request_open_orders(**client, handle.order_times(), wait)) {
    std::erase_if(*orders, [&](const Order& order) { return order.account != account; });
    if (!events.send(event::Orders{account, OrderList(std::move(*orders))})) return false;
  }
  if (auto metrics = watched_summary(**client, account, watch, wait); metrics && *metrics) {
    if (!events.send(event::MetricsUpdate{std::move(**metrics), account})) return false;
  }
  return true;
}

// The position thread: a standing positions subscription (TWS sends a
// position on every change), a Positions event of the current account for
// each change once the first list has ended, the account switch, and the
// stall watch's verdict.
void follow_positions(const std::shared_ptr<IbkrHandle>& handle,
                      const std::shared_ptr<std::atomic<bool>>& shutdown, EventSender& events,
                      StallWatch& watch, const StreamTimings& timings) {
  using Clock = StallWatch::Clock;
  PositionBook book;
  AccountChoice choice = handle->account_choice();
  // A switch made before this thread began is sent as any later one.
  choice.switches = 0;
  // The first answer is a whole list with its end marker: no other
  // positions request may be answered at the same time.
  auto one_at_a_time = handle->positions_lock();
  std::optional<tws::Subscription<tws::PositionEvent>> standing;
  std::optional<Error> ended;
  {
    auto client = handle->client();
    if (!client) return;
    auto opened = (*client)->positions();
    if (!opened) {
      ended = std::move(opened.error());
    } else {
      standing.emplace(std::move(*opened));
    }
  }
  const auto asked_at = Clock::now();
  std::optional<StallWatch::Ticket> first_answer = watch.asked(asked_at);
  // Bounded as a fetch is: a refresh waiting for the lock never waits
  // longer than its own request would.
  const auto give_up = asked_at + timings.answer_wait;
  bool listed = false;  // the first list has ended: the book is whole
  bool stalled = false;
  bool sending = true;
  while (sending && !ended && !shutdown->load()) {
    const auto now = Clock::now();
    if (one_at_a_time.owns_lock() && now >= give_up) {
      one_at_a_time.unlock();
      if (first_answer) watch.unanswered(*std::exchange(first_answer, std::nullopt));
    }
    if (const bool stalled_now = watch.stalled(now); stalled_now != stalled) {
      stalled = stalled_now;
      diag_line(stalled ? fmt::format("[ibkr] stream stalled: a request unanswered for {} ms",
                                      watch.stall_after().count())
                        : std::string("[ibkr] stream answers again"));
      sending = events.send(event::StreamStall{stalled, watch.stall_after()});
      continue;
    }
    if (const AccountChoice now_chosen = handle->account_choice();
        listed && now_chosen.switches != choice.switches) {
      choice = now_chosen;
      sending = events.send(event::AccountSwitched{choice.account, book.of(choice.account)}) &&
                send_switch_snapshot(*handle, choice.account, events, watch, timings.answer_wait);
      continue;
    }
    auto item = standing->next(timings.source_wait);
    if (!item) {
      if (!timed_out(item.error())) ended = std::move(item.error());
      continue;
    }
    if (first_answer) watch.answered(*std::exchange(first_answer, std::nullopt), Clock::now());
    // Take every change queued now, then send the account's list once.
    bool changed = false;
    for (auto next = std::optional(std::move(*item)); next;) {
      if (const auto* message = std::get_if<tws::PositionMessage>(&*next)) {
        book.apply(*message);
        changed |= message->account == choice.account;
      } else if (!listed) {
        listed = true;
        changed = true;
        one_at_a_time = {};  // the end marker of the first list: others may ask now
      }
      auto queued = standing->try_next();
      if (!queued) break;
      next = std::move(*queued);
    }
    if (changed && listed) {
      sending = events.send(event::Positions{choice.account, book.of(choice.account)});
    }
  }
  if (first_answer) watch.unanswered(*first_answer);
  if (ended && sending && !shutdown->load()) {
    (void)events.send(event::ConnectionLost{client_error_text(*ended)});
  }
}

void run_positions(std::shared_ptr<IbkrHandle> handle, std::shared_ptr<std::atomic<bool>> shutdown,
                   EventSender events, std::shared_ptr<StallWatch> watch,
                   const StreamTimings& timings) {
  follow_positions(handle, shutdown, events, *watch, timings);
  diag_line("[ibkr] position stream thread exited");
}

void run_coordinator(tws::Subscription<tws::OrderEvent> order_updates,
                     tws::Subscription<tws::PnlMessage> pnl, std::shared_ptr<IbkrHandle> handle,
                     std::shared_ptr<std::atomic<bool>> shutdown, EventSender events,
                     StreamTimings timings) {
  auto watch = std::make_shared<StallWatch>(timings.stall_after);
  spawn("ibkr-pnl", [pnl = std::move(pnl), handle, shutdown, events, watch, timings]() mutable {
    run_pnl(std::move(pnl), handle, shutdown, events, watch, timings);
  });
  spawn("ibkr-orders", [updates = std::move(order_updates), handle, shutdown, events,
                        pause = timings.order_poll]() mutable {
    run_orders(std::move(updates), handle, shutdown, events, pause);
  });
  spawn("ibkr-quotes", [handle, shutdown, events, wait = timings.quote_wait]() mutable {
    run_quotes(handle, shutdown, events, wait);
  });
  run_positions(std::move(handle), std::move(shutdown), std::move(events), std::move(watch),
                timings);
}

}  // namespace

IbkrStreamer::IbkrStreamer(tws::Subscription<tws::OrderEvent> order_updates,
                           tws::Subscription<tws::PnlMessage> pnl,
                           std::shared_ptr<IbkrHandle> handle,
                           std::shared_ptr<std::atomic<bool>> shutdown, StreamTimings timings)
    : order_updates_(std::move(order_updates)),
      pnl_(std::move(pnl)),
      handle_(std::move(handle)),
      shutdown_(std::move(shutdown)),
      timings_(timings) {}

// Callable only on an rvalue because it moves the subscriptions, handle and flag out, leaving
// nothing for a second start. It returns without waiting for the threads; events sent before the
// caller reads go to the channel.
Result<EventReceiver> IbkrStreamer::start() && {
  auto [events, receiver] = make_channel<BrokerEvent>();
  spawn("ibkr-positions", [updates = std::move(order_updates_), pnl = std::move(pnl_),
                           handle = std::move(handle_), shutdown = std::move(shutdown_),
                           events = std::move(events), timings = timings_]() mutable {
    run_coordinator(std::move(updates), std::move(pnl), std::move(handle), std::move(shutdown),
                    std::move(events), timings);
  });
  // The explicit move is needed because a structured binding is not moved implicitly on return.
  return std::move(receiver);
}

// Falls back to 0 only once the thread bodies and all they own are destroyed, so it can be used to
// wait for a full wind-down.
int running_stream_threads() { return g_running_threads.load(); }

}  // namespace quilldesk::ibkr

#include "ibkr/connect/streamer.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/detached_thread.hpp"
#include "base/diagnostics.hpp"
#include "ibkr/connect/fetch.hpp"
#include "ibkr/connect/order_tracker.hpp"

namespace quilldesk::ibkr {

namespace {

std::atomic<int> g_running_threads{0};

// Counts the thread down when destroyed: declared before everything else the
// thread owns, so the count drops only after all of it is released.
struct RunningThread {
  RunningThread() = default;
  RunningThread(const RunningThread&) = delete;
  RunningThread& operator=(const RunningThread&) = delete;
  ~RunningThread() { g_running_threads.fetch_sub(1); }
};

template <typename Body>
void spawn(std::string_view name, Body body) {
  g_running_threads.fetch_add(1);
  spawn_detached(name, [body = std::move(body)]() mutable {
    RunningThread running;
    auto owned = std::move(body);
    owned();
  });
}

std::int64_t now_epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void run_pnl(tws::Subscription<tws::PnlMessage> pnl, std::shared_ptr<IbkrHandle> handle,
             EventSender events) {
  const std::string account = handle->account();
  while (true) {
    auto message = pnl.next();
    if (!message) break;
    auto client = handle->client();
    if (!client) break;
    AccountMetrics metrics = metrics_for_pnl(*message, fetch_account_summary(**client, account));
    client->reset();
    if (!events.send(event::MetricsUpdate{std::move(metrics), account})) break;
  }
  diag_line("[ibkr] P&L stream thread exited");
}

void run_orders(tws::Subscription<tws::OrderEvent> updates, std::shared_ptr<IbkrHandle> handle,
                std::shared_ptr<std::atomic<bool>> shutdown, EventSender events,
                std::chrono::milliseconds idle_pause) {
  OrderTracker tracker(handle->order_times());
  while (!shutdown->load()) {
    auto update = updates.try_next();
    // An error of the stream counts as an empty poll: only the shutdown flag
    // or a dropped receiver ends this thread.
    if (!update || !*update) {
      std::this_thread::sleep_for(idle_pause);
      continue;
    }
    const std::string account = handle->account();
    auto order = tracker.apply(**update);
    if (!order) continue;
    if (!events.send(event::Orders{account, {std::move(*order)}})) break;
  }
  diag_line("[ibkr] order stream thread exited");
}

// The one market-data line of the quote thread.
class QuoteLine {
 public:
  explicit QuoteLine(std::shared_ptr<IbkrHandle> handle) : handle_(std::move(handle)) {}

  // False when the client is gone or its connection dropped.
  bool open(const std::string& symbol) {
    close();
    auto client = handle_->client();
    if (!client || !(*client)->connected()) return false;
    symbol_ = symbol;
    auto line = (*client)->market_data(tws::stock_contract(symbol));
    if (line) line_.emplace(std::move(*line));
    return true;
  }
  void close() {
    line_.reset();  // cancels the request at TWS
  }
  bool is_open() const { return line_.has_value(); }
  const std::string& symbol() const { return symbol_; }

  enum class Next { Quote, Idle, Ended, ConnectionGone };
  Next next(std::chrono::milliseconds wait, tws::StockQuote& quote) {
    auto item = line_->next(wait);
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
    // session (the type applies to every later request), and open again.
    if (why.find("354") != std::string::npos && !asked_delayed_) {
      asked_delayed_ = true;
      if ((*client)->request_market_data_type(tws::MarketDataType::Delayed)) {
        client->reset();
        if (!open(symbol_)) return Next::ConnectionGone;
        return Next::Idle;
      }
    }
    return Next::Ended;
  }

 private:
  std::shared_ptr<IbkrHandle> handle_;
  std::string symbol_;
  std::optional<tws::Subscription<tws::StockQuote>> line_;
  bool asked_delayed_ = false;
};

void run_quotes(std::shared_ptr<IbkrHandle> handle, std::shared_ptr<std::atomic<bool>> shutdown,
                EventSender events, std::chrono::milliseconds wait) {
  QuoteLine line(handle);
  std::uint64_t seen_generation = 0;
  while (!shutdown->load()) {
    const QuoteWish wish = handle->quote_wish();
    if (wish.generation != seen_generation) {
      seen_generation = wish.generation;
      const bool same_line = line.is_open() && wish.symbol == line.symbol();
      if (!wish.symbol) {
        line.close();
      } else if (!same_line && !line.open(*wish.symbol)) {
        break;
      }
    }
    if (!line.is_open()) {
      auto client = handle->client();
      if (!client || !(*client)->connected()) break;
      client->reset();
      std::this_thread::sleep_for(wait);
      continue;
    }
    tws::StockQuote quote;
    const auto next = line.next(wait, quote);
    if (next == QuoteLine::Next::ConnectionGone) break;
    if (next != QuoteLine::Next::Quote) continue;
    if (!quote.bid && !quote.ask && !quote.last) continue;  // only the data type so far
    PriceQuote price{line.symbol(), quote.bid, quote.ask, quote.last, now_epoch_ms()};
    if (!events.send(event::PriceUpdate{std::move(price), quote.delayed})) break;
  }
  line.close();
  diag_line("[ibkr] quote stream thread exited");
}

void run_coordinator(tws::Subscription<tws::OrderEvent> order_updates,
                     tws::Subscription<tws::PnlMessage> pnl, std::shared_ptr<IbkrHandle> handle,
                     std::shared_ptr<std::atomic<bool>> shutdown, EventSender events,
                     StreamTimings timings) {
  spawn("ibkr-pnl", [pnl = std::move(pnl), handle, events]() mutable {
    run_pnl(std::move(pnl), handle, events);
  });
  spawn("ibkr-orders", [updates = std::move(order_updates), handle, shutdown, events,
                        pause = timings.order_poll]() mutable {
    run_orders(std::move(updates), handle, shutdown, events, pause);
  });
  spawn("ibkr-quotes", [handle, shutdown, events, wait = timings.quote_wait]() mutable {
    run_quotes(handle, shutdown, events, wait);
  });

  int counter = 0;
  while (true) {
    if (counter < timings.poll_steps) {
      if (shutdown->load()) break;
      std::this_thread::sleep_for(timings.poll_step);
      ++counter;
      continue;
    }
    auto client = handle->client();
    if (!client) break;
    const std::string account = handle->account();
    auto positions = fetch_positions(**client, account);
    client->reset();
    if (!events.send(event::Positions{account, std::move(positions)})) break;
    counter = 0;
  }
  diag_line("[ibkr] position polling thread exited");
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

Result<EventReceiver> IbkrStreamer::start() && {
  auto [events, receiver] = make_channel<BrokerEvent>();
  spawn("ibkr-positions", [updates = std::move(order_updates_), pnl = std::move(pnl_),
                           handle = std::move(handle_), shutdown = std::move(shutdown_),
                           events = std::move(events), timings = timings_]() mutable {
    run_coordinator(std::move(updates), std::move(pnl), std::move(handle), std::move(shutdown),
                    std::move(events), timings);
  });
  return std::move(receiver);
}

int running_stream_threads() { return g_running_threads.load(); }

}  // namespace quilldesk::ibkr

// What drawing costs the event loop.
//
//  BM_DrawEmptyMainScreen_200x50   one whole frame (render + diff + escape
//                                  encoding) of the disconnected main screen
//  BM_DrawQuoteChange_80x24        one frame after a single bid changed on a
//                                  connected screen; reports bytes written and
//                                  their share of a full redraw
//  BM_QuoteFrame_120x40/N          one loop pass for one quote (the event
//                                  drained and applied, selections followed,
//                                  the frame drawn and written) with N
//                                  session orders on the orders table
//  BM_OrdersFlood_120x40/N         one loop pass for one Orders event of N
//                                  new orders (a day's list in one message)
//                                  on a session that has none: the event
//                                  drained and applied, the session list
//                                  built, selections followed, the frame
//                                  drawn and written
//  BM_QuoteFrameRecording_120x40/R  the same pass with 10 session orders and
//                                  the CPU of the whole process, without
//                                  (R=0) and with (R=1) the session being
//                                  recorded (--record): the recording's
//                                  writer thread counts
//  BM_MarketViewQuote_160x40/N    one loop pass for one quote as above,
//                                  with no watchlist (N = 0, the active
//                                  symbol's quote) or a watchlist of N
//                                  symbols (a watched symbol's quote)
// Judged in docs/performance.md: draw time as a share of the 100 ms frame
// budget, quote-change bytes as a share of a full redraw, and a quote's cost
// with 10,000 session orders as a multiple of the same with 10.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "app.hpp"
#include "config/credentials.hpp"
#include "counting_backend.hpp"
#include "day_of_orders.hpp"
#include "render.hpp"
#include "session_recording.hpp"
#include "term/terminal.hpp"

namespace {

using namespace quilldesk;

using bench::CountingBackend;
using bench::day_of_orders;

tui::App make_app() {
  Config config;
  config.broker.base_url = "https://demo.invalid";
  return tui::make_app(
      config, [](const Config&) -> Result<BrokerSession> { return fail(Error::http("none")); },
      std::make_shared<MemoryCredentialStore>());
}

class NoBroker final : public BrokerHandle {
 public:
  Result<std::string> place_order(const OrderRequest&) override { return std::string(); }
  Result<std::string> cancel_order(std::string_view, std::string_view) override {
    return std::string();
  }
  Result<std::string> close_position(std::string_view, std::string_view) override {
    return std::string();
  }
  Result<std::vector<SymbolSuggest>> search_symbol(std::string_view) override { return {}; }
  Result<Instrument> get_instrument_info(std::string_view) override { return Instrument{}; }
  Result<void> switch_account(std::string_view) override { return {}; }
  std::string_view broker_name() const override { return "dxtrade"; }
};

void fill_connected(tui::App& app) {
  app.handle = std::make_shared<NoBroker>();
  app.broker_name = "dxtrade";
  Account account{.id = "ACC-1", .accountCode = "ACC-1", .paperMoney = true};
  app.state.accounts = {account};
  app.state.current_account = account;
  app.state.metrics = AccountMetrics{.openPl = -12.5,
                                     .equity = 100000,
                                     .initialMargin = 2500,
                                     .stockBuyingPower = 400000,
                                     .dayClosedPl = 30};
  for (const char* symbol : {"AAPL", "MSFT", "TSLA", "NVDA"}) {
    Position p;
    p.symbol = symbol;
    p.quantity = 100;
    p.cost = 19025;
    p.costBasis = 19025;
    app.state.positions.push_back(p);
  }
  for (int i = 0; i < 8; ++i) {
    Order o;
    o.orderId = std::to_string(i);
    o.instrument = "AAPL";
    o.side = i % 2 ? "SELL" : "BUY";
    o.type = "LIMIT";
    o.status = i < 4 ? "FILLED" : "WORKING";
    o.quantity = 10;
    o.limitPrice = 190.25;
    o.transactionTime = "2025-03-04T14:05:0" + std::to_string(i) + "Z";
    app.session_orders.insert_or_assign(*o.orderId, o);
  }
  app.positions_table.selected = 0;
  app.active_symbol = "AAPL";
  app.state.quotes["AAPL"] =
      PriceQuote{.symbol = "AAPL", .bid = 190.20, .ask = 190.25, .last = 190.22};
}

void BM_DrawEmptyMainScreen_200x50(benchmark::State& state) {
  tui::App app = make_app();
  term::Terminal<CountingBackend> terminal(CountingBackend{{200, 50}});
  for (auto _ : state) {
    terminal.clear();  // every iteration draws the whole frame
    auto drawn = terminal.draw([&](term::Frame& frame) { tui::render(frame, app); });
    benchmark::DoNotOptimize(drawn);
  }
}
BENCHMARK(BM_DrawEmptyMainScreen_200x50)->Unit(benchmark::kMicrosecond);

void BM_DrawQuoteChange_80x24(benchmark::State& state) {
  tui::App app = make_app();
  fill_connected(app);
  term::Terminal<CountingBackend> terminal(CountingBackend{{80, 24}});
  auto draw = [&] {
    auto& backend = terminal.backend();
    const std::size_t before = backend.bytes;
    auto drawn = terminal.draw([&](term::Frame& frame) { tui::render(frame, app); });
    benchmark::DoNotOptimize(drawn);
    return backend.bytes - before;
  };
  const std::size_t full = draw();  // the first frame is a full redraw
  std::size_t changed = 0;
  double bid = 190.20;
  for (auto _ : state) {
    bid = bid > 190.5 ? 190.20 : bid + 0.01;
    app.state.quotes["AAPL"].bid = bid;
    changed = draw();
  }
  state.counters["full_redraw_bytes"] = static_cast<double>(full);
  state.counters["quote_change_bytes"] = static_cast<double>(changed);
  state.counters["share_of_full_pct"] =
      100.0 * static_cast<double>(changed) / static_cast<double>(full);
}
BENCHMARK(BM_DrawQuoteChange_80x24)->Unit(benchmark::kMicrosecond);


// One loop pass per iteration for one quote, on a connected session with
// `orders` session orders, the orders table focused.
void run_quote_frames(benchmark::State& state, tui::App& app, int orders) {
  fill_connected(app);
  app.session_orders.clear();
  auto [feed, events] = make_channel<BrokerEvent>();
  app.event_rx.emplace(std::move(events));
  (void)feed.send(event::Orders{"ACC-1", day_of_orders(orders)});
  tui::update_before_draw(app);
  app.orders_focused = true;
  app.orders_table.selected = 0;
  tui::update_before_draw(app);

  term::Terminal<CountingBackend> terminal(CountingBackend{{120, 40}});
  (void)terminal.draw([&](term::Frame& frame) { tui::render(frame, app); });
  const std::string symbol = *app.active_symbol;
  double bid = 100.0;
  for (auto _ : state) {
    bid = bid > 101.0 ? 100.0 : bid + 0.01;
    (void)feed.send(event::PriceUpdate{{.symbol = symbol, .bid = bid, .ask = bid + 0.05}});
    tui::update_before_draw(app);
    auto drawn = terminal.draw([&](term::Frame& frame) { tui::render(frame, app); });
    benchmark::DoNotOptimize(drawn);
  }
}

void BM_QuoteFrame_120x40(benchmark::State& state) {
  tui::App app = make_app();
  run_quote_frames(state, app, static_cast<int>(state.range(0)));
  state.counters["session_orders"] = static_cast<double>(app.session_orders.size());
}
BENCHMARK(BM_QuoteFrame_120x40)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

void BM_QuoteFrameRecording_120x40(benchmark::State& state) {
  const bool recording = state.range(0) != 0;
  const auto path = std::filesystem::temp_directory_path() /
                    fmt::format("qd-bench-recording-{}.jsonl", ::getpid());
  tui::App app = make_app();
  if (recording) {
    auto recorder = tui::start_recording(path, app.config);
    if (!recorder) {
      state.SkipWithError(recorder.error().c_str());
      return;
    }
    app.recorder = std::move(*recorder);
  }
  run_quote_frames(state, app, 10);
  // The writer's work for the last quotes is part of what they cost.
  tui::finish_recording(app);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_QuoteFrameRecording_120x40)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The event's list is made, and the session torn down, with the timer
// paused: decoding is the stream thread's work, and a day's orders are not
// let go while the session runs.
void BM_OrdersFlood_120x40(benchmark::State& state) {
  const std::vector<Order> day = day_of_orders(static_cast<int>(state.range(0)));
  std::size_t shown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<tui::App>(make_app());
    fill_connected(*app);
    app->session_orders.clear();
    app->orders_focused = true;
    app->orders_table.selected = 0;
    auto [feed, events] = make_channel<BrokerEvent>();
    app->event_rx.emplace(std::move(events));
    (void)feed.send(event::Orders{"ACC-1", day});
    term::Terminal<CountingBackend> terminal(CountingBackend{{120, 40}});
    state.ResumeTiming();

    tui::update_before_draw(*app);
    auto drawn = terminal.draw([&](term::Frame& frame) { tui::render(frame, *app); });
    benchmark::DoNotOptimize(drawn);

    state.PauseTiming();
    shown = app->session_orders.size();
    app.reset();
    state.ResumeTiming();
  }
  state.counters["session_orders"] = static_cast<double>(shown);
}
BENCHMARK(BM_OrdersFlood_120x40)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// N = 0: no watchlist, each quote is the active symbol's. N = 20: a
// watchlist of 20 quoted symbols beside the tables, each quote one of
// theirs in turn (not the active symbol's). The same screen size for both.
void BM_MarketViewQuote_160x40(benchmark::State& state) {
  const auto watched = static_cast<int>(state.range(0));
  tui::App app = make_app();
  fill_connected(app);
  std::vector<std::string> symbols;
  for (int i = 0; i < watched; ++i) symbols.push_back(fmt::format("W{:02}", i));
  if (watched > 0) app.config.watchlist = WatchlistConfig{symbols};
  auto [feed, events] = make_channel<BrokerEvent>();
  app.event_rx.emplace(std::move(events));
  for (const std::string& symbol : symbols) {
    (void)feed.send(event::PriceUpdate{
        {.symbol = symbol, .bid = 50.0, .ask = 50.05, .last = 50.02, .previousClose = 49.5}});
  }
  tui::update_before_draw(app);

  term::Terminal<CountingBackend> terminal(CountingBackend{{160, 40}});
  (void)terminal.draw([&](term::Frame& frame) { tui::render(frame, app); });
  const std::string active = *app.active_symbol;
  double bid = 100.0;
  std::size_t next = 0;
  for (auto _ : state) {
    bid = bid > 101.0 ? 100.0 : bid + 0.01;
    const std::string& symbol = watched > 0 ? symbols[next++ % symbols.size()] : active;
    (void)feed.send(
        event::PriceUpdate{{.symbol = symbol, .bid = bid, .ask = bid + 0.05, .last = bid + 0.02}});
    tui::update_before_draw(app);
    auto drawn = terminal.draw([&](term::Frame& frame) { tui::render(frame, app); });
    benchmark::DoNotOptimize(drawn);
  }
}
BENCHMARK(BM_MarketViewQuote_160x40)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

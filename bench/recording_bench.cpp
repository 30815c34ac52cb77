// Session recordings: what recording a quote costs, and replaying as fast
// as it goes (--replay FILE --speed 0),
// with no terminal: the file read and every record decoded, the events
// applied through the event loop's own path (state, session orders,
// selections) and a frame drawn every Replay::kFrameBudget, as the program
// does. Input: a recording made by the recorder itself before the timing
// starts, of a session that gets 10,000 orders:
//
//  BM_ReplayOrderFlood/0   as DXtrade sends them: one ORDERS list of 10,000
//                          orders, then 20,000 quotes over 40 symbols
//  BM_ReplayOrderFlood/1   as TWS sends them: one order an event, with a
//                          quote after every tenth
//
// Records per second: items_per_second. Judged in docs/performance.md: at
// least 50,000 events per second.
//
//  BM_ReadOrderFlood/N     the file read and decoded alone
//  BM_RecordQuote          a quote's share of the recording: the loop's copy
//                          and send, and the writer thread's line

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <benchmark/benchmark.h>

#include "recording/recorder.hpp"
#include "render.hpp"
#include "replay.hpp"
#include "session_recording.hpp"
#include "counting_backend.hpp"
#include "day_of_orders.hpp"
#include "term/terminal.hpp"

namespace {

using namespace quilldesk;

using bench::CountingBackend;

constexpr int kOrders = 10'000;


// Writes the flood's recording; its number of records after the header.
std::size_t write_flood(const std::filesystem::path& path, bool one_list) {
  Config config;
  config.broker.base_url = "https://demo.invalid";
  auto recorder = tui::start_recording(path, config);
  if (!recorder) return 0;
  AppState state;
  Account account{.id = "ACC-1", .accountCode = "ACC-1", .paperMoney = true};
  state.accounts = {account};
  state.current_account = account;
  for (int s = 0; s < 40; ++s) {
    Position p;
    p.symbol = fmt::format("S{}", s);
    p.quantity = 100;
    state.positions.push_back(p);
  }
  std::int64_t t = 1'741'097'109'000;
  std::size_t records = 0;
  recorder->record({t, recording::entry::Connected{"ibkr", std::move(state)}});
  ++records;
  if (one_list) {
    recorder->record(
        {t, recording::entry::Event{event::Orders{"ACC-1", OrderList(bench::day_of_orders(kOrders))}}});
    ++records;
    for (int i = 0; i < 2 * kOrders; ++i) {
      const double bid = 100.0 + (i % 50) * 0.01;
      recorder->record({t + 1 + i / 4, recording::entry::Event{event::PriceUpdate{
                                           {.symbol = fmt::format("S{}", i % 40),
                                            .bid = bid, .ask = bid + 0.05}}}});
      ++records;
    }
  }
  const std::vector<Order> orders = one_list ? std::vector<Order>{} : bench::day_of_orders(kOrders);
  for (int i = 0; i < kOrders && !one_list; ++i) {
    recorder->record(
        {t + i, recording::entry::Event{event::Orders{"ACC-1", OrderList{orders[i]}}}});
    ++records;
    if (i % 10 == 9) {
      const double bid = 100.0 + (i % 50) * 0.01;
      recorder->record({t + i, recording::entry::Event{event::PriceUpdate{
                                   {.symbol = "S0", .bid = bid, .ask = bid + 0.05}}}});
      ++records;
    }
  }
  (void)recorder->finish(t + kOrders, std::chrono::seconds(30));
  return records + 1;  // the end
}

void BM_ReplayOrderFlood(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() /
                    fmt::format("qd-bench-replay-{}.jsonl", ::getpid());
  const std::size_t records = write_flood(path, state.range(0) == 0);
  if (records == 0) {
    state.SkipWithError("cannot write the recording");
    return;
  }
  std::size_t orders_shown = 0;
  for (auto _ : state) {
    auto read = recording::read_recording(path);
    if (!read) {
      state.SkipWithError(read.error().c_str());
      break;
    }
    auto config = tui::recorded_config(read->header);
    auto replay = std::make_shared<tui::Replay>(std::move(*read), 0);
    tui::App app = tui::make_replay_app(std::move(*config), replay);
    term::Terminal<CountingBackend> terminal(CountingBackend{{120, 40}});
    while (!replay->finished()) {
      replay->advance(app, tui::Replay::WallClock::now());
      auto drawn = terminal.draw([&](term::Frame& frame) { tui::render(frame, app); });
      benchmark::DoNotOptimize(drawn);
    }
    orders_shown = app.session_orders.size();
    state.PauseTiming();  // a day's orders are not let go while the replay runs
    { tui::App gone = std::move(app); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
  state.counters["records"] = static_cast<double>(records);
  state.counters["session_orders"] = static_cast<double>(orders_shown);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_ReplayOrderFlood)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The file read and decoded alone: the share of the replay that is reading.
void BM_ReadOrderFlood(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() /
                    fmt::format("qd-bench-read-{}.jsonl", ::getpid());
  const std::size_t records = write_flood(path, state.range(0) == 0);
  for (auto _ : state) {
    auto read = recording::read_recording(path);
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * records));
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_ReadOrderFlood)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RecordQuote(benchmark::State& state) {
  auto [sender, receiver] = make_channel<recording::Record>();
  const BrokerEvent quote =
      event::PriceUpdate{{.symbol = "AAPL", .bid = 187.01, .ask = 187.05, .last = 187.03}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    (void)sender.send(recording::Record{1'741'097'109'123, recording::entry::Event{quote}});
    auto record = receiver.try_recv();
    const std::string line = recording::record_line(*record);
    bytes = line.size();
    benchmark::DoNotOptimize(line);
  }
  state.counters["line_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RecordQuote)->Unit(benchmark::kMicrosecond);

}  // namespace

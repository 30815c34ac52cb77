// AppState::apply over a stream of quote events, the busiest event kind of a
// DXtrade session, against the floor it cannot beat: one hash-map lookup and
// assignment of the same quote under the same key.
//
// Both loops consume a fresh copy of the same 10,000 events per iteration;
// the copy is made with the timer paused. The state persists across
// iterations, so after the first one every event updates an existing entry,
// as it does once a session has seen each symbol. Each apply is given the
// loop's time, as the main loop gives it, so a changed quote is stamped.
//
// Run with QUILLDESK_DEBUG unset: with it set, every apply writes a line.
#include <chrono>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "state/app_state.hpp"

namespace quilldesk {
namespace {

constexpr int kEvents = 10'000;
constexpr int kSymbols = 50;

// Quote messages carry bid and ask, trade messages last and time, and some
// quotes only one side: the merge sees every kind of partial update.
std::vector<PriceQuote> quote_stream() {
  std::vector<PriceQuote> out;
  out.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    PriceQuote q;
    q.symbol = fmt::format("SY{:02}", i % kSymbols);
    const double price = 100.0 + (i % 997) * 0.01;
    switch (i % 4) {
      case 0:
        q.bid = price;
        q.ask = price + 0.01;
        break;
      case 1:
        q.last = price;
        q.time = 1'700'000'000'000 + i;
        break;
      case 2:
        q.bid = price;
        break;
      case 3:
        q.ask = price + 0.02;
        q.time = 1'700'000'000'000 + i;
        break;
    }
    out.push_back(std::move(q));
  }
  return out;
}

bool debug_switch_set(benchmark::State& st) {
  if (std::getenv("QUILLDESK_DEBUG") == nullptr) return false;
  st.SkipWithError("QUILLDESK_DEBUG is set; unset it to measure apply without diagnostics");
  return true;
}

void BM_AppStateApplyPriceUpdate(benchmark::State& st) {
  if (debug_switch_set(st)) return;
  std::vector<BrokerEvent> events;
  for (PriceQuote& q : quote_stream()) events.emplace_back(event::PriceUpdate{std::move(q)});
  AppState state;
  const auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  std::vector<BrokerEvent> batch;
  for (auto _ : st) {
    st.PauseTiming();
    batch = events;
    st.ResumeTiming();
    for (BrokerEvent& e : batch) state.apply(std::move(e), now);
  }
  benchmark::DoNotOptimize(state.quotes);
  st.SetItemsProcessed(st.iterations() * kEvents);
}
BENCHMARK(BM_AppStateApplyPriceUpdate);

void BM_UnorderedMapAssignBaseline(benchmark::State& st) {
  const std::vector<PriceQuote> quotes = quote_stream();
  std::unordered_map<std::string, PriceQuote> map;
  std::vector<PriceQuote> batch;
  for (auto _ : st) {
    st.PauseTiming();
    batch = quotes;
    st.ResumeTiming();
    for (PriceQuote& q : batch) map[q.symbol] = std::move(q);
  }
  benchmark::DoNotOptimize(map);
  st.SetItemsProcessed(st.iterations() * kEvents);
}
BENCHMARK(BM_UnorderedMapAssignBaseline);

}  // namespace
}  // namespace quilldesk

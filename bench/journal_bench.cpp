// Journal throughput: one 1,000-order batch written by the journal writer.
// Compared with the sqlite3 command-line tool inserting the same rows in one
// transaction by bench/journal_vs_sqlite3.sh (see docs/performance.md).
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "order_logger.hpp"

namespace {

using quilldesk::Order;
using quilldesk::tui::JournalWriter;

std::vector<Order> make_batch(int round) {
  std::vector<Order> orders;
  orders.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    Order o;
    o.account = "ACC-1";
    o.orderId = std::to_string(round * 1000 + i);
    o.orderChainId = o.orderId;
    o.version = 1;
    o.instrument = "AAPL";
    o.side = i % 2 ? "SELL" : "BUY";
    o.type = "LIMIT";
    o.status = "WORKING";
    o.finalStatus = false;
    o.quantity = 100;
    o.limitPrice = 190.25;
    o.filledQuantity = 0;
    o.remainingQuantity = 100;
    o.tif = "DAY";
    o.issueTime = "2025-03-04T14:05:09Z";
    o.transactionTime = "2025-03-04T14:05:09Z";
    orders.push_back(std::move(o));
  }
  return orders;
}

void BM_JournalBatchOf1000(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("qd-journal-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto writer = JournalWriter::open(dir / "orders.db");
  if (!writer) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quilldesk::tui::log_event::Batch batch{"ACC-1", make_batch(round++)};
    state.ResumeTiming();
    writer->write(batch);
  }
  state.counters["rows_per_s"] = benchmark::Counter(
      1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_JournalBatchOf1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

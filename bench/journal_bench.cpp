// Journal throughput: one batch of 1,000 or 10,000 orders (a busy day's
// whole list in one ORDERS message) written by the journal writer, in one
// transaction. Compared with the sqlite3 command-line tool inserting the same
// rows in one transaction by bench/journal_vs_sqlite3.sh (see
// docs/performance.md).
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "order_logger.hpp"

namespace {

using quilldesk::Order;
using quilldesk::journal::JournalWriter;

std::vector<Order> make_batch(int round, int size) {
  std::vector<Order> orders;
  orders.reserve(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    Order o;
    o.account = "ACC-1";
    o.orderId = std::to_string(round * size + i);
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

// state.range(0): orders per batch.
void BM_JournalBatch(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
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
    quilldesk::journal::log_event::Batch batch{"ACC-1", make_batch(round++, size)};
    state.ResumeTiming();
    writer->write(batch);
  }
  state.counters["rows_per_s"] = benchmark::Counter(size * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_JournalBatch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

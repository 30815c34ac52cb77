// A real journal file, written by the terminal's journal writer, holding two
// trading days of two accounts: partial fills, a cancel with and without a
// fill, closes that match opening fills first in, first out, and a revision
// delivered again after a later one.
//
// Times are UTC; in America/New_York the ACC-1 AAPL close o4 (03:00Z on the
// 5th) still belongs to the 4th.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "order_logger.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_files.hpp"
#include "types/records.hpp"

namespace quilldesk::journal {

struct Revision {
  std::string account;
  std::string id;
  std::int64_t version;
  std::string symbol;
  std::string side;
  std::string type;
  std::string status;
  double quantity;
  std::optional<double> limit;
  double filled;
  std::optional<double> average;
  std::string effect;  // first leg's positionEffect
  std::string issued;
  std::string changed;
};

// One journal batch per entry, in this order.
inline const std::vector<std::vector<Revision>> kTradingDays = {
    {{"ACC-1", "o1", 1, "AAPL", "BUY", "LIMIT", "WORKING", 100, 10.0, 0, std::nullopt, "OPENING",
      "2025-03-04T14:00:00Z", "2025-03-04T14:00:00Z"},
     {"ACC-1", "o3", 1, "MSFT", "BUY", "LIMIT", "WORKING", 10, 300.0, 0, std::nullopt, "OPENING",
      "2025-03-04T14:10:00Z", "2025-03-04T14:10:00Z"}},
    {{"ACC-1", "o1", 2, "AAPL", "BUY", "LIMIT", "WORKING", 100, 10.0, 40, 10.0, "OPENING",
      "2025-03-04T14:00:00Z", "2025-03-04T14:01:00Z"}},
    {{"ACC-1", "o1", 3, "AAPL", "BUY", "LIMIT", "FILLED", 100, 10.0, 100, 10.0, "OPENING",
      "2025-03-04T14:00:00Z", "2025-03-04T14:02:00Z"},
     {"ACC-1", "o2", 1, "AAPL", "SELL", "LIMIT", "FILLED", 60, 10.5, 60, 10.5, "CLOSING",
      "2025-03-04T15:00:00Z", "2025-03-04T15:00:30Z"},
     {"ACC-1", "o3", 2, "MSFT", "BUY", "LIMIT", "CANCELED", 10, 300.0, 0, std::nullopt, "OPENING",
      "2025-03-04T14:10:00Z", "2025-03-04T14:20:00Z"}},
    // ACC-2 shorts and covers AAPL between ACC-1's two closes: matched
    // across accounts, its cover would eat ACC-1's lot instead.
    {{"ACC-2", "o7", 1, "AAPL", "SELL", "MARKET", "FILLED", 10, std::nullopt, 10, 12.0, "OPENING",
      "2025-03-04T16:00:00Z", "2025-03-04T16:00:00Z"},
     {"ACC-2", "o8", 1, "AAPL", "BUY", "LIMIT", "FILLED", 10, 11.0, 10, 11.0, "CLOSING",
      "2025-03-04T16:30:00Z", "2025-03-04T16:30:00Z"}},
    {{"ACC-1", "o4", 1, "AAPL", "SELL", "LIMIT", "FILLED", 60, 9.5, 60, 9.5, "CLOSING",
      "2025-03-05T03:00:00Z", "2025-03-05T03:00:00Z"},
     {"ACC-1", "o5", 1, "TSLA", "BUY", "LIMIT", "WORKING", 20, 200.0, 0, std::nullopt, "OPENING",
      "2025-03-05T14:00:00Z", "2025-03-05T14:00:00Z"}},
    {{"ACC-1", "o5", 2, "TSLA", "BUY", "LIMIT", "CANCELLED", 20, 200.0, 5, 200.0, "OPENING",
      "2025-03-05T14:00:00Z", "2025-03-05T14:30:00Z"},
     {"ACC-1", "o6", 1, "TSLA", "SELL", "LIMIT", "FILLED", 5, 210.0, 5, 210.0, "CLOSING",
      "2025-03-05T16:00:00Z", "2025-03-05T16:00:00Z"},
     // o1's partial fill arrives again: journaled anew, but not o1's latest.
     {"ACC-1", "o1", 2, "AAPL", "BUY", "LIMIT", "WORKING", 100, 10.0, 40, 10.0, "OPENING",
      "2025-03-04T14:00:00Z", "2025-03-04T14:01:00Z"}},
    {{"ACC-2", "o9", 1, "MSFT", "BUY", "MARKET", "FILLED", 5, std::nullopt, 5, 310.0, "OPENING",
      "2025-03-05T14:30:00Z", "2025-03-05T14:30:00Z"}},
};

inline Order revision_order(const Revision& r) {
  Order order;
  order.account = r.account;
  order.orderId = r.id;
  order.orderChainId = r.id;
  order.version = r.version;
  order.instrument = r.symbol;
  order.side = r.side;
  order.type = r.type;
  order.status = r.status;
  order.tif = "DAY";
  order.quantity = r.quantity;
  order.limitPrice = r.limit;
  order.filledQuantity = r.filled;
  order.averagePrice = r.average;
  order.legs = std::vector<OrderLeg>{OrderLeg{.instrument = r.symbol, .positionEffect = r.effect}};
  order.issueTime = r.issued;
  order.transactionTime = r.changed;
  return order;
}

// Writes the batches through the journal writer, one batch per account run.
inline void write_journal(const std::filesystem::path& path,
                          const std::vector<std::vector<Revision>>& batches) {
  auto writer = JournalWriter::open(path);
  ASSERT_TRUE(writer) << writer.error();
  for (const auto& batch : batches) {
    std::vector<Order> orders;
    for (const Revision& r : batch) orders.push_back(revision_order(r));
    writer->write(log_event::Batch{batch.front().account, std::move(orders)});
  }
}

// A scratch directory per test, and TZ set for the test's duration.
class JournalFileTest : public ::testing::Test {
 protected:
  void SetUp() override { use_time_zone("America/New_York"); }
  void TearDown() override {
    tz_.reset();  // the TZ from before the test, read again below
    ::tzset();
  }
  void use_time_zone(const char* zone) {
    tz_.emplace("TZ", zone);
    ::tzset();
  }

  test_support::TempDir dir_{"qd-journal-tool"};
  std::filesystem::path db_ = dir_ / "orders.db";

 private:
  std::optional<test_support::ScopedEnv> tz_;
};

}  // namespace quilldesk::journal

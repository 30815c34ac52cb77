// SessionOrders keeps the newest-first view and the realized P&L as orders
// change; whatever path a change takes, both must equal a full recomputation
// (sorted_order_view and realized_pnl over every order).
#include "trading/session_orders.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/record_builders.hpp"
#include "trading/order_view.hpp"
#include "trading/realized_pnl.hpp"

namespace quilldesk::testing {
namespace {

Order working(std::string id, std::string instrument, std::optional<std::string> time) {
  Order o;
  o.orderId = std::move(id);
  o.account = "A-1";
  o.type = "LIMIT";
  o.instrument = std::move(instrument);
  o.status = "WORKING";
  o.side = "BUY";
  o.legs = std::vector<OrderLeg>{OrderLeg{.positionEffect = "CLOSING"}};
  o.quantity = 5;
  o.limitPrice = 50.0;
  o.transactionTime = std::move(time);
  return o;
}

// Each kept order against the full recomputation: same rows in the same
// order, the same realized P&L per order and in total.
void ExpectMatchesFullRecomputation(const SessionOrders& orders) {
  const std::vector<const Order*> view = sorted_order_view(orders.by_key());
  ASSERT_EQ(orders.size(), view.size());
  for (std::size_t row = 0; row < view.size(); ++row) {
    EXPECT_EQ(&orders.at(row), view[row]) << "row " << row << " shows " << orders.key_at(row);
    EXPECT_EQ(orders.row_of(orders.key_at(row)), row);
  }
  const std::map<std::string, double> full = realized_pnl(view, orders.opening_positions());
  EXPECT_EQ(orders.realized_by_key(), full);
  double total = 0.0;
  for (const auto& [key, value] : full) total += value;
  EXPECT_NEAR(orders.realized_total(), total, 1e-9);
  for (const Order* order : view) {
    const auto found = full.find(order_key(*order));
    EXPECT_EQ(orders.realized(*order),
              found == full.end() ? std::nullopt : std::optional(found->second));
  }
}

// A small day over three instruments with equal times and an order without
// a time, plus enough working orders elsewhere that the first merge takes
// the rebuilding path and each change below the one-by-one path.
std::vector<Order> day() {
  std::vector<Order> orders = {
      fill("o1", "AAPL", "BUY", "OPENING", 10, 100.0, "2025-03-04T10:00:00Z"),
      fill("o2", "AAPL", "SELL", "CLOSING", 4, 110.0, "2025-03-04T10:05:00Z"),
      fill("o3", "AAPL", "SELL", "CLOSING", 6, 90.0, "2025-03-04T10:10:00Z"),
      fill("m1", "MSFT", "SELL", "OPENING", 5, 300.0, "2025-03-04T10:02:00Z"),
      fill("m2", "MSFT", "BUY", "CLOSING", 5, 290.0, "2025-03-04T10:07:00Z"),
      working("w1", "AAPL", "2025-03-04T10:07:00Z"),
      working("w2", "MSFT", "2025-03-04T10:07:00Z"),
      working("n1", "GOOG", std::nullopt),
  };
  for (int i = 0; i < 80; ++i) {
    orders.push_back(
        working(fmt::format("z{:02}", i), "ZZZ", fmt::format("2025-03-04T09:{:02}:00Z", i % 60)));
  }
  for (Order& order : orders) order.account = "A-1";
  return orders;
}

Order changed(std::string_view id) {
  for (Order order : day()) {
    if (order.orderId == id) return order;
  }
  ADD_FAILURE() << "no order " << id;
  return {};
}

TEST(SessionOrdersChange, OneChangedOrderGivesTheSameViewAndPnlAsARebuild) {
  struct Case {
    std::string name;
    Order order;
    bool changes_pnl;  // so that the case shows a stale P&L
  };
  std::vector<Case> cases;
  cases.push_back({"new opening order older than the others",
                   fill("o4", "AAPL", "BUY", "OPENING", 3, 95.0, "2025-03-04T09:59:00Z"), true});
  {
    Order o = changed("w1");
    o.status = "REJECTED";
    o.transactionTime = "2025-03-04T10:20:00Z";
    cases.push_back({"status change moving it to the top", o, false});
  }
  {
    Order o = changed("w1");
    o.status = "FILLED";
    o.side = "SELL";
    o.averagePrice = 120.0;
    o.filledQuantity = 2;
    o.transactionTime = "2025-03-04T10:06:00Z";  // while 6 AAPL are still held
    cases.push_back({"fill of a reducing order", o, true});
  }
  {
    Order o = changed("w2");
    o.status = "CANCELED";
    cases.push_back({"cancel", o, false});
  }
  {
    Order o = changed("o2");
    o.account = "A-2";
    cases.push_back({"order moving to another account", o, false});
  }
  {
    Order o = changed("o3");
    o.instrument = "MSFT";
    cases.push_back({"revision to another instrument", o, true});
  }
  {
    Order o = changed("n1");
    o.transactionTime = "2025-03-04T10:07:00Z";
    cases.push_back({"order without a time gets one equal to others", o, false});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOrders orders;
    orders.merge(day());
    ExpectMatchesFullRecomputation(orders);
    const auto before = orders.realized_by_key();

    orders.merge({c.order});
    ASSERT_TRUE(orders.by_key().at(order_key(c.order))->account == c.order.account);
    ExpectMatchesFullRecomputation(orders);
    if (c.changes_pnl) {
      EXPECT_NE(orders.realized_by_key(), before) << "the case must change the P&L";
    }
  }
}

// The same list again (a DXtrade server resends the whole list on every
// change) moves no row, and the kept records become the new list's: the
// older list's records are then held by that list alone and go with it, so
// a day's orders live once.
TEST(SessionOrdersChange, UnchangedOrdersMoveNoRowAndKeepTheNewestRecords) {
  SessionOrders orders;
  const OrderList first = day();
  orders.merge(first);
  std::vector<std::string> keys_before;
  for (std::size_t row = 0; row < orders.size(); ++row) keys_before.push_back(orders.key_at(row));

  const OrderList again = day();  // equal orders, records of its own
  orders.merge(again);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first.shared(i).use_count(), 1) << "an older record kept: " << *first[i].orderId;
    EXPECT_EQ(&orders.at(*orders.row_of(*again[i].orderId)), &again[i]);
  }
  std::vector<std::string> keys_after;
  for (std::size_t row = 0; row < orders.size(); ++row) keys_after.push_back(orders.key_at(row));
  EXPECT_EQ(keys_after, keys_before);
  ExpectMatchesFullRecomputation(orders);
}

TEST(SessionOrdersChange, ManyChangesAtOnceAndClear) {
  SessionOrders orders;
  orders.merge(day());
  std::vector<Order> revised = day();
  for (std::size_t i = 0; i < revised.size(); i += 2) revised[i].status = "CANCELED";
  orders.merge(revised);
  ExpectMatchesFullRecomputation(orders);

  orders.clear();
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(orders.row_of("o1"), std::nullopt);
  EXPECT_EQ(orders.realized_total(), 0.0);
  orders.merge({changed("o1"), changed("o2")});
  ExpectMatchesFullRecomputation(orders);
  EXPECT_NEAR(orders.realized_total(), 40.0, 1e-9);
}

// Many orders at once (the rebuilding path) with keys that fall between the
// kept ones, and a key named twice in one list: the later order is kept,
// as if the two had come one after the other.
TEST(SessionOrdersChange, ManyOrdersAtOnceWithNewAndRepeatedKeys) {
  struct Case {
    std::string name;
    std::vector<Order> before;
  };
  const std::vector<Case> cases = {
      {"onto an empty list", {}},
      {"between kept keys", day()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOrders orders;
    if (!c.before.empty()) orders.merge(c.before);
    std::vector<Order> list;
    for (int i = 0; i < 70; ++i) {
      // Before, between and after the day's keys ("m1", "n1", "o1", "w1", "z00").
      const std::string prefix = std::string(1, "alnpvy~"[i % 7]);
      list.push_back(working(fmt::format("{}{:02}", prefix, i), "NEW",
                             fmt::format("2025-03-04T11:{:02}:00Z", i % 50)));
    }
    Order first = fill("dup", "AAPL", "BUY", "OPENING", 1, 100.0, "2025-03-04T12:00:00Z");
    Order later = first;
    later.status = "CANCELED";
    list.insert(list.begin() + 3, first);
    list.push_back(later);
    orders.merge(list);

    EXPECT_EQ(orders.size(), c.before.size() + 71);
    EXPECT_EQ(orders.by_key().at("dup")->status, "CANCELED");
    for (const Order& order : list) EXPECT_TRUE(orders.contains(*order.orderId));
    ExpectMatchesFullRecomputation(orders);
  }
}

// Opening fills at the same time are used up in key order, whether the
// orders arrive together (the list is rebuilt) or one by one (only their
// instrument is matched again): here lot "a" at 100 goes before lot "b" at
// 120, so the close at 110 earns +100 and not -100.
TEST(SessionOrdersChange, EqualTimesMatchLotsInKeyOrderOnEveryPath) {
  const std::vector<Order> lots_and_close = {
      fill("b", "AAPL", "BUY", "OPENING", 10, 120.0, "2025-03-04T10:00:00Z"),
      fill("a", "AAPL", "BUY", "OPENING", 10, 100.0, "2025-03-04T10:00:00Z"),
      fill("c", "AAPL", "SELL", "CLOSING", 10, 110.0, "2025-03-04T10:00:01Z"),
  };
  std::vector<Order> with_many_others = lots_and_close;
  for (int i = 0; i < 100; ++i) {
    with_many_others.push_back(
        working(fmt::format("z{:03}", i), "ZZZ", fmt::format("2025-03-04T10:00:{:02}Z", i % 3)));
  }
  struct Case {
    std::string name;
    std::vector<std::vector<Order>> merges;
  };
  const std::vector<Case> cases = {
      {"all in one list", {with_many_others}},
      {"one at a time", {{lots_and_close[0]}, {lots_and_close[1]}, {lots_and_close[2]}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOrders orders;
    for (const auto& list : c.merges) orders.merge(list);
    EXPECT_EQ(orders.realized(lots_and_close[2]), 100.0);
    ExpectMatchesFullRecomputation(orders);
  }
}

// A list rebuilt at once sorts its rows by times and keys that agree in long
// prefixes, end early, run past two dozen bytes or hold bytes above 0x7f
// and NUL, exactly as the texts compare.
TEST(SessionOrdersChange, RebuiltViewOrdersTimesAndKeysAsTextsCompare) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, std::optional<std::string>>> key_and_time = {
      {"k1", "2025-03-04T10:00:00Z"},
      {"k10", "2025-03-04T10:00:00Z"},
      {"k2", "2025-03-04T10:00:00Z"},
      {"k3", "2025-03-04T10:00:00"},
      {"k4", "2025-03-04T10:00:00Z\0"s},
      {"k5", "2025-03-04T10:00:00.123456789Z"},
      {"k6", "2025-03-04T10:00:00.123456780Z"},
      {"k7", "2025-03-04T10:00:00.1234"},
      {"k8", "2025-03-04T10:00:0\xc3\xa9"},
      {"k9", "2025-03-04T10:00:0~"},
      {"order-000000000000000000000002", "2025-03-04T09:00:00Z"},
      {"order-000000000000000000000001", "2025-03-04T09:00:00Z"},
      {"order-00000000000000000000000", "2025-03-04T09:00:00Z"},
      {"\xc3\xa9", "2025-03-04T09:00:00Z"},
      {"none-1", std::nullopt},
      {"none-0", std::nullopt},
  };
  std::vector<Order> list;
  for (const auto& [key, time] : key_and_time) list.push_back(working(key, "AAPL", time));
  for (int i = 0; i < 70; ++i) {
    list.push_back(working(fmt::format("z{:02}", i), "ZZZ", "2025-03-04T08:00:00Z"));
  }
  SessionOrders orders;
  orders.merge(list);
  ExpectMatchesFullRecomputation(orders);
  EXPECT_EQ(orders.key_at(0), "k8");
  EXPECT_EQ(orders.key_at(orders.size() - 1), "none-1");
}

// A day as TWS sends it, one order an event: every revision of every order
// (working, partly filled, filled; some moved in time, some with the
// broker's own figure) arriving in a random order, over many instruments
// with positions held before the session, fills that go through zero, and
// a few larger bursts. After every merge the kept P&L must be exactly what
// matching all the orders afresh gives.
TEST(SessionOrdersChange, RandomArrivalsMatchTheFullRecomputationExactly) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    std::mt19937 random(seed);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<std::string> instruments = {"I0", "I1", "I2", "I3", "I4", "I5", ""};
    const auto time_at = [](int minute) {
      return fmt::format("2025-03-04T{:02}:{:02}:00Z", 9 + minute / 60, minute % 60);
    };

    OpeningPositions opening;
    opening["I0"] = {.quantity = 40, .price = 100.0, .as_of = time_at(180)};
    opening["I1"] = {.quantity = -25, .price = 55.5, .as_of = time_at(180)};
    opening["I2"] = {.quantity = 10, .price = std::nullopt, .as_of = time_at(180)};
    opening["I3"] = {.quantity = 15, .price = 20.25, .as_of = ""};

    std::vector<Order> arrivals;
    for (int n = 0; n < 150; ++n) {
      const std::string& instrument = instruments[static_cast<std::size_t>(below(7))];
      const double quantity = 1 + below(30);
      const int minute = below(360);  // coarse, so that many times are equal
      Order o = fill(fmt::format("k{}", n), instrument, below(2) ? "BUY" : "SELL", "OPENING",
                     quantity, 90.0 + below(80) * 0.25, time_at(minute));
      if (below(4) == 0) o.orderChainId = fmt::format("chain{}", n);
      if (below(6) == 0) o.side = std::nullopt;  // the sign of the quantity says the side
      if (!o.side && below(2)) o.quantity = -quantity;
      // Earlier revisions: working with nothing filled, then partly filled.
      Order working_rev = o;
      working_rev.status = "WORKING";
      working_rev.filledQuantity = 0;
      working_rev.averagePrice = std::nullopt;
      working_rev.transactionTime = time_at(std::max(0, minute - below(30)));
      arrivals.push_back(working_rev);
      if (below(2)) {
        Order partly = o;
        partly.status = "WORKING";
        partly.filledQuantity = std::floor(quantity / 2);
        partly.averagePrice = *o.averagePrice - 0.25;
        partly.transactionTime = time_at(std::max(0, minute - below(10)));
        arrivals.push_back(partly);
      }
      if (below(8) == 0) o.realizedPnl = below(200) - 100.0;
      if (below(10) == 0) o.status = "CANCELLED";  // cancelled after a partial fill
      arrivals.push_back(o);
      if (o.orderChainId && below(2)) {
        // A later order of the chain under another order id.
        Order next = o;
        next.orderId = fmt::format("k{}b", n);
        next.filledQuantity = quantity + 1 + below(5);
        next.quantity = next.filledQuantity;
        next.transactionTime = time_at(std::min(359, minute + below(20)));
        arrivals.push_back(next);
      }
    }
    std::shuffle(arrivals.begin(), arrivals.end(), random);

    SessionOrders orders;
    orders.set_opening_positions(opening);
    std::size_t next = 0;
    while (next < arrivals.size()) {
      // Mostly one order an event; now and then a few, or a burst that
      // rebuilds everything.
      const int pick = below(40);
      const std::size_t count = pick == 0 ? 80 : pick < 4 ? 1 + below(5) : 1;
      std::vector<Order> list;
      for (std::size_t i = 0; i < count && next < arrivals.size(); ++i)
        list.push_back(arrivals[next++]);
      orders.merge(OrderList(std::move(list)));
      if (next == arrivals.size() / 2) {
        // A new snapshot mid-day matches every instrument again.
        OpeningPositions later = opening;
        later["I4"] = {.quantity = -7, .price = 101.0, .as_of = time_at(240)};
        orders.set_opening_positions(later);
      }
      ASSERT_NO_FATAL_FAILURE(ExpectMatchesFullRecomputation(orders));
      if (::testing::Test::HasFailure()) return;

      // A session that got the same orders all at once sums them alike.
      SessionOrders at_once;
      at_once.set_opening_positions(orders.opening_positions());
      std::vector<Order> all;
      for (const auto& [key, order] : orders.by_key()) all.push_back(*order);
      at_once.merge(OrderList(std::move(all)));
      EXPECT_EQ(at_once.realized_by_key(), orders.realized_by_key());
      EXPECT_EQ(at_once.realized_total(), orders.realized_total());
    }
    EXPECT_FALSE(orders.realized_by_key().empty());
  }
}

}  // namespace
}  // namespace quilldesk::testing

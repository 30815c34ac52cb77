// SessionOrders keeps the newest-first view and the realized P&L as orders
// change; whatever path a change takes, both must equal a full recomputation
// (sorted_order_view and realized_pnl over every order).
#include "session_orders.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app.hpp"
#include "base/text_format.hpp"
#include "order_view.hpp"
#include "realized_pnl.hpp"
#include "screen_check.hpp"
#include "test_app.hpp"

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
void ExpectMatchesFullRecomputation(const tui::SessionOrders& orders) {
  const std::vector<const Order*> view = tui::sorted_order_view(orders.by_key());
  ASSERT_EQ(orders.size(), view.size());
  for (std::size_t row = 0; row < view.size(); ++row) {
    EXPECT_EQ(&orders.at(row), view[row]) << "row " << row << " shows " << orders.key_at(row);
    EXPECT_EQ(orders.row_of(orders.key_at(row)), row);
  }
  const std::map<std::string, double> full = tui::realized_pnl(view);
  EXPECT_EQ(orders.realized_by_key(), full);
  double total = 0.0;
  for (const auto& [key, value] : full) total += value;
  EXPECT_NEAR(orders.realized_total(), total, 1e-9);
  for (const Order* order : view) {
    const auto found = full.find(tui::order_key(*order));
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
    tui::SessionOrders orders;
    orders.merge(day());
    ExpectMatchesFullRecomputation(orders);
    const auto before = orders.realized_by_key();

    orders.merge({c.order});
    ASSERT_TRUE(orders.by_key().at(tui::order_key(c.order))->account == c.order.account);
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
  tui::SessionOrders orders;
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
  tui::SessionOrders orders;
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
    tui::SessionOrders orders;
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
    tui::SessionOrders orders;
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
  tui::SessionOrders orders;
  orders.merge(list);
  ExpectMatchesFullRecomputation(orders);
  EXPECT_EQ(orders.key_at(0), "k8");
  EXPECT_EQ(orders.key_at(orders.size() - 1), "none-1");
}

// A busy day in one message, then a burst of quotes: the screen shows the
// whole count, the newest order first and every visible row's P&L as a
// full recomputation gives it.
TEST(SessionOrdersScreen, TenThousandOrdersThenQuotes) {
  constexpr int kOrders = 10'000;
  tui::App app = test_app();
  connect(app);
  auto channel = make_channel<BrokerEvent>();
  app.event_rx.emplace(std::move(channel.second));

  std::vector<Order> list;
  list.reserve(kOrders);
  for (int i = 0; i < kOrders; ++i) {
    const bool opening = i % 3 != 2;
    list.push_back(
        fill(fmt::format("{}", i), fmt::format("S{}", i % 40), opening ? "BUY" : "SELL",
             opening ? "OPENING" : "CLOSING", 10 + i % 7, 100.0 + (i % 37) * 0.25,
             fmt::format("2025-03-04T{:02}:{:02}:{:02}Z", 8 + i / 3600, i / 60 % 60, i % 60)));
  }
  ASSERT_TRUE(channel.first.send(event::Orders{"", list}));
  for (int q = 0; q < 100; ++q) {
    ASSERT_TRUE(channel.first.send(event::PriceUpdate{
        {.symbol = fmt::format("S{}", q % 40), .bid = 100.0 + q, .ask = 101.0 + q}}));
  }
  tui::update_before_draw(app);
  ASSERT_EQ(app.session_orders.size(), static_cast<std::size_t>(kOrders));

  const term::Buffer screen = draw_screen(app, 120, 40);
  const auto lines = screen_lines(screen);
  std::size_t header = 0;
  while (header < lines.size() && !lines[header].starts_with("┌ Orders (10000)")) ++header;
  ASSERT_LT(header + 2, lines.size()) << term::describe(screen);

  const std::vector<const Order*> full_view = tui::sorted_order_view(app.session_orders.by_key());
  const std::map<std::string, double> full_pnl = tui::realized_pnl(full_view);
  EXPECT_EQ(tui::order_key(*full_view.front()), "9999") << "the newest order is first";
  EXPECT_TRUE(lines[header + 2].starts_with("│S39 ")) << lines[header + 2];  // 9999 % 40
  std::size_t closing_rows = 0;
  for (std::size_t y = header + 2, row = 0; y < lines.size() && !lines[y].starts_with("└");
       ++y, ++row) {
    const auto pnl = full_pnl.find(tui::order_key(*full_view[row]));
    if (pnl == full_pnl.end()) continue;
    ++closing_rows;
    const std::string shown = (pnl->second >= 0.0 ? "+" : "") + format_fixed(pnl->second, 2);
    EXPECT_NE(lines[y].find(" " + shown + " "), std::string::npos)
        << "row " << row << ": " << lines[y];
  }
  EXPECT_GT(closing_rows, 0u) << "the rows on screen must include closing orders";
  double total = 0.0;
  for (const auto& [key, value] : full_pnl) total += value;
  EXPECT_NEAR(app.session_orders.realized_total(), total, 1e-6);
}

// An ORDERS event's records are the ones the state and the session list
// hold, without the raw instrument blocks nothing reads after decoding.
TEST(SessionOrdersScreen, StateAndSessionHoldTheSameRecords) {
  tui::App app = test_app();
  connect(app);
  auto channel = make_channel<BrokerEvent>();
  app.event_rx.emplace(std::move(channel.second));
  Order decoded = fill("o1", "AAPL", "BUY", "OPENING", 10, 100.0, "2025-03-04T10:00:00Z");
  decoded.instruments = Json::parse(R"({"AAPL":{"id":1001,"symbol":"AAPL"}})");
  ASSERT_TRUE(channel.first.send(event::Orders{"", std::vector<Order>{decoded}}));

  tui::update_before_draw(app);
  ASSERT_EQ(app.state.orders.size(), 1u);
  ASSERT_EQ(app.session_orders.size(), 1u);
  EXPECT_EQ(&app.session_orders.at(0), &app.state.orders[0]);
  EXPECT_EQ(app.state.orders[0].instruments, std::nullopt);
  EXPECT_EQ(app.state.orders[0].instrument, "AAPL");
}

}  // namespace
}  // namespace quilldesk::testing

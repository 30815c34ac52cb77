// The session's orders as the screen shows them: a busy day's list and a
// burst of quotes through the event loop, drawn, against a full
// recomputation of the view and the realized P&L.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app.hpp"
#include "base/text_format.hpp"
#include "screen_check.hpp"
#include "test_app.hpp"
#include "trading/order_view.hpp"
#include "trading/realized_pnl.hpp"
#include "trading/session_orders.hpp"

namespace quilldesk::testing {
namespace {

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

  const std::vector<const Order*> full_view = sorted_order_view(app.session_orders.by_key());
  const std::map<std::string, double> full_pnl = realized_pnl(full_view);
  EXPECT_EQ(order_key(*full_view.front()), "9999") << "the newest order is first";
  EXPECT_TRUE(lines[header + 2].starts_with("│S39 ")) << lines[header + 2];  // 9999 % 40
  std::size_t closing_rows = 0;
  for (std::size_t y = header + 2, row = 0; y < lines.size() && !lines[y].starts_with("└");
       ++y, ++row) {
    const auto pnl = full_pnl.find(order_key(*full_view[row]));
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

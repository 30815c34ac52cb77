// Building blocks for tests of the screens and keys: an App over a default
// configuration, a connected App with a RecordingBroker, and short builders
// for the records the screens show.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app.hpp"
#include "config/credentials.hpp"
#include "recording_broker.hpp"
#include "support/record_builders.hpp"

namespace quilldesk::testing {

// Disconnected, default configuration (default hotkeys, dxTrade); a connect
// attempt fails at once.
inline tui::App test_app(Config config = Config{.broker = {.base_url = "https://demo.invalid"}}) {
  return tui::make_app(
      std::move(config),
      [](const Config&) -> Result<BrokerSession> { return fail(Error::http("no broker")); },
      std::make_shared<MemoryCredentialStore>());
}

// Installs a RecordingBroker as the session handle, as a finished connect
// would (without starting a stream).
inline std::shared_ptr<RecordingBroker> connect(tui::App& app, std::string name = "dxtrade") {
  auto broker = std::make_shared<RecordingBroker>();
  broker->name = name;
  app.handle = broker;
  app.broker_name = std::move(name);
  return broker;
}

inline Account account(std::string id, std::optional<std::string> code, std::optional<bool> paper) {
  return Account{.id = std::move(id), .accountCode = std::move(code), .paperMoney = paper};
}

inline void set_quote(tui::App& app, const std::string& symbol, std::optional<double> bid,
                      std::optional<double> ask, std::optional<double> last) {
  app.state.quotes[symbol] = PriceQuote{.symbol = symbol, .bid = bid, .ask = ask, .last = last};
}

inline void add_session_order(tui::App& app, Order order) {
  std::string key = order.orderChainId ? *order.orderChainId : order.orderId.value_or("");
  app.session_orders.insert_or_assign(std::move(key), std::move(order));
}

// Every field of a sent order; prices compared to within a few ulps, since
// they are quote plus offset.
inline void ExpectOrderRequest(const OrderRequest& actual, const OrderRequest& expected) {
  EXPECT_EQ(actual.symbol, expected.symbol);
  EXPECT_EQ(actual.side, expected.side);
  EXPECT_DOUBLE_EQ(actual.quantity, expected.quantity);
  EXPECT_EQ(actual.order_type, expected.order_type);
  ASSERT_EQ(actual.limit_price.has_value(), expected.limit_price.has_value());
  if (expected.limit_price) {
    EXPECT_DOUBLE_EQ(*actual.limit_price, *expected.limit_price);
  }
  EXPECT_EQ(actual.stop_price, expected.stop_price);
  EXPECT_EQ(actual.time_in_force, expected.time_in_force);
  EXPECT_EQ(actual.position_effect, expected.position_effect);
  EXPECT_EQ(actual.instrument_id, expected.instrument_id);
}

// A DAY limit order as the hotkeys send it.
inline OrderRequest day_limit(std::string symbol, OrderSide side, double quantity, double price) {
  return OrderRequest{.symbol = std::move(symbol),
                      .side = side,
                      .quantity = quantity,
                      .order_type = OrderType::Limit,
                      .limit_price = price,
                      .time_in_force = TimeInForce::Day};
}

}  // namespace quilldesk::testing

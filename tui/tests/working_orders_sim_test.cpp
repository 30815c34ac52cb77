// The working-order keys through the real connectors, against our two
// simulated brokers: + / - and e change an order (TWS in place, DXtrade by
// cancel-then-place once the stream shows the cancel), a fill racing the
// cancel never makes a second order, K cancels and F flattens the account,
// and a refused key sends nothing.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app.hpp"
#include "config/credentials.hpp"
#include "dxtrade/connect/connect.hpp"
#include "dxtrade/fast_timings.hpp"
#include "dxtrade/http/http_agent.hpp"
#include "ibkr/connect/connect.hpp"
#include "ibkr/connect/streamer.hpp"
#include "keys.hpp"
#include "run_tui.hpp"
#include "shown_account.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_files.hpp"
#include "support/simulator_process.hpp"
#include "trading/order_view.hpp"

namespace quilldesk::tui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A connected App on one simulator, with its journal in a scratch home.
class SimulatedBroker : public ::testing::Test {
 protected:
  // Disconnects before the app is destroyed, and does so while the simulator is still running. The
  // wait keeps one session's stream threads from running on into the next, but gives up after five
  // seconds so that a stuck thread cannot hang the run. It can be called with no app, and more
  // than once: the test over both brokers calls it itself between sessions, and the framework
  // calls it again at the end.
  void TearDown() override {
    if (app_) (void)do_disconnect(*app_);
    app_.reset();
    // The IBKR stream threads end with the session.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ibkr::running_stream_threads() != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
  }

  // The connector's lambda holds its own share of the credential store, because it is called after
  // this function's local variable may be gone. The app itself is given a different, empty store
  // by connect_with.
  void connect_dxtrade() {
    sim_.emplace(QD_DXSIM, std::vector<std::string>{"--seed", "7", "--fill-delay-ms", "20"});
    ASSERT_TRUE(sim_->running());
    Config config;
    config.broker.base_url = sim_->base_url();
    auto store = std::make_shared<MemoryCredentialStore>();
    ASSERT_TRUE(store->write_secret("username", "demo"));
    ASSERT_TRUE(store->write_secret("password", "demo"));
    connect_with(config, [store](const Config& c) {
      return dxtrade::connect(c, *store, testing::fast_timings());
    });
  }

  // Needs no credentials, only the simulator's address. The short waits and polls let changes
  // reach the app well within the limits of pump_until.
  void connect_ibkr() {
    sim_.emplace(QD_TWSSIM, std::vector<std::string>{"--tick-interval-ms", "50",
                                                     "--fill-delay-ms", "20"});
    ASSERT_TRUE(sim_->running());
    Config config;
    config.broker.broker_type = BrokerType::Ibkr;
    config.broker.gateway_address = sim_->address();
    connect_with(config, [](const Config& c) {
      return ibkr::connect(
          c, ibkr::StreamTimings{.source_wait = 20ms, .order_poll = 10ms, .quote_wait = 20ms});
    });
  }

  // Waits for the account as well as for the connection, since the tests go on to place orders and
  // name the account in prompts. Focus is then put on the orders table, where the order keys look
  // for the selected row.
  void connect_with(Config config, Connector connector) {
    app_ = std::make_unique<App>(
        make_app(std::move(config), std::move(connector), std::make_shared<MemoryCredentialStore>()));
    start_connect(*app_);
    ASSERT_TRUE(pump_until([&] { return is_connected(*app_) && app_->state.current_account; }))
        << app_->status;
    app_->orders_focused = true;
  }

  // Loop passes until `done` holds (at most `limit`).
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // Runs the part of the main loop that takes in what the broker has sent, so nothing from the
    // stream reaches the session's orders or positions unless a test pumps. A condition that is
    // never true turns it into a plain wait during which the app keeps updating.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      update_before_draw(*app_);
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    // One more pass after the deadline, so that an update which arrived during the last sleep
    // still counts.
    update_before_draw(*app_);
    return done();
  }

  // A buy far below the market, sent as the order form sends one; its
  // session key once the stream shows it working.
  std::string resting_buy(const std::string& symbol, double quantity, double price) {
    // The count taken before placing tells a grown session from an old one, but it does not say
    // which order is new. The match on symbol and price does that, so each resting order of a
    // symbol needs a price of its own while earlier ones still work; the callers go down by 1.0
    // each time.
    const std::size_t before = app_->session_orders.size();
    auto placed = app_->handle->place_order(OrderRequest{.symbol = symbol,
                                                         .side = OrderSide::Buy,
                                                         .quantity = quantity,
                                                         .order_type = OrderType::Limit,
                                                         .limit_price = price,
                                                         .time_in_force = TimeInForce::Day});
    EXPECT_TRUE(placed) << placed.error().display();
    std::string key;
    EXPECT_TRUE(pump_until([&] {
      for (std::size_t row = 0; row < app_->session_orders.size(); ++row) {
        const Order& order = app_->session_orders.at(row);
        // The prices are compared exactly, which holds for the whole-number prices the tests pass.
        // A pending order is not enough: the keys under test are meant for an order the broker
        // already has working.
        if (order.instrument == symbol && order.limitPrice == price && order.status &&
            !is_final(order) && *order.status != "PENDING" &&
            app_->session_orders.size() > before) {
          key = app_->session_orders.key_at(row);
          // IBKR: the permId, once TWS has given it.
          if (key.find('/') == std::string::npos) return true;
        }
      }
      return false;
    })) << "the order never showed working";
    return key;
  }

  // An unknown key leaves the selection where it was, apart from clamping it to the rows that
  // exist.
  void select(const std::string& key) {
    for (std::size_t row = 0; row < app_->session_orders.size(); ++row) {
      if (app_->session_orders.key_at(row) == key) app_->orders_table.selected = row;
    }
    clamp_selections(*app_);
  }

  // Handles the key without pumping. A status compared right after it is therefore what the key
  // handler itself wrote, while the broker's answer shows only after pump_until.
  void press(char32_t ch) {
    (void)dispatch_key(*app_, term::KeyEvent{.code = term::KeyCode::character(ch)});
  }

  // Gives null for an unknown key. The order belongs to the session, so tests look it up again
  // after pumping instead of holding on to the pointer.
  const Order* session_order(const std::string& key) const {
    if (!app_->session_orders.contains(key)) return nullptr;
    return app_->session_orders.by_key().at(key).get();
  }

  // The session's working orders of `symbol`.
  std::size_t working_in(const std::string& symbol) const {
    // Counts what the app believes, pending orders included; sim_orders gives the simulator's side
    // of the same question.
    std::size_t count = 0;
    for (const auto& [key, order] : app_->session_orders.by_key()) {
      if (order->instrument == symbol && !is_final(*order)) ++count;
    }
    return count;
  }

  // DXtrade simulator control.
  json sim_control(dxtrade::HttpMethod method, const std::string& path, const json& body = {}) {
    dxtrade::HttpAgent agent;
    dxtrade::HttpRequest request{.method = method, .url = sim_->base_url() + path};
    // The default argument is a null json and sends no body, whereas json::object() is not null
    // and is sent as an empty object. The whole-fill race relies on that difference.
    if (!body.is_null()) request.body = body.dump();
    auto answer = agent.request(request);
    EXPECT_TRUE(answer) << answer.error().display();
    // Parses with exceptions off, so an answer that is not JSON comes back as a discarded value
    // instead of throwing out of the test.
    return answer ? json::parse(answer->body, nullptr, false) : json();
  }
  // The simulator's orders of `symbol`.
  std::vector<json> sim_orders(const std::string& symbol) {
    std::vector<json> out;
    const json state = sim_control(dxtrade::HttpMethod::Get, "/__sim/state");
    for (const json& order : state["orders"]) {
      if (order["legs"][0]["instrument"] == symbol) out.push_back(order);
    }
    return out;
  }

  // The order of these members matters. The scratch directory must exist before HOME is pointed at
  // it, and since members are destroyed in reverse, the app goes first, then the simulator, then
  // the environment is restored, and the directory goes last.
  test_support::TempDir home_{"qd-working-orders"};
  test_support::ScopedEnv home_env_{"HOME", home_.path().string()};
  test_support::ScopedEnv xdg_env_{"XDG_DATA_HOME", std::nullopt};
  std::optional<testing::SimulatorProcess> sim_;
  std::unique_ptr<App> app_;
};

TEST_F(SimulatedBroker, IbkrChangesTheOrderInPlace) {
  connect_ibkr();
  const std::string key = resting_buy("AAPL", 5, 100.0);
  ASSERT_FALSE(key.empty());
  select(key);
  press(U'+');
  // One press of + adds 0.01 to the limit, 100.00 to 100.01, and the message appears before the
  // broker has confirmed anything.
  EXPECT_EQ(app_->status, "Changing " + key + ": BUY AAPL ×5 @ 100.01");
  ASSERT_TRUE(pump_until([&] {
    const Order* order = session_order(key);
    return order && order->limitPrice == 100.01;
  })) << app_->status;

  press(U'e');
  ASSERT_EQ(app_->mode, InputMode::OrderForm);
  // The form is filled from the session's order, so it shows the new price only because the test
  // has already waited for the change to arrive.
  EXPECT_EQ(app_->order_entry.price, "100.01");
  app_->order_entry.qty = "7";
  app_->order_entry.price = "99.50";
  (void)dispatch_key(*app_, term::KeyEvent{.code = term::Key::Enter});
  EXPECT_EQ(app_->mode, InputMode::Normal) << app_->order_entry.message;
  ASSERT_TRUE(pump_until([&] {
    const Order* order = session_order(key);
    return order && order->limitPrice == 99.5 && order->quantity == 7.0;
  })) << app_->status;
  EXPECT_EQ(working_in("AAPL"), 1u) << "the same order, never a second one";
  // Asks the broker as well, because a second order that never reached the session would not be
  // counted by working_in.
  auto open = app_->handle->get_orders();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->size(), 1u);

  // TWS refuses the next change: the order works on as it was, and the
  // status line says so.
  sim_->send_control("fault error:201:placeOrder:1");
  // The control line is read on the simulator's own thread: give it time
  // to stand before the change goes out.
  std::this_thread::sleep_for(300ms);
  press(U'+');
  ASSERT_TRUE(pump_until([&] { return app_->status.starts_with("Change of order "); }))
      << app_->status;
  EXPECT_NE(app_->status.find(" AAPL refused: "), std::string::npos) << app_->status;
  (void)pump_until([] { return false; }, 200ms);
  // Looked up only after another 200 ms of passes, so that a refused price of 99.51 applied late
  // would still be caught.
  const Order* order = session_order(key);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->status, "WORKING");
  EXPECT_EQ(order->limitPrice, 99.5);
}

TEST_F(SimulatedBroker, IbkrRefusesToMoveAFilledOrderAndSendsNothing) {
  connect_ibkr();
  auto placed = app_->handle->place_order(
      {.symbol = "AAPL", .side = OrderSide::Buy, .quantity = 1, .order_type = OrderType::Market, .time_in_force = TimeInForce::Day});
  ASSERT_TRUE(placed);
  std::string key;
  ASSERT_TRUE(pump_until([&] {
    // Waits for the fill and for the final key together: the expected message contains the key, so
    // one that changed afterwards would break the comparison.
    for (const auto& [k, order] : app_->session_orders.by_key()) {
      if (order->status == "FILLED" && k.find('/') == std::string::npos) key = k;
    }
    return !key.empty();
  }));
  select(key);
  press(U'+');
  EXPECT_EQ(app_->status, "Order " + key + " is FILLED — only a working order can be changed");
  press(U'e');
  EXPECT_EQ(app_->mode, InputMode::Normal);
  // The original order has filled and left the list, so anything still open here would be
  // something the two keys had sent.
  auto open = app_->handle->get_orders();
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->empty());
}

TEST_F(SimulatedBroker, DxtradeReplacesOnceTheCancelShows) {
  connect_dxtrade();
  const std::string key = resting_buy("SPY", 5, 400.0);
  ASSERT_FALSE(key.empty());
  select(key);
  press(U'+');
  EXPECT_EQ(app_->status, "Replacing " + key);
  ASSERT_TRUE(pump_until([&] { return app_->status.starts_with("Replaced " + key); }))
      << app_->status;
  // The status line can announce the replacement before the stream has delivered the new order,
  // hence a second wait.
  ASSERT_TRUE(pump_until([&] { return working_in("SPY") == 1; }));
  const std::vector<json> orders = sim_orders("SPY");
  // Two orders are expected here where IBKR keeps one: the cancelled original and its replacement,
  // in that sequence, with the quantity carried over and the price one step higher.
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0]["status"], "CANCELED");
  EXPECT_EQ(orders[1]["status"], "WORKING");
  EXPECT_DOUBLE_EQ(orders[1]["limitPrice"].get<double>(), 400.01);
  EXPECT_EQ(orders[1]["quantity"], 5);
}

TEST_F(SimulatedBroker, DxtradeFillRacingTheCancelNeverMakesTwoOrders) {
  connect_dxtrade();
  struct Case {
    std::string name;
    json race;
    std::string status;  // {key} stands for the order
  };
  const std::vector<Case> cases = {
      {"whole fill", json::object(), "Not replaced: {key} filled before the cancel"},
      {"part fill", {{"quantity", 2}},
       "Not replaced: {key} part-filled (2 of 5) before the cancel — nothing new sent"},
  };
  double price = 400.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives 399.0 for the first case and 398.0 for the second, so resting_buy cannot mistake one
    // order for the other.
    price -= 1.0;
    const std::string key = resting_buy("SPY", 5, price);
    ASSERT_FALSE(key.empty());
    // Counted once the resting order exists, so it is part of the number, and an unchanged count
    // at the end means no replacement was placed.
    const std::size_t before = sim_orders("SPY").size();
    // The race must be set up before the key is pressed, because the key sends the cancel that the
    // fill is to overtake.
    sim_control(dxtrade::HttpMethod::Post, "/__sim/race/fill-on-cancel", c.race);
    select(key);
    press(U'-');
    EXPECT_EQ(app_->status, "Replacing " + key);
    std::string expected = c.status;
    expected.replace(expected.find("{key}"), 5, key);
    ASSERT_TRUE(pump_until([&] { return app_->status == expected; })) << app_->status;
    // Nothing goes out later either.
    std::this_thread::sleep_for(300ms);
    (void)pump_until([] { return false; }, 200ms);
    EXPECT_EQ(sim_orders("SPY").size(), before) << "no second order";
    // In the part-fill case this also shows that the cancel still took the remaining 3 of 5 off
    // the market.
    EXPECT_EQ(working_in("SPY"), 0u);
  }
}

TEST_F(SimulatedBroker, CancelAllAndFlattenAllOnBothBrokers) {
  for (const std::string broker : {"ibkr", "dxtrade"}) {
    SCOPED_TRACE(broker);
    // Does nothing on the first pass. On the second it ends the IBKR session before
    // connect_dxtrade replaces the simulator that session was talking to.
    TearDown();
    if (broker == "ibkr") {
      connect_ibkr();
    } else {
      connect_dxtrade();
    }
    const std::string symbol = broker == "ibkr" ? "AAPL" : "SPY";
    const double far = broker == "ibkr" ? 100.0 : 400.0;
    ASSERT_FALSE(resting_buy(symbol, 1, far).empty());
    ASSERT_FALSE(resting_buy(symbol, 2, far - 1.0).empty());
    const std::string account = shown_account_name(*app_);

    press(U'K');
    EXPECT_EQ(app_->status, "Cancel all 2 working orders of " + account + "? y/n");
    press(U'y');
    EXPECT_EQ(app_->status, "Cancel all: 2 of 2 cancelled");
    // The status above counts accepted cancels; the orders become final in the session only when
    // the stream reports them.
    EXPECT_TRUE(pump_until([&] { return working_in(symbol) == 0; }));

    std::size_t open = 0;
    for (const Position& position : app_->state.positions) {
      // Entries with a zero or missing quantity are not open positions and must not be counted in
      // the prompt.
      if (position.quantity.value_or(0.0) != 0.0) ++open;
    }
    // Without an open position the flatten step would prove nothing. The two buys rest far from
    // the market and are cancelled by now, so the positions have to come from the simulator's own
    // account.
    ASSERT_GT(open, 0u);
    press(U'F');
    EXPECT_EQ(app_->status, "Flatten all " + std::to_string(open) + " positions of " + account +
                                " at market? y/n");
    press(U'y');
    EXPECT_EQ(app_->status,
              "Flatten: " + std::to_string(open) + " of " + std::to_string(open) + " closing");
    // Allowed twice the usual time, since each position needs its own market order to fill and its
    // update to come back.
    EXPECT_TRUE(pump_until(
        [&] {
          for (const Position& position : app_->state.positions) {
            if (position.quantity.value_or(0.0) != 0.0) return false;
          }
          return true;
        },
        10s))
        << "every position closes";
    // Orders and positions are updated separately, so flat positions do not mean the closing
    // orders are final yet. Any that still counted as working would make the next K ask for
    // confirmation.
    EXPECT_TRUE(pump_until([&] {
      for (const auto& [key, order] : app_->session_orders.by_key()) {
        if (!is_final(*order)) return false;
      }
      return true;
    })) << "the closes fill";
    press(U'K');
    // With nothing left to cancel, K answers at once and asks no question.
    EXPECT_EQ(app_->status, "No working orders in " + account);
  }
}

}  // namespace
}  // namespace quilldesk::tui

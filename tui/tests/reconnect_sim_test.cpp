// Reconnecting by itself against both simulators, through the real
// connectors: the stream is dropped, the first reconnect is turned away,
// the second brings the session back with the day's orders, and the journal
// holds every revision once.
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app.hpp"
#include "dxtrade/connect/connect.hpp"
#include "dxtrade/fast_timings.hpp"
#include "dxtrade/http/http_agent.hpp"
#include "dxtrade/sim_process.hpp"
#include "ibkr/connect/connect.hpp"
#include "ibkr/twssim_session.hpp"
#include "order_logger.hpp"
#include "reconnect.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_files.hpp"
#include "test_app.hpp"

namespace quilldesk::tui {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Runs the app's event loop by hand against a simulator process, with the fixture holding one app,
// one credential store and a scratch home. A test connects through connect_app, places two orders
// that statuses() later recognises by limit price, then has the simulator inject a fault. Progress
// happens only inside run_until, whose passes collect connect results, apply stream events and
// start the retries. The journal check disconnects the app, so it has to be the last step of a
// test.
class ReconnectSim : public ::testing::Test {
 protected:
  // Loop passes on the real clock until `done` holds (false after `limit`).
  bool run_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = Steady::now() + limit;
    // `done` is tested after a pass, so it sees what that pass applied. A predicate that never
    // holds simply keeps the loop running for the whole limit.
    while (Steady::now() < until) {
      update_before_draw(app_);
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // connect_rx stays set while an attempt is outstanding, and a failed attempt clears it too, so
  // the handle decides whether a session came up. A failing ASSERT here leaves only this helper;
  // the calling test goes on.
  void connect_app(Config config, Connector connector) {
    app_ = make_app(std::move(config), std::move(connector), credentials_);
    start_connect(app_);
    ASSERT_TRUE(run_until([&] { return !app_.connect_rx; }, 30s));
    ASSERT_TRUE(app_.handle) << app_.status;
  }

  // The simulator's demo login, through the real DXtrade connector.
  void connect_to_dxtrade(const testing::SimProcess& sim) {
    ASSERT_TRUE(credentials_->write_secret("username", "demo"));
    ASSERT_TRUE(credentials_->write_secret("password", "demo"));
    Config config;
    config.broker.base_url = sim.base_url();
    // The connector is kept for the reconnects and outlives this function, hence the shared
    // pointer held by value. It is handed the store anew on each attempt, so a password changed
    // after the first login counts at the next one.
    connect_app(config, [credentials = credentials_](const Config& config) {
      return dxtrade::connect(config, *credentials, testing::fast_timings());
    });
  }

  // A working buy far below the market and one through it that fills.
  void trade_and_wait_for_both() {
    // The limit prices 100 and 1000 double as markers: statuses() and the journal query pick out
    // this test's orders by them.
    ASSERT_TRUE(app_.handle->place_order(testing::day_limit("AAPL", OrderSide::Buy, 1, 100.0)));
    ASSERT_TRUE(app_.handle->place_order(testing::day_limit("AAPL", OrderSide::Buy, 2, 1000.0)));
    ASSERT_TRUE(run_until(
        [&] { return statuses() == std::vector<std::string>{"FILLED", "WORKING"}; }, 15s))
        << ::testing::PrintToString(statuses());
  }

  // The session's orders of this test (the day's history aside), sorted.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& [key, order] : app_.session_orders.by_key()) {
      if (order->limitPrice == 100.0 || order->limitPrice == 1000.0)
        out.push_back(order->status.value_or("?"));
    }
    // The map is ordered by key, not by status, so sorting makes the comparison independent of the
    // order ids.
    std::sort(out.begin(), out.end());
    return out;
  }

  void wait_for_the_reconnect() {
    // Idle is the phase both before the drop and after the return. Without first waiting for it to
    // be left, the second wait would succeed at once, before anything had happened.
    ASSERT_TRUE(run_until([&] { return app_.reconnect.phase != Reconnect::Phase::Idle; }, 10s))
        << app_.status;
    EXPECT_TRUE(app_.stream_ended);
    ASSERT_TRUE(run_until([&] { return app_.reconnect.phase == Reconnect::Phase::Idle; }, 40s))
        << app_.status;
    EXPECT_TRUE(app_.status.starts_with("Reconnected after ")) << app_.status;
    // The first attempt follows a 1 s wait and fails, the second follows 2 s more and succeeds.
    // The count is still readable once the phase is back to Idle.
    EXPECT_EQ(app_.reconnect.attempts, 2u) << "the first was turned away";
    EXPECT_FALSE(app_.stream_ended);
  }

  // Each revision once, and each order's last row with its last status.
  void expect_journal_holds_each_revision_once(const std::vector<std::string>& last_statuses) {
    auto stopped = do_disconnect(app_);
    ASSERT_TRUE(stopped);
    // The journal is read only after the disconnect has finished, so that the last rows are in the
    // file.
    ASSERT_TRUE(stopped->wait_finished(10s));
    SQLite::Database db(journal::default_journal_path().string(), SQLite::OPEN_READONLY);
    // Counts groups of identical revisions. An order fetched again after the reconnect with
    // nothing changed must add no row, while a new status or filled quantity forms a group of its
    // own.
    SQLite::Statement doubled(
        db,
        "SELECT COUNT(*) FROM (SELECT 1 FROM orders GROUP BY order_id, version, status, "
        "filled_quantity, average_price, raw_json HAVING COUNT(*) > 1)");
    ASSERT_TRUE(doubled.executeStep());
    EXPECT_EQ(doubled.getColumn(0).getInt(), 0);
    // The highest id per order is its latest row: an order journalled as WORKING and then FILLED
    // yields just FILLED.
    SQLite::Statement last(db,
                           "SELECT status FROM orders o WHERE limit_price IN (100.0, 1000.0) AND "
                           "id = (SELECT MAX(id) FROM orders WHERE order_id = o.order_id) "
                           "ORDER BY status");
    std::vector<std::string> statuses;
    while (last.executeStep()) statuses.push_back(last.getColumn(0).getString());
    EXPECT_EQ(statuses, last_statuses);
  }

  test_support::TempDir home_{"qd-reconnect-sim"};
  test_support::ScopedEnv home_env_{"HOME", home_.path().string()};
  // With this variable out of the way the journal's path follows HOME, into the scratch directory.
  test_support::ScopedEnv xdg_env_{"XDG_DATA_HOME", std::nullopt};
  std::shared_ptr<MemoryCredentialStore> credentials_ = std::make_shared<MemoryCredentialStore>();
  // Declared last, so the app is built after the environment is redirected and destroyed before it
  // is restored.
  App app_ = testing::test_app();
};

TEST_F(ReconnectSim, DxTradeComesBackWithTheDaysOrders) {
  testing::SimProcess sim({"--fill-delay-ms", "50"});
  ASSERT_TRUE(sim.running());
  connect_to_dxtrade(sim);
  const auto account = app_.state.current_account_id();
  trade_and_wait_for_both();

  dxtrade::HttpAgent control;
  const auto post = [&](std::string path, nlohmann::json body) {
    auto answer = control.request(
        {.method = dxtrade::HttpMethod::Post, .url = sim.base_url() + path, .body = body.dump()});
    ASSERT_TRUE(answer) << path << ": " << answer.error().display();
  };
  // The next connect is turned away at its first request; then the stream drops.
  post("/__sim/faults/http", {{"path", "/"}, {"status", 503}, {"count", 1}});
  // Dropping the stream before the fault is armed could let the first attempt through, and the
  // expected count of two attempts would fail.
  post("/__sim/faults/stream", {{"action", "drop"}});
  wait_for_the_reconnect();

  EXPECT_EQ(app_.state.current_account_id(), account);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"FILLED", "WORKING"}));
  // The new stream runs: a new order shows up through it.
  ASSERT_TRUE(app_.handle->place_order(testing::day_limit("AAPL", OrderSide::Buy, 3, 100.0)));
  // The third order also has the limit 100, so statuses() includes it whatever its status.
  EXPECT_TRUE(run_until([&] { return app_.session_orders.size() > 2 && statuses().size() == 3; },
                        15s));
  expect_journal_holds_each_revision_once({"FILLED", "WORKING", "WORKING"});
}

TEST_F(ReconnectSim, ALoginTheServerNoLongerTakesStopsTheRetries) {
  testing::SimProcess sim;
  ASSERT_TRUE(sim.running());
  connect_to_dxtrade(sim);
  dxtrade::HttpAgent control;
  const auto logins = [&] {
    auto answer = control.request({.method = dxtrade::HttpMethod::Get,
                                   .url = sim.base_url() + "/__sim/requests?path=/api/auth/login"});
    // A failed query counts as 0, which matches neither expected count.
    return answer ? nlohmann::json::parse(answer->body, nullptr, false).size() : 0;
  };
  ASSERT_EQ(logins(), 1u);

  // The running session is already logged in, so the change first matters when the dropped stream
  // forces a new login.
  ASSERT_TRUE(credentials_->write_secret("password", "changed elsewhere"));
  ASSERT_TRUE(control.request({.method = dxtrade::HttpMethod::Post,
                               .url = sim.base_url() + "/__sim/faults/stream",
                               .body = R"({"action":"drop"})"}));
  ASSERT_TRUE(run_until([&] { return app_.reconnect.phase == Reconnect::Phase::Stopped; }, 20s))
      << app_.status;
  EXPECT_TRUE(app_.status.starts_with("Reconnect stopped: login failed: Login failed: "))
      << app_.status;
  // After one failed attempt the next wait would be 2 s, so 3 s of passes would reveal a second
  // try. The false result is expected.
  run_until([] { return false; }, 3s);  // long past the next wait
  EXPECT_EQ(logins(), 2u) << "one attempt, never repeated";
  EXPECT_TRUE(app_.stream_ended);
}

TEST_F(ReconnectSim, IbkrComesBackWithTheDaysOrdersOnTheSameClientId) {
  const std::filesystem::path log = home_.path() / "requests.jsonl";
  ibkr::testing::TwsSim sim({"--request-log", log.string()});
  ASSERT_TRUE(sim.running());
  // One object shared by the first session and those that follow it, since each run of the
  // connector passes the same pointer.
  auto order_times = std::make_shared<ibkr::OrderTimes>();
  connect_app(ibkr::testing::config_for(sim), [order_times](const Config& config) {
    return ibkr::connect(config, ibkr::testing::fast_stream(), {}, order_times);
  });
  const auto account = app_.state.current_account_id();
  trade_and_wait_for_both();

  sim.send_control("fault refuse:1");
  sim.send_control("drop");
  wait_for_the_reconnect();

  EXPECT_EQ(app_.state.current_account_id(), account);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"FILLED", "WORKING"}));
  // Both came back from TWS itself, not only from what the screen kept.
  std::vector<std::string> fetched;
  for (const auto& order : app_.state.orders) {
    if (order.limitPrice == 100.0 || order.limitPrice == 1000.0)
      fetched.push_back(order.status.value_or("?"));
  }
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"FILLED", "WORKING"}));

  // Every session asked for the same client id: the old one had closed.
  std::ifstream lines(log);
  std::vector<std::string> client_ids;
  for (std::string line; std::getline(lines, line);) {
    // Parsing without exceptions turns an incomplete line into a non-object, which the next check
    // skips.
    const auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.value("name", "") == "startApi")
      client_ids.push_back(entry["fields"][2].get<std::string>());
  }
  // Three connects but two entries: the refused attempt never got as far as startApi.
  EXPECT_EQ(client_ids, (std::vector<std::string>{"2001", "2001"}));
  expect_journal_holds_each_revision_once({"FILLED", "WORKING"});
}

}  // namespace
}  // namespace quilldesk::tui

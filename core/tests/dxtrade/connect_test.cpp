// The connect sequence and the stream thread against quilldesk-dxsim.
#include "dxtrade/connect/connect.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "support/stderr_capture.hpp"
#include "fast_timings.hpp"
#include "sim_process.hpp"

namespace quilldesk::dxtrade {
namespace {

using namespace std::chrono_literals;
using test_support::capture_stderr;
using testing::fast_timings;
using testing::SimProcess;

// Each test starts its own simulator and builds a config for it. A test that needs other
// credentials changes the members before it calls connect_to.
class ConnectTest : public ::testing::Test {
 protected:
  // Sets only the base URL. The account id and allow_live keep their defaults, which the guard
  // tests rely on.
  Config config_for(const SimProcess& sim) {
    Config config;
    config.broker.base_url = sim.base_url();
    return config;
  }
  // Fills a new in-memory store on each call, so a changed username_ or password_ takes effect at
  // the next connect and no keyring is involved.
  Result<BrokerSession> connect_to(const Config& config) {
    MemoryCredentialStore store;
    EXPECT_TRUE(store.write_secret("username", username_));
    EXPECT_TRUE(store.write_secret("password", password_));
    return connect(config, store, fast_timings());
  }
  std::string username_ = "demo";
  std::string password_ = "demo";
};

TEST_F(ConnectTest, ConnectsOnThePaperAccountWithItsSnapshot) {
  SimProcess sim;
  ASSERT_TRUE(sim.running());
  auto session = connect_to(config_for(sim));
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(session->handle->broker_name(), "dxtrade");
  ASSERT_TRUE(session->state.current_account);
  EXPECT_EQ(session->state.current_account->paperMoney, true);
  EXPECT_EQ(session->state.accounts.size(), 2u);
  EXPECT_FALSE(session->state.positions.empty());
  EXPECT_FALSE(session->state.instruments.empty());
  EXPECT_TRUE(session->state.metrics.has_value());

  // Starting consumes the streamer, so the session's streamer must not be used after this.
  auto events = std::move(*session->streamer).start();
  ASSERT_TRUE(events);
  // A quiet stream still wakes the receiver.
  auto first = events->recv_for(3s);
  // fast_timings() sets a 200 ms idle timeout, so 3 s leaves room for about fifteen idle periods
  // before this fails.
  ASSERT_TRUE(first.has_value());
}

TEST_F(ConnectTest, WrongPasswordFailsTheLogin) {
  SimProcess sim;
  ASSERT_TRUE(sim.running());
  password_ = "wrong";
  auto session = connect_to(config_for(sim));
  ASSERT_FALSE(session);
  // Only the start is compared; the text after the second prefix is left open.
  EXPECT_TRUE(session.error().display().starts_with("login failed: Login failed: "))
      << session.error().display();
}

TEST_F(ConnectTest, LiveAccountNeedsAllowLive) {
  SimProcess sim({"--default-account", "live"});
  ASSERT_TRUE(sim.running());
  Config config = config_for(sim);
  auto refused = connect_to(config);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<LiveAccountGuardError>());
  EXPECT_NE(refused.error().display().find(" is a live account. "), std::string::npos)
      << refused.error().display();

  // The one change between the two attempts, against the same simulator, so the different outcome
  // comes from this flag.
  config.account.allow_live = true;
  auto accepted = connect_to(config);
  ASSERT_TRUE(accepted) << accepted.error().display();
  EXPECT_EQ(accepted->state.current_account->paperMoney, false);
}

// allow_live stays off although the server starts on the live account. The connect can succeed
// only if the guard judges the account after the switch.
TEST_F(ConnectTest, ConfiguredAccountIsSwitchedToWithASecondStream) {
  SimProcess sim({"--default-account", "live"});
  ASSERT_TRUE(sim.running());
  Config config = config_for(sim);
  config.account.id = "4101";  // the paper account, not the server's current one
  auto session = connect_to(config);
  ASSERT_TRUE(session) << session.error().display();
  ASSERT_TRUE(session->state.current_account);
  EXPECT_EQ(session->state.current_account->id, "4101");
  EXPECT_EQ(session->state.current_account->paperMoney, true);
}

// The simulator runs without the live default here, so the refusal comes from the unknown account:
// the guard lets a connect pass only when it knows the account is paper.
TEST_F(ConnectTest, AServerThatNeverSendsAccountsFailsTheGuard) {
  SimProcess sim({"--stream-fault", "close:INSTRUMENTS"});  // ends before ACCOUNTS
  ASSERT_TRUE(sim.running());
  auto session = connect_to(config_for(sim));
  // Without an accounts message there is no current account to call paper.
  ASSERT_FALSE(session);
  EXPECT_TRUE(session.error().is<LiveAccountGuardError>()) << session.error().display();
}

// The stream is gone by the time the route setting is written, so the
// setting goes by REST, and the server refuses it: an always-on warning with
// the client's description, and the connect goes on.
TEST_F(ConnectTest, RefusedRestRouteSettingIsAWarning) {
  SimProcess sim({"--stream-fault", "close:SHORT_LOCATE_DESTINATIONS", "--fail",
                  "/api/users/settings:500:-1"});
  ASSERT_TRUE(sim.running());
  // A failed placeholder for the lambda to overwrite. If the connect never ran, the assertion
  // below would fail and print "not run".
  Result<BrokerSession> session = fail(Error::config("not run"));
  const std::string log = capture_stderr([&] { session = connect_to(config_for(sim)); });
  ASSERT_TRUE(session) << session.error().display();
  const std::string warning =
      "[connect] WARNING: Could not set default stock route via REST: HTTP 500 from " +
      sim.base_url() + "/api/users/settings";
  EXPECT_NE(log.find(warning), std::string::npos) << log;
  // Error::display() would put "HTTP error: " before the status, as in "HTTP error: HTTP 500 from
  // ...". The warning must carry the bare description instead.
  EXPECT_EQ(log.find("via REST: HTTP error:"), std::string::npos) << log;
}

}  // namespace
}  // namespace quilldesk::dxtrade

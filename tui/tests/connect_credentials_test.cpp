// Connecting to DXtrade without a usable login in the credential store: the
// real connector fails before it talks to any server, and the status line
// says which entry is missing. The session stays disconnected and a new
// attempt may follow once the login is stored.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app.hpp"
#include "config/credentials.hpp"
#include "test_app.hpp"

namespace quilldesk::tui {
namespace {

using namespace std::chrono_literals;

void collect_connect(App& app) {
  for (int i = 0; i < 2500 && app.connect_rx; ++i) {
    update_before_draw(app);
    if (app.connect_rx) std::this_thread::sleep_for(2ms);
  }
  ASSERT_FALSE(app.connect_rx.has_value()) << "connect never finished";
}

TEST(ConnectCredentials, AMissingOrUnreadableLoginFailsTheConnectWithItsEntry) {
  struct Case {
    const char* name;
    void (*prepare)(MemoryCredentialStore&);
    const char* status;
  };
  const Case cases[] = {
      {"empty store", [](MemoryCredentialStore&) {},
       // clang-format off
       "Connection failed: config error: Failed to load username from keyring: no entry quilldesk:username"},
      // clang-format on
      {"login name without password",
       [](MemoryCredentialStore& store) {
         ASSERT_TRUE(store.write_secret(kUsernameEntry, "trader"));
       },
       // clang-format off
       "Connection failed: config error: Failed to load password from keyring: no entry quilldesk:password"},
      // clang-format on
      {"store refuses reads",
       [](MemoryCredentialStore& store) {
         store.fail_reads(kUsernameEntry, "keyring unavailable");
       },
       // clang-format off
       "Connection failed: config error: Failed to load username from keyring: keyring unavailable"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<MemoryCredentialStore>();
    c.prepare(*store);
    // The address is never reached: a DNS failure would give another text.
    App app = testing::test_app(Config{.broker = {.base_url = "https://demo.invalid"}});
    app.connector = broker_connector(store);
    app.credentials = store;

    start_connect(app);
    collect_connect(app);
    EXPECT_EQ(app.status, c.status);
    EXPECT_FALSE(app.connecting);
    EXPECT_FALSE(app.handle);
    EXPECT_FALSE(app.order_logger) << "no session, no journal";

    start_connect(app);
    EXPECT_EQ(app.status, "Connecting to dxTrade…") << "a failed attempt allows the next";
    collect_connect(app);
  }
}

}  // namespace
}  // namespace quilldesk::tui

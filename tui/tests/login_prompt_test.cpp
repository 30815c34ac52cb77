// The login prompt the connect key opens when the credential store has no
// DXtrade login: when it opens, storing what was typed and going on with the
// connect, cancelling, store failures, and that the password shows nowhere.
#include "login_prompt.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "debug_log.hpp"
#include "keys.hpp"
#include "run_tui.hpp"
#include "screen_check.hpp"
#include "support/scratch_files.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using tui::App;
using tui::InputMode;

// Types a login key by key through dispatch_key and follows it from the prompt into an in-memory
// credential store and on to the connect attempt. The fixture keeps its own pointer to the store
// it gives the App, so a test can look at what was written or make a read or write fail. The order
// of keys is fixed: c opens the prompt, the first Enter moves from the user name to the password,
// and the second stores both and connects. This password text is also what the last test searches
// for in the screen and the log.
constexpr std::string_view kPassword = "s3cr3t-pw";

class LoginPromptTest : public ::testing::Test {
 protected:
  void SetUp() override { app_.credentials = store_; }

  // Uses dispatch_key because the mode changes along the way: c belongs to the main screen, and
  // the keys after it to the prompt.
  void press(term::KeyCode code) { tui::dispatch_key(app_, term::KeyEvent{.code = code}); }
  void type(std::string_view text) {
    // The cast keeps a byte above 0x7F from becoming a negative number, and so a huge code point,
    // where char is signed.
    for (const char c : text) press(term::KeyCode::character(static_cast<unsigned char>(c)));
  }
  // Stops just before the Enter that would store the login, so each test decides whether to
  // confirm, cancel or look at the screen.
  void enter_login() {
    press(term::KeyCode::character(U'c'));
    type("trader");
    press(term::Key::Enter);
    type(kPassword);
  }

  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  App app_ = test_app();  // a connect attempt fails at once
};

TEST_F(LoginPromptTest, OpensOnlyForDxTradeWithoutAStoredLogin) {
  struct Case {
    const char* name;
    BrokerType broker;
    bool stored;
    bool prompt;
  };
  const Case cases[] = {
      {"DXtrade, empty store", BrokerType::DxTrade, false, true},
      {"DXtrade, login stored", BrokerType::DxTrade, true, false},
      {"IBKR needs no login", BrokerType::Ibkr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, or the login saved in the second would still be there for the
    // third.
    store_ = std::make_shared<MemoryCredentialStore>();
    if (c.stored) {
      ASSERT_TRUE(config::save_credentials(*store_, "trader", "pw").has_value());
    }
    app_ = test_app();
    // The new App comes with a store of its own, so the one prepared above has to be put in again
    // before the key is pressed.
    app_.credentials = store_;
    app_.config.broker.broker_type = c.broker;
    press(term::KeyCode::character(U'c'));
    EXPECT_EQ(app_.mode, c.prompt ? InputMode::LoginPrompt : InputMode::Normal);
    // The key does one of two things: it opens the prompt and waits, or it starts connecting. Both
    // at once would mean an attempt without a login.
    EXPECT_EQ(app_.connecting, !c.prompt);
    tui::do_disconnect(app_);
  }
}

TEST_F(LoginPromptTest, EnterStoresTheLoginAndConnects) {
  enter_login();
  EXPECT_FALSE(app_.connecting) << "nothing goes out before the password's Enter";
  press(term::Key::Enter);
  EXPECT_EQ(app_.mode, InputMode::Normal);
  EXPECT_TRUE(app_.connecting);
  EXPECT_EQ(app_.status, "Connecting to dxTrade…");
  // Read back through the same function that loads a login from the store, not from the prompt's
  // fields, which are cleared by now.
  auto stored = config::load_credentials(*store_);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->username, "trader");
  EXPECT_EQ(stored->password, kPassword);
  EXPECT_TRUE(app_.login_prompt.password.empty()) << "the prompt keeps no copy";
  tui::do_disconnect(app_);
}

TEST_F(LoginPromptTest, EscCancelsAndStoresNothing) {
  enter_login();
  press(term::Key::Esc);
  EXPECT_EQ(app_.mode, InputMode::Normal);
  EXPECT_FALSE(app_.connecting);
  EXPECT_EQ(app_.status, "Connect cancelled: no login entered");
  // The size is checked and not just the password, so a user name stored alone would be noticed
  // too.
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_TRUE(app_.login_prompt.password.empty());
}

TEST_F(LoginPromptTest, EmptyFieldsAndStoreFailuresKeepThePromptOpen) {
  press(term::KeyCode::character(U'c'));
  press(term::Key::Enter);
  EXPECT_EQ(app_.login_prompt.message, "Enter the user name");
  type("trader");
  press(term::Key::Enter);
  // The Enter before this one accepted the user name and moved on; this one finds the password
  // still empty. An empty field keeps the prompt open and names what is missing.
  press(term::Key::Enter);
  EXPECT_EQ(app_.login_prompt.message, "Enter the password");
  type(kPassword);
  store_->fail_writes("password", "quota exceeded");
  press(term::Key::Enter);
  EXPECT_EQ(app_.login_prompt.message,
            "Keyring error: config error: Failed to save password to keyring: quota exceeded");
  EXPECT_EQ(app_.mode, InputMode::LoginPrompt);
  EXPECT_FALSE(app_.connecting);

  // The write now succeeds and only reading back fails, which separates the two errors. The typed
  // password is still in the prompt, so Enter alone is enough to try again.
  store_->clear_failures();
  store_->fail_reads("password", "not possessed");
  press(term::Key::Enter);
  EXPECT_EQ(app_.login_prompt.message,
            "Keyring error: config error: Failed to load password from keyring: not possessed")
      << "stored but not read back: the connect could not use it";
  EXPECT_FALSE(app_.connecting);
}

// Shown as one star per byte; the password text is on no screen, in no line
// of the debug log and in no file the program writes.
TEST_F(LoginPromptTest, ThePasswordShowsNowhere) {
  const test_support::TempDir dir("qd-login");
  const auto log = dir / "debug.log";
  // Opened before the first key, so the log covers the typing as well as the connect.
  tui::init_debug_log(log.string());
  enter_login();
  const term::Buffer screen = draw_screen(app_, 100, 30);
  const auto lines = screen_lines(screen);
  // The password has nine bytes, so nine stars are expected, followed by the cursor block.
  const auto password_line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Password  *********▌") != std::string::npos;
  });
  EXPECT_NE(password_line, lines.end()) << term::describe(screen);
  for (const auto& line : lines) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  press(term::Key::Enter);
  tui::do_disconnect(app_);
  // Closed before the file is read, so that everything logged is in it.
  tui::close_debug_log();
  const std::string logged = test_support::read_file(log);
  // Shows that the log was really being written; without this, an empty file would pass the search
  // for the password below.
  EXPECT_NE(logged.find("connecting to dxTrade"), std::string::npos) << logged;
  EXPECT_EQ(logged.find(kPassword), std::string::npos) << logged;
  EXPECT_FALSE(std::filesystem::exists(dir / "config.toml"));
}

}  // namespace
}  // namespace quilldesk::testing

// The configuration editor: field order, keys, validation, saving through
// the credential store and the configuration file, and its drawing.
#include "config_form.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include <gtest/gtest.h>

#include "debug_log.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_files.hpp"
#include "support/stderr_capture.hpp"
#include "term/buffer.hpp"
#include "term/buffer_debug.hpp"
#include "test_app.hpp"

namespace quilldesk::tui {
namespace {

namespace fs = std::filesystem;

term::KeyEvent key(term::KeyCode code, term::Modifiers modifiers = term::Modifiers::None) {
  return term::KeyEvent{.code = code, .modifiers = modifiers};
}
term::KeyEvent ch(char32_t c) { return key(term::KeyCode::character(c)); }

class ConfigFormTest : public ::testing::Test {
 protected:
  // The store must exist before the editor is built, because from_config takes it. The mode is set
  // by hand because a successful save or Esc puts it back to Normal, which the tests check.
  void SetUp() override {
    store_ = std::make_shared<MemoryCredentialStore>();
    app_.credentials = store_;
    app_.config_editor = ConfigEditor::from_config(app_.config, *store_);
    app_.mode = InputMode::ConfigForm;
  }

  // Sends one key event per byte to the focused field, so the text must be ASCII: a multi-byte
  // UTF-8 character would arrive as several characters. The cast to unsigned char keeps a byte
  // above 127 from turning into a huge char32_t through sign extension.
  void type(std::string_view text) {
    for (char c : text) config_form_key(app_, ch(static_cast<unsigned char>(c)));
  }
  // Jumps to a field by its number without going through Tab. The number is the one
  // next_config_field works with, for example 0 for the broker, 5 for the client ID and 6 for the
  // account.
  void focus(int field) { app_.config_editor.field = field; }
  std::string saved_file() {
    return test_support::read_file(home_ / ".config/quilldesk/config.toml");
  }

  // Declaration order matters here. The directory comes first because HOME is set from its path,
  // and both variables are in place before app_ is built. Destruction runs in reverse, so HOME is
  // restored before the directory object goes.
  test_support::TempDir home_{"qd-cfgform"};
  test_support::ScopedEnv home_env_{"HOME", home_.path().string()};
  // With this variable unset the configuration path falls back to .config under HOME, which is
  // where saved_file looks. A value from the developer's own environment could send the save
  // elsewhere.
  test_support::ScopedEnv xdg_env_{"XDG_CONFIG_HOME", std::nullopt};
  // Shared with app_.credentials, so a test can read back what a save stored or make its writes
  // fail.
  std::shared_ptr<MemoryCredentialStore> store_;
  App app_ = testing::test_app();
};

TEST(ConfigFieldOrder, TabAndShiftTabFollowTheChosenBroker) {
  // Each list ends with its first field again, so the walk also covers the wrap in both
  // directions. dxTrade skips 4 and 5, IBKR skips 1 to 3. Reconnect, 9, comes before 8 because it
  // is drawn on the same row as Allow live, 7.
  const std::vector<int> dx_cycle = {0, 1, 2, 3, 6, 7, 9, 8, 0};
  const std::vector<int> ibkr_cycle = {0, 4, 5, 6, 7, 9, 8, 0};
  for (std::size_t i = 0; i + 1 < dx_cycle.size(); ++i) {
    EXPECT_EQ(next_config_field(dx_cycle[i], false, false), dx_cycle[i + 1]);
    EXPECT_EQ(next_config_field(dx_cycle[i + 1], false, true), dx_cycle[i]);
  }
  for (std::size_t i = 0; i + 1 < ibkr_cycle.size(); ++i) {
    EXPECT_EQ(next_config_field(ibkr_cycle[i], true, false), ibkr_cycle[i + 1]);
    EXPECT_EQ(next_config_field(ibkr_cycle[i + 1], true, true), ibkr_cycle[i]);
  }
}

TEST_F(ConfigFormTest, TabMovesFocusAndClearsTheMessage) {
  app_.config_editor.message = "URL is required";
  // The account field is shared by both brokers but the field before it is not, so one step back
  // from 6 shows whether the broker choice is respected.
  focus(6);
  config_form_key(app_, key(term::Key::Tab, term::Modifiers::Shift));
  EXPECT_EQ(app_.config_editor.field, 3) << "Password with dxTrade";
  EXPECT_EQ(app_.config_editor.message, "");
  app_.config_editor.broker_type = 1;
  focus(6);
  config_form_key(app_, key(term::Key::Tab, term::Modifiers::Shift));
  EXPECT_EQ(app_.config_editor.field, 5) << "Client ID with IBKR";
}

TEST_F(ConfigFormTest, KeysEditTheFocusedField) {
  focus(0);
  type(" ");
  EXPECT_EQ(app_.config_editor.broker_type, 1);
  type("x");
  EXPECT_EQ(app_.config_editor.broker_type, 1) << "letters do not toggle";
  config_form_key(app_, key(term::Key::Left));
  EXPECT_EQ(app_.config_editor.broker_type, 0);

  focus(5);
  // Set directly, then extended by typing: the letter and the blank of "1a 2" are dropped and the
  // digits appended, which gives "-512".
  app_.config_editor.client_id = "-5";
  type("1a 2");
  EXPECT_EQ(app_.config_editor.client_id, "-512");

  focus(6);
  // Unlike the client ID, the account takes letters and blanks as typed.
  type("ACC 1");
  EXPECT_EQ(app_.config_editor.account, "ACC 1");
  config_form_key(app_, key(term::Key::Backspace));
  EXPECT_EQ(app_.config_editor.account, "ACC ");

  focus(7);
  // On a yes/no field Space flips the value, while Backspace has nothing to delete and must leave
  // it alone.
  type(" ");
  EXPECT_TRUE(app_.config_editor.allow_live);
  config_form_key(app_, key(term::Key::Backspace));
  EXPECT_TRUE(app_.config_editor.allow_live);

  focus(9);
  EXPECT_TRUE(app_.config_editor.reconnect);
  type(" ");
  EXPECT_FALSE(app_.config_editor.reconnect);
  config_form_key(app_, key(term::Key::Right));
  EXPECT_TRUE(app_.config_editor.reconnect);
}

TEST_F(ConfigFormTest, ReconnectIsWrittenOnlyOnceItIsTurnedOff) {
  struct Case {
    const char* name;
    std::optional<bool> in_file;
    bool chosen;
    std::optional<bool> saved;
  };
  // A missing key means on, so leaving it on writes nothing. Turning it off writes false. A key
  // that was already in the file stays there with the chosen value, even when that value equals
  // the default.
  const Case cases[] = {{"left on", std::nullopt, true, std::nullopt},
                        {"turned off", std::nullopt, false, false},
                        {"written on stays", true, true, true},
                        {"off turned on", false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The save in the previous row closed the editor, so each row opens it again before pressing
    // Enter.
    app_.mode = InputMode::ConfigForm;
    app_.config.broker.reconnect = c.in_file;
    // Rebuilt after in_file is set, because the editor copies its values from the configuration
    // when it is created.
    app_.config_editor = ConfigEditor::from_config(app_.config, *store_);
    EXPECT_EQ(app_.config_editor.reconnect, c.in_file.value_or(true));
    app_.config_editor.reconnect = c.chosen;
    config_form_key(app_, key(term::Key::Enter));
    ASSERT_EQ(app_.status, "Config saved");
    EXPECT_EQ(app_.config.broker.reconnect, c.saved);
    const std::string file = saved_file();
    EXPECT_EQ(file.find("reconnect =") != std::string::npos, c.saved.has_value()) << file;
  }
}

TEST_F(ConfigFormTest, EscClosesWithoutSaving) {
  const Config before = app_.config;
  focus(1);
  // The typed text goes into the editor's own copy. Esc drops that copy, so neither app_.config
  // nor the disk may change; not even the .config directory is created.
  type("changed");
  config_form_key(app_, key(term::Key::Esc));
  EXPECT_EQ(app_.mode, InputMode::Normal);
  EXPECT_EQ(app_.config, before);
  EXPECT_FALSE(fs::exists(home_ / ".config"));
}

TEST_F(ConfigFormTest, DxTradeSaveStoresTheLoginAndWritesTheDefaultFile) {
  focus(1);
  // The blanks at both ends must be trimmed before the address is stored and written.
  app_.config_editor.base_url = "  https://dx.example  ";
  app_.config_editor.username = "trader";
  app_.config_editor.password = "";  // stored as typed, empty or not
  app_.config_editor.account = "";
  config_form_key(app_, key(term::Key::Enter));
  EXPECT_EQ(app_.mode, InputMode::Normal);
  EXPECT_EQ(app_.status, "Config saved");
  EXPECT_EQ(app_.config.broker.base_url, "https://dx.example");
  // The save splits its data: the login goes to the credential store, while the address goes to
  // the file.
  EXPECT_EQ(store_->read_secret("username").value(), "trader");
  EXPECT_EQ(store_->read_secret("password").value(), "");
  const std::string file = saved_file();
  EXPECT_NE(file.find("base_url = \"https://dx.example\""), std::string::npos) << file;
  EXPECT_EQ(file.find("trader"), std::string::npos) << "the login never reaches the file";
  // The search text also matches the end of "client_id =", so this check rules out that key as
  // well.
  EXPECT_EQ(file.find("id ="), std::string::npos) << "an empty account writes no id";
}

// The editor shows neither the risk limits nor the keys the program does
// not know; saving keeps both.
TEST_F(ConfigFormTest, SaveKeepsWhatTheEditorDoesNotEdit) {
  const RiskConfig limits{
      .max_order_quantity = 100.0, .daily_loss_limit = 500.0, .max_quote_age_ms = 2000};
  app_.config.risk = limits;
  // Each entry holds the section, the key and its source text, which must come back unchanged. The
  // empty section stands for the top level, and the flag marks a table.
  const std::vector<UnknownKey> unknown = {
      {"", "acount", "acount = { id = \"ACC-1\" }", true},
      {"risk", "max_order_quantty", "max_order_quantty = 5"},
  };
  app_.config.unknown_keys = unknown;
  const WatchlistConfig watchlist{{"SPY", "QQQ"}};
  app_.config.watchlist = watchlist;
  app_.config.tui.bell = false;
  app_.config.tui.notify = true;
  // The editor made in SetUp predates these settings, so it is built again from the changed
  // configuration.
  app_.config_editor = ConfigEditor::from_config(app_.config, *store_);
  app_.config_editor.account = "ACC-9";
  config_form_key(app_, key(term::Key::Enter));
  ASSERT_EQ(app_.status, "Config saved");
  EXPECT_EQ(app_.config.risk, limits);

  // The file is loaded again with a separate store, so the checks below rest on what was written
  // to disk and not on values still in memory.
  MemoryCredentialStore reload_store;
  auto reloaded = Config::load(home_ / ".config/quilldesk/config.toml", reload_store);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().display();
  EXPECT_EQ(reloaded->risk, limits) << saved_file();
  EXPECT_EQ(reloaded->unknown_keys, unknown) << saved_file();
  EXPECT_EQ(reloaded->account.id, "ACC-9");
  EXPECT_EQ(reloaded->watchlist, watchlist) << saved_file();
  EXPECT_EQ(reloaded->tui.bell, false);
  EXPECT_EQ(reloaded->tui.notify, true);
}

TEST_F(ConfigFormTest, IbkrSaveWritesGatewayAndClientId) {
  struct Case {
    const char* name;
    std::string client_id;
    std::optional<std::int32_t> expected;
  };
  // An ID that is empty or does not fit in 32 bits is saved as no ID at all, and the save still
  // succeeds. 99999999999 is above the limit of 2147483647 and is dropped, not clamped.
  const Case cases[] = {{"number", "12", 12},
                        {"empty", "", std::nullopt},
                        {"negative kept", "-5", -5},
                        {"out of range", "99999999999", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.mode = InputMode::ConfigForm;
    app_.config_editor.broker_type = 1;
    app_.config_editor.gateway = "127.0.0.1:4002";
    app_.config_editor.client_id = c.client_id;
    config_form_key(app_, key(term::Key::Enter));
    EXPECT_EQ(app_.mode, InputMode::Normal);
    EXPECT_EQ(app_.config.broker.client_id, c.expected);
    // Saving for IBKR empties the dxTrade address. The base_url key is still written, with an
    // empty value, whereas client_id is left out when there is none.
    EXPECT_EQ(app_.config.broker.base_url, "");
    const std::string file = saved_file();
    EXPECT_NE(file.find("base_url = \"\""), std::string::npos) << file;
    EXPECT_EQ(file.find("client_id") != std::string::npos, c.expected.has_value()) << file;
  }
  EXPECT_EQ(store_->size(), 0u) << "IBKR saving never touches the credential store";
}

TEST_F(ConfigFormTest, ValidationAndStoreFailuresKeepTheEditorOpen) {
  app_.config_editor.broker_type = 1;
  // Blanks alone count as an empty gateway. Which address is required depends on the broker: the
  // gateway for 1, the URL for 0.
  app_.config_editor.gateway = "   ";
  config_form_key(app_, key(term::Key::Enter));
  EXPECT_EQ(app_.config_editor.message, "Gateway address is required.");

  app_.config_editor.broker_type = 0;
  app_.config_editor.base_url = "";
  config_form_key(app_, key(term::Key::Enter));
  EXPECT_EQ(app_.config_editor.message, "URL is required");

  app_.config_editor.base_url = "https://dx";
  // The login is stored before the configuration is touched, so a refused write leaves app_.config
  // as it was and the editor open for another try.
  store_->fail_writes("username", "no keyring");
  const Config before = app_.config;
  config_form_key(app_, key(term::Key::Enter));
  EXPECT_EQ(app_.config_editor.message,
            "Keyring error: config error: Failed to save username to keyring: no keyring");
  EXPECT_EQ(app_.config, before);
  EXPECT_EQ(app_.mode, InputMode::ConfigForm);
}

TEST_F(ConfigFormTest, SaveFailureShowsTheErrorAndKeepsTheNewValues) {
  // A plain file named .config makes creating the directory fail. The temporary stream closes at
  // the end of this statement, so the file is there before the save begins.
  std::ofstream(home_ / ".config") << "a file where the directory should be";
  app_.config_editor.base_url = "https://new";
  config_form_key(app_, key(term::Key::Enter));
  EXPECT_EQ(app_.mode, InputMode::ConfigForm);
  EXPECT_TRUE(app_.config_editor.message.starts_with(
      "Save error: config error: Failed to create config directory"))
      << app_.config_editor.message;
  // The configuration in memory is updated before the file is written, so here the new values stay
  // in use although nothing was saved. This differs from a credential store failure, which changes
  // nothing.
  EXPECT_EQ(app_.config.broker.base_url, "https://new");
}

TEST_F(ConfigFormTest, SavingWhileConnectedAsksForAReconnect) {
  testing::connect(app_);
  app_.config_editor.base_url = "https://dx";
  config_form_key(app_, key(term::Key::Enter));
  EXPECT_EQ(app_.status, "Config saved — reconnect to apply");
  // Saving does not drop the session, which is why the status asks for a reconnect.
  EXPECT_TRUE(app_.handle) << "the connection is left as it is";
}

// While the program owns the terminal, standard error follows the debug log
// (the core writes its diagnostic lines there). A log path saved here must
// take standard error along, or those lines keep going to the old file.
TEST_F(ConfigFormTest, SavedDebugLogTakesStandardErrorAlong) {
  // However the test ends: the log is closed and no longer followed, after
  // the test's standard error is given back (the capture, declared last,
  // ends first).
  struct LogClosed {
    ~LogClosed() {
      stop_stderr_following_debug_log();
      close_debug_log();
    }
  } log_closed;
  test_support::StderrCapture real_stderr;
  // Writes to the descriptor itself, not through a C++ stream, because it is the descriptor that
  // must be redirected. The size check also catches a short write.
  const auto write_stderr = [](std::string_view line) {
    ASSERT_EQ(::write(STDERR_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };
  const fs::path old_log = home_ / "old.log";
  // The logs directory does not exist yet, so the save has to create it as well as the file.
  const fs::path new_log = home_ / "logs" / "new.log";
  // The log must be open before standard error is told to follow it.
  init_debug_log(old_log.string());
  make_stderr_follow_debug_log();
  write_stderr("core line before the save\n");

  app_.config_editor.debug_log = new_log.string();
  config_form_key(app_, key(term::Key::Enter));
  ASSERT_EQ(app_.status, "Config saved");
  write_stderr("core line after the save\n");

  const std::string old_text = test_support::read_file(old_log);
  const std::string new_text = test_support::read_file(new_log);
  // The second check matters as much as the others: a line written after the save must move to the
  // new file, not appear in both.
  EXPECT_NE(old_text.find("core line before the save"), std::string::npos) << old_text;
  EXPECT_EQ(old_text.find("after the save"), std::string::npos) << old_text;
  EXPECT_NE(new_text.find("core line after the save"), std::string::npos) << new_text;
}

TEST(ConfigEditorView, DrawsMaskedPasswordAndFocusCursor) {
  ConfigEditor editor;
  editor.base_url = "https://dx";
  editor.username = "me";
  editor.password = "secret";
  editor.field = 1;
  term::Buffer buffer(term::Rect{0, 0, 64, 12});
  render_config_editor(editor, buffer.area(), buffer);
  const auto lines = term::buffer_lines(buffer);
  auto row = [&](std::size_t y) { return lines.at(y); };
  EXPECT_TRUE(row(1).starts_with("  Broker     dxTrade  |  IBKR    ←→/Space:toggle")) << row(1);
  EXPECT_TRUE(row(3).starts_with("  URL       https://dx▌")) << row(3);
  // One asterisk is drawn for each of the six characters, and the plain text must not appear
  // anywhere on the row.
  EXPECT_TRUE(row(5).starts_with("  Password  ******    ")) << row(5);
  EXPECT_EQ(row(5).find("secret"), std::string::npos);
  EXPECT_TRUE(row(8).starts_with("  Allow live No   |  Yes    Reconnect  No   |  Yes")) << row(8);
  EXPECT_TRUE(row(11).starts_with("  Tab:next field   Enter:save   Esc:cancel")) << row(11);
  // Column 12 is the blank just before "dxTrade" on row 1, which belongs to the highlight, and the
  // first letter of the address on row 3.
  EXPECT_EQ(buffer.cell(12, 1)->bg, term::Color::Cyan) << "the chosen broker";
  EXPECT_EQ(buffer.cell(12, 3)->bg, term::Color::White) << "the focused value";
}

TEST(ConfigEditorView, ListsTheFileKeysTheProgramDoesNotKnow) {
  Config config;
  config.unknown_keys = {{"", "acount", "acount = {}", true},
                         {"", "colour", "colour = 1"},
                         {"broker", "bse_url", "bse_url = \"u\""},
                         {"hotkeys[1]", "qty", "qty = 2"}};
  MemoryCredentialStore store;
  const ConfigEditor editor = ConfigEditor::from_config(config, store);
  // The label shows where a key sits: a table in brackets, a top-level key by its bare name, and a
  // nested key with its section and a dot in front.
  EXPECT_EQ(editor.unknown_keys,
            (std::vector<std::string>{"[acount]", "colour", "broker.bse_url", "hotkeys[1].qty"}));
  term::Buffer buffer(term::Rect{0, 0, 64, 14});
  render_config_editor(editor, buffer.area(), buffer);
  const auto lines = term::buffer_lines(buffer);
  // The text is cut at exactly 64 columns, the width of the buffer, so the last label ends after
  // "hotke".
  EXPECT_EQ(lines.at(13), "  Unknown, kept on save: [acount], colour, broker.bse_url, hotke")
      << "cut at the popup's edge";
  EXPECT_EQ(buffer.cell(2, 13)->fg, term::Color::Yellow);

  // Without unknown keys the same row must stay blank, so the note appears only when there is
  // something to list.
  const ConfigEditor clean = ConfigEditor::from_config(Config{}, store);
  term::Buffer plain(term::Rect{0, 0, 64, 14});
  render_config_editor(clean, plain.area(), plain);
  EXPECT_EQ(term::buffer_lines(plain).at(13), std::string(64, ' '));
}

}  // namespace
}  // namespace quilldesk::tui

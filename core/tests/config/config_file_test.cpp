/*
 * Saves and loads the configuration through real files and compares the exact TOML written, the
 * Config read back and the full text of errors. The fixtures give a test its own scratch directory
 * and an in-memory credential store, which a load fills when the file holds a complete login. The
 * usual path is to write or save a file, load it, and compare with Config equality. Tests of the
 * default path set HOME and XDG_CONFIG_HOME before the call, since the path is derived from them.
 */
#include "config/config.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/credentials.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_files.hpp"

namespace quilldesk {

// Readable failures: a Config prints as the TOML it would be saved as.
void PrintTo(const Config& config, std::ostream* os) {
  // Serializing can fail, for instance on text that is not UTF-8, so the error is printed then
  // instead of reading an empty result. GoogleTest finds PrintTo by argument-dependent lookup, so
  // it has to stand in the namespace of Config and not in the unnamed one below.
  auto text = config::to_toml(config);
  *os << "\n" << (text ? *text : text.error().display());
}

namespace {

namespace fs = std::filesystem;
using test_support::permission_bits;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Every optional value present, texts that need quoting and escaping.
Config full_config() {
  Config c;
  c.broker.broker_type = BrokerType::Ibkr;
  // The inner quotes must come out as \" in the file, or the TOML string would end early.
  c.broker.base_url = "https://dx.example.com/path?q=\"1\"";
  c.broker.gateway_address = "10.0.0.5:4001";
  c.broker.client_id = -5;
  c.broker.reconnect = false;
  c.account.id = "ACC-1 \xc3\xa9t\xc3\xa9";  // "ACC-1 été"
  c.account.allow_live = true;
  c.tui.refresh_ms = 250;
  // Holds backslashes, a real tab and a real line feed. The writer has to turn each into its
  // escape, which keeps the value on one line of the file.
  c.tui.debug_log = "C:\\logs\\debug\tlog\n.txt";
  c.theme = "solar'ized";
  // max_price_deviation_pct is left unset, so the expected text of the full file has no line for
  // it.
  c.risk = {.max_order_quantity = 500.0,
            .max_order_value = 25000.5,
            .max_position_quantity = 1000.0,
            .daily_loss_limit = 750.0,
            .max_quote_age_ms = 3000};
  // 0.1 + 0.2 is the double 0.30000000000000004, so a writer that rounds to fewer digits would
  // read back a different number. The second and third bindings each lack one of the two optional
  // numbers, which must then have no line.
  c.hotkeys = {
      {"Shift+!", "limit_buy", 0.1 + 0.2, -0.05},
      {"Ctrl+Shift+x", "flatten_all", std::nullopt, 1e-7},
      {"F5", "close_half", 100.0, std::nullopt},
  };
  return c;
}

// Sets only the address and keeps the defaults for the rest, the six default hotkeys included; a
// test that compares whole files therefore has to expect or replace those hotkeys.
Config minimal_config() {
  Config c;
  c.broker.base_url = "https://dx.example.com";
  return c;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  // Without a name the file is config.toml, so a table test that calls this for each case writes
  // over the file of the case before.
  fs::path write(const std::string& text, const std::string& name = "config.toml") {
    const fs::path path = dir_ / name;
    write_file(path, text);
    return path;
  }
  Result<Config> load(const fs::path& path) { return Config::load(path, store_); }

  TempDir dir_;
  // GoogleTest builds a new fixture for each test, so the store starts empty and a size of 0 at
  // the end means that no load wrote to it.
  MemoryCredentialStore store_;
};

// ---- round trips ----

TEST_F(ConfigFileTest, FullConfigIsWrittenInDeclaredOrderAndReadsBackEqual) {
  const fs::path path = dir_ / "config.toml";
  const Config config = full_config();
  ASSERT_TRUE(config.save(path).has_value());

  // `theme` comes before the first header because in TOML a plain key after [broker] would belong
  // to that table. The comparison covers the whole text, so order, blank lines and number forms
  // (500.0, 1e-07) are all fixed by it.
  EXPECT_EQ(read_file(path),
            "theme = \"solar'ized\"\n"
            "\n"
            "[broker]\n"
            "broker_type = \"ibkr\"\n"
            "base_url = \"https://dx.example.com/path?q=\\\"1\\\"\"\n"
            "gateway_address = \"10.0.0.5:4001\"\n"
            "client_id = -5\n"
            "reconnect = false\n"
            "\n"
            "[account]\n"
            "id = \"ACC-1 \xc3\xa9t\xc3\xa9\"\n"
            "allow_live = true\n"
            "\n"
            "[tui]\n"
            "refresh_ms = 250\n"
            "debug_log = \"C:\\\\logs\\\\debug\\tlog\\n.txt\"\n"
            "\n"
            "[risk]\n"
            "max_order_quantity = 500.0\n"
            "max_order_value = 25000.5\n"
            "max_position_quantity = 1000.0\n"
            "daily_loss_limit = 750.0\n"
            "max_quote_age_ms = 3000\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Shift+!\"\n"
            "action = \"limit_buy\"\n"
            "quantity = 0.30000000000000004\n"
            "price_offset = -0.05\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Ctrl+Shift+x\"\n"
            "action = \"flatten_all\"\n"
            "price_offset = 1e-07\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"F5\"\n"
            "action = \"close_half\"\n"
            "quantity = 100.0\n");

  auto loaded = load(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(*loaded, config);
}

TEST_F(ConfigFileTest, MinimalConfigWritesNoLineForAbsentValues) {
  const fs::path path = dir_ / "config.toml";
  const Config config = minimal_config();
  ASSERT_TRUE(config.save(path).has_value());

  // The default hotkeys are written out in full although nobody set them, so a saved file shows
  // the bindings in use. Absent values such as the account id, the theme or a missing price_offset
  // leave no line at all.
  EXPECT_EQ(read_file(path),
            "[broker]\n"
            "broker_type = \"dxtrade\"\n"
            "base_url = \"https://dx.example.com\"\n"
            "\n"
            "[account]\n"
            "allow_live = false\n"
            "\n"
            "[tui]\n"
            "refresh_ms = 100\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Shift+!\"\n"
            "action = \"limit_buy\"\n"
            "quantity = 1.0\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Shift+@\"\n"
            "action = \"limit_buy\"\n"
            "quantity = 2.0\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Alt+1\"\n"
            "action = \"limit_sell\"\n"
            "quantity = 1.0\n"
            "price_offset = 0.05\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Alt+2\"\n"
            "action = \"limit_sell\"\n"
            "quantity = 2.0\n"
            "price_offset = 0.05\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Shift+C\"\n"
            "action = \"close_half\"\n"
            "\n"
            "[[hotkeys]]\n"
            "key = \"Shift+X\"\n"
            "action = \"close_position\"\n");

  auto loaded = load(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(*loaded, config);
}

TEST_F(ConfigFileTest, EmptyHotkeyTableIsSavedAsEmptyArrayNotAsDefaults) {
  const fs::path path = dir_ / "config.toml";
  Config config = minimal_config();
  config.hotkeys.clear();
  config.theme = "dark";
  ASSERT_TRUE(config.save(path).has_value());

  // A missing `hotkeys` key means the defaults on reading, so an emptied list has to be written as
  // `[]`, or the six default bindings would come back at the next load. It stands above [broker]
  // to remain a top-level key.
  EXPECT_EQ(read_file(path),
            "theme = \"dark\"\n"
            "hotkeys = []\n"
            "\n"
            "[broker]\n"
            "broker_type = \"dxtrade\"\n"
            "base_url = \"https://dx.example.com\"\n"
            "\n"
            "[account]\n"
            "allow_live = false\n"
            "\n"
            "[tui]\n"
            "refresh_ms = 100\n");
  auto loaded = load(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_TRUE(loaded->hotkeys.empty());
  EXPECT_EQ(*loaded, config);
}

TEST_F(ConfigFileTest, ExtremeNumbersRoundTrip) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> client_id;
    std::uint64_t refresh_ms;
    double quantity;
  };
  // refresh_ms is unsigned but goes only up to the int64 maximum here, the largest integer TOML
  // can hold. 123456789012345680 lies above 2^53, where doubles are 16 apart, so losing digits on
  // the way through the file would give another value.
  const std::vector<Case> cases = {
      {"int32 min", std::numeric_limits<std::int32_t>::min(), 0, 1e300},
      {"int32 max", std::numeric_limits<std::int32_t>::max(),
       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), 1e-300},
      {"zero", 0, 1, 123456789012345680.0},
      {"whole float", std::nullopt, 100, 100000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config config = minimal_config();
    config.broker.client_id = c.client_id;
    config.tui.refresh_ms = c.refresh_ms;
    // The same number serves as quantity and, negated, as price offset, so both signs of each
    // extreme pass through the file.
    config.hotkeys = {{"x", "limit_buy", c.quantity, -c.quantity}};
    const fs::path path = dir_ / "numbers.toml";
    ASSERT_TRUE(config.save(path).has_value());
    auto loaded = load(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(*loaded, config);
  }
}

TEST_F(ConfigFileTest, RiskTableHoldsOnlyTheLimitsThatAreSet) {
  struct Case {
    const char* name;
    RiskConfig risk;
    std::string table;  // what is written between [tui] and the first [[hotkeys]]
  };
  // Unset and zero are different: an unset limit has no line, while a limit of 0 is written and
  // must come back as 0. The table itself appears only when at least one limit is set, and its
  // keys keep the declared order whatever is missing between them.
  const std::vector<Case> cases = {
      {"none set: no table", {}, ""},
      {"one float", {.max_position_quantity = 200.0}, "[risk]\nmax_position_quantity = 200.0\n\n"},
      {"zero is kept as written",
       {.max_order_quantity = 0.0, .max_quote_age_ms = 0},
       "[risk]\nmax_order_quantity = 0.0\nmax_quote_age_ms = 0\n\n"},
      {"gaps between set keys",
       {.max_order_value = 1e6, .daily_loss_limit = 99.5, .max_quote_age_ms = 1500},
       "[risk]\nmax_order_value = 1000000.0\ndaily_loss_limit = 99.5\nmax_quote_age_ms = 1500\n\n"},
      {"the price deviation last", {.max_order_quantity = 5.0, .max_price_deviation_pct = 2.5},
       "[risk]\nmax_order_quantity = 5.0\nmax_price_deviation_pct = 2.5\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config config = minimal_config();
    config.hotkeys = {{"x", "limit_buy", std::nullopt, std::nullopt}};
    config.risk = c.risk;
    const fs::path path = dir_ / "risk.toml";
    ASSERT_TRUE(config.save(path).has_value());
    // Each expected table brings its own blank line at the end, so the empty string for "none set"
    // leaves [tui] and [[hotkeys]] one blank line apart, as in a file without limits.
    EXPECT_EQ(read_file(path),
              "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://dx.example.com\"\n\n"
              "[account]\nallow_live = false\n\n[tui]\nrefresh_ms = 100\n\n" +
                  c.table + "[[hotkeys]]\nkey = \"x\"\naction = \"limit_buy\"\n");
    auto loaded = load(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(*loaded, config);
  }
}

// ---- reading: defaults and tolerance ----

TEST_F(ConfigFileTest, ReadsRiskLimitsWrittenByHand) {
  const std::string broker = "[broker]\nbase_url = \"u\"\n";
  struct Case {
    const char* name;
    std::string text;
    RiskConfig risk;
  };
  // An integer is accepted where a float is expected, so `max_order_quantity = 100` reads as
  // 100.0. The last case gives the keys out of order and adds max_leverage, which must neither
  // fail the load nor disturb the known limits.
  const std::vector<Case> cases = {
      {"no table", broker, {}},
      {"empty table", broker + "[risk]\n", {}},
      {"integers where floats go",
       broker + "[risk]\nmax_order_quantity = 100\ndaily_loss_limit = 0\n",
       {.max_order_quantity = 100.0, .daily_loss_limit = 0.0}},
      {"every key, unknown ones ignored",
       broker +
           "[risk]\nmax_quote_age_ms = 2500\nmax_order_value = 1e4\nmax_position_quantity = 300.5\n"
           "max_order_quantity = 50.0\ndaily_loss_limit = 1200.0\nmax_leverage = 4\n"
           "max_price_deviation_pct = 7\n",
       {.max_order_quantity = 50.0,
        .max_order_value = 1e4,
        .max_position_quantity = 300.5,
        .daily_loss_limit = 1200.0,
        .max_quote_age_ms = 2500,
        .max_price_deviation_pct = 7.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load(write(c.text));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    // Only the risk part is compared, because the case with max_leverage also leaves an entry in
    // unknown_keys.
    EXPECT_EQ(loaded->risk, c.risk);
  }
}

TEST_F(ConfigFileTest, OnlyBaseUrlGivesAllDefaults) {
  auto loaded = load(write("[broker]\nbase_url = \"https://dx.example.com\"\n"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(loaded->broker.broker_type, BrokerType::DxTrade);
  EXPECT_EQ(loaded->broker.gateway_address, std::nullopt);
  EXPECT_EQ(loaded->broker.client_id, std::nullopt);
  EXPECT_EQ(loaded->broker.reconnect, std::nullopt);
  EXPECT_EQ(loaded->account.id, std::nullopt);
  EXPECT_FALSE(loaded->account.allow_live);
  EXPECT_EQ(loaded->tui.refresh_ms, 100u);
  EXPECT_EQ(loaded->tui.debug_log, std::nullopt);
  EXPECT_EQ(loaded->hotkeys, config::default_hotkeys());
  EXPECT_EQ(loaded->theme, std::nullopt);
  // The comparison of the whole value catches a default that the lines above do not name.
  EXPECT_EQ(*loaded, minimal_config());
}

TEST_F(ConfigFileTest, ReadsHandWrittenFile) {
  // The top-level keys come first, as TOML requires, but the tables stand in another order than
  // the one used for saving. The empty base_url loads: the key has to be present, its text may be
  // empty.
  auto loaded = load(write(R"(
# a comment
unknown_top = 1
hotkeys = [
  { key = "Alt+b", action = "limit_buy", quantity = 3 },
  { key = "Enter", action = "close_position", note = "ignored" },
]

[tui]
debug_log = "/tmp/d.log"
[account]
allow_live = true
extra = { nested = true }

[broker]
base_url = ""
broker_type = "ibkr"
client_id = 7
username_hint = "not a credential"

[other_table]
x = 1
)"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  Config expected;
  expected.broker.broker_type = BrokerType::Ibkr;
  expected.broker.client_id = 7;
  expected.account.allow_live = true;
  expected.tui.debug_log = "/tmp/d.log";
  expected.hotkeys = {{"Alt+b", "limit_buy", 3.0, std::nullopt},
                      {"Enter", "close_position", std::nullopt, std::nullopt}};
  // The list follows the reader's order and not the file's: top-level entries first, then broker,
  // account and hotkeys, although [account] stands above [broker] in the text. Each entry keeps
  // its TOML text, with a table turned into its inline form, and the final `true` marks a value
  // that is a table.
  expected.unknown_keys = {
      {"", "unknown_top", "unknown_top = 1"},
      {"", "other_table", "other_table = { x = 1 }", true},
      {"broker", "username_hint", "username_hint = \"not a credential\""},
      {"account", "extra", "extra = { nested = true }", true},
      {"hotkeys[1]", "note", "note = \"ignored\""},
  };
  EXPECT_EQ(*loaded, expected);
}

// Each binding's key and action are read as the file loads, so a key press
// only compares: the texts stay as written (saved back, shown), an action
// the program does not know loads as Unknown.
TEST_F(ConfigFileTest, HotkeyBindingsCarryTheirKeyAndActionAsTheyLoad) {
  auto loaded = load(write(R"(
[broker]
base_url = "https://dx.example.com"

[[hotkeys]]
key = "Ctrl+Shift+k"
action = "limit_sell"
[[hotkeys]]
key = "Enter"
action = "close_half"
[[hotkeys]]
key = "F5"
action = "flatten"
[[hotkeys]]
key = "Space"
action = "close_position"
[[hotkeys]]
key = "x"
action = "limit_buy"
)"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  // F5 is not a key the program can read, so its spec stays empty while its text is kept;
  // "flatten" likewise gives Unknown. Space is held as the character U' ' and not as a named key,
  // unlike Enter.
  const struct {
    const char* key;
    KeySpec spec;
    const char* action;
    HotkeyActionId id;
  } expected[] = {
      {"Ctrl+Shift+k", {{.shift = true, .ctrl = true}, U'k'}, "limit_sell",
       HotkeyActionId::LimitSell},
      {"Enter", {{}, NamedKey::Enter}, "close_half", HotkeyActionId::CloseHalf},
      {"F5", {}, "flatten", HotkeyActionId::Unknown},
      {"Space", {{}, U' '}, "close_position", HotkeyActionId::ClosePosition},
      {"x", {{}, U'x'}, "limit_buy", HotkeyActionId::LimitBuy},
  };
  // Stops the test on a wrong count, since the loop below indexes the loaded list by the length of
  // the expected one.
  ASSERT_EQ(loaded->hotkeys.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].key);
    const HotkeyBinding& binding = loaded->hotkeys[i];
    EXPECT_EQ(binding.key.text(), expected[i].key);
    EXPECT_EQ(binding.key.spec(), expected[i].spec);
    EXPECT_EQ(binding.action.text(), expected[i].action);
    EXPECT_EQ(binding.action.id(), expected[i].id);
  }
  // Saving uses the texts and not the parsed forms, so a binding that was not understood is
  // written back unchanged.
  const auto text = config::to_toml(*loaded);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("key = \"F5\"\naction = \"flatten\"\n"), std::string::npos) << *text;
}

// A typo in a key silently meant its default (a misspelled [risk] limit is no
// limit at all): each unknown key or table now gives one warning naming where
// it is, and saving writes it back where it was.
TEST_F(ConfigFileTest, UnknownKeysAreDescribedAndKeptOnSave) {
  const std::string text = R"(colour = "dark"
"two words" = 1979-05-27T07:32:00Z
[broker]
bse_url = "https://dx.example.com"
base_url = "u"
[acount]
id = "ACC-1"
[risk]
max_order_quantty = 5
[broker.tls]
verify = false
[elsewhere.deep]
list = [1, { b = 2 }]
small = [0.05, -0.5, { f = 0.25 }, [], {}]
[[hotkeys]]
key = "x"
action = "limit_buy"
qty = 3
[[many]]
"é" = "x"
[[many]]
n = nan
)";
  auto loaded = load(write(text));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  const std::vector<std::string> expected = {
      "unknown key `colour` at the top level (line 1)",
      "unknown key `two words` at the top level (line 2)",
      "unknown table [acount] (line 6) — did you mean `account`?",
      "unknown table [elsewhere] (line 12)",
      "unknown key `many` at the top level (line 19)",
      "unknown key `bse_url` in [broker] (line 4) — did you mean `base_url`?",
      "unknown key `tls` in [broker] (line 10)",
      "unknown key `max_order_quantty` in [risk] (line 9) — did you mean `max_order_quantity`?",
      "unknown key `qty` in hotkeys[0] (line 18)",
  };
  std::vector<std::string> described;
  for (const auto& unknown : loaded->unknown_keys) {
    described.push_back(config::describe_unknown_key(unknown));
  }
  EXPECT_EQ(described, expected);
  // The misspelled limit must not be applied under the name it resembles; it is only reported.
  EXPECT_EQ(loaded->risk, RiskConfig{});

  // Saved (as the editor and the login move do) and loaded again: the same
  // configuration, the same keys, and the file says so in its own words.
  const fs::path saved = dir_ / "saved.toml";
  ASSERT_TRUE(loaded->save(saved).has_value());
  auto reloaded = load(saved);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().display() << "\n" << read_file(saved);
  // Saving moves the keys to other lines, so equality cannot depend on the line numbers. The `n =
  // nan` inside `many` does not break it either: a NaN number is unequal to itself, but unknown
  // values are kept as text.
  EXPECT_EQ(*reloaded, *loaded);
  const std::string file = read_file(saved);
  // Unknown tables come back as inline tables on a single line, nested ones included, so these
  // searches look for that form and not for the headers of the original text.
  for (const char* line : {"bse_url = \"https://dx.example.com\"\n", "acount = { id = \"ACC-1\" }\n",
                           "max_order_quantty = 5\n", "tls = { verify = false }\n",
                           "elsewhere = { deep = { list = [ 1, { b = 2 } ], small = [ 0.05, -0.5, { f = 0.25 }, [], {} ] } }\n", "qty = 3\n"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line << "\nin:\n" << file;
  }
}

// The TOML library asks whether the first character after a line-ending
// backslash is whitespace; for most accented letters that question was
// undefined behaviour (a sanitizer build stopped here).
TEST_F(ConfigFileTest, AccentedTextAfterLineEndingBackslashLoads) {
  // In a multi-line string a backslash at the end of a line drops the line break and the blanks
  // that follow, so the parts join to "ACC-été". The first byte after the blanks is 0xC3, which is
  // where the whitespace question is asked.
  auto loaded =
      load(write("[broker]\nbase_url = \"u\"\n[account]\n"
                 "id = \"\"\"ACC-\\\n   \xc3\xa9t\xc3\xa9\"\"\"\n"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(loaded->account.id, "ACC-\xc3\xa9t\xc3\xa9");
}

TEST_F(ConfigFileTest, HotkeysAbsentGivesDefaultsEmptyArrayGivesNone) {
  const std::string broker = "[broker]\nbase_url = \"u\"\n";
  auto absent = load(write(broker, "absent.toml"));
  ASSERT_TRUE(absent.has_value()) << absent.error().display();
  EXPECT_EQ(absent->hotkeys, config::default_hotkeys());

  // The key is put before the [broker] header; after it, the line would mean broker.hotkeys and
  // the list would count as absent.
  auto empty = load(write("hotkeys = []\n" + broker, "empty.toml"));
  ASSERT_TRUE(empty.has_value()) << empty.error().display();
  EXPECT_TRUE(empty->hotkeys.empty());
}

TEST_F(ConfigFileTest, ShippedExampleLoadsWithDefaultHotkeysAndTouchesNothing) {
  const fs::path example = QD_EXAMPLE_CONFIG;
  // A load rewrites a file that holds a login, and this one is read in place, so its text is kept
  // for comparison at the end. An unchanged file and an empty store show that the example carries
  // no complete login.
  const std::string before = read_file(example);
  auto loaded = load(example);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(loaded->hotkeys, config::default_hotkeys());
  EXPECT_EQ(loaded->broker.broker_type, BrokerType::DxTrade);
  EXPECT_EQ(loaded->tui.refresh_ms, 100u);
  EXPECT_EQ(store_.size(), 0u);
  EXPECT_EQ(read_file(example), before);
}

// ---- load failures ----

TEST_F(ConfigFileTest, MalformedFilesFailWithParseMessage) {
  struct Case {
    const char* name;
    std::string text;
    std::string description;  // after "Failed to parse {path}: "
  };
  const std::string broker = "[broker]\nbase_url = \"u\"\n";
  // Messages beginning "Error while parsing" are the TOML parser's own; the others come from
  // checks on the parsed values. For a wrong type or range the position is that of the value: in
  // `broker_type = 1` the 1 is at column 15. A missing key has no place in the text, so its
  // message gives only the table or the hotkey index, counted from 0. The out-of-range client ids
  // are one step beyond the int32 limits.
  const std::vector<Case> cases = {
      {"unterminated table header", "[broker\nbase_url = \"u\"\n",
       "Error while parsing table header: expected ']', saw '\\n' (line 1, column 8)"},
      // The parser's own consistency check rejects these header starts; the
      // file must still fail with the parse error in every kind of build.
      {"table header opening with a symbol", broker + "[!tui]\n",
       "Error while parsing key: expected bare key starting character or string delimiter, "
       "saw '!' (line 3, column 2)"},
      {"array header opening with a non-ASCII letter", broker + "[[ \xc3\xa9]]\n",
       "Error while parsing key: expected bare key starting character or string delimiter, "
       "saw '\xc3\xa9' (line 3, column 4)"},
      // Accented letters where the parser expects whitespace.
      {"accented letter in a table header", broker + "[tui\xc3\xa9]\n",
       "Error while parsing table header: expected ']', saw '\xc3\xa9' (line 3, column 5)"},
      {"accented letter after a number", broker + "[tui]\nrefresh_ms = 1\xc3\xa9\n",
       "Error while parsing decimal integer: expected digit, saw '\xc3\xa9' (line 4, column 15)"},
      {"unterminated array", broker + "[tui]\nrefresh_ms = [\n",
       "Error while parsing array: encountered end-of-file (line 4, column 16)"},
      {"duplicate key", "[broker]\nbase_url = \"u\"\nbase_url = \"v\"\n",
       "Error while parsing key-value pair: cannot redefine existing string 'base_url' "
       "(line 3, column 12)"},
      {"integer beyond 64 bits", broker + "[tui]\nrefresh_ms = 99999999999999999999\n",
       "Error while parsing decimal integer: '99999999999999999999' is not representable in 64 "
       "bits (line 4, column 34)"},
      {"no broker table", "theme = \"dark\"\n", "missing required table [broker]"},
      {"no base_url", "[broker]\nbroker_type = \"dxtrade\"\n",
       "missing required key `base_url` in [broker]"},
      {"no base_url with ibkr", "[broker]\nbroker_type = \"ibkr\"\n",
       "missing required key `base_url` in [broker]"},
      {"broker_type in upper case", "[broker]\nbroker_type = \"IBKR\"\nbase_url = \"u\"\n",
       // clang-format off
       "unknown `broker.broker_type` \"IBKR\", expected \"dxtrade\" or \"ibkr\" (line 2, column 15)"},
      // clang-format on
      {"broker_type unknown", "[broker]\nbase_url = \"u\"\nbroker_type = \"paper\"\n",
       "unknown `broker.broker_type` \"paper\", expected \"dxtrade\" or \"ibkr\" "
       "(line 3, column 15)"},
      {"broker_type not a string", "[broker]\nbase_url = \"u\"\nbroker_type = 1\n",
       "`broker.broker_type` must be a string, found an integer (line 3, column 15)"},
      {"broker not a table", "broker = \"dxtrade\"\n",
       "`broker` must be a table, found a string (line 1, column 10)"},
      {"base_url not a string", "[broker]\nbase_url = 5\n",
       "`broker.base_url` must be a string, found an integer (line 2, column 12)"},
      {"client_id a string", broker + "client_id = \"12\"\n",
       "`broker.client_id` must be an integer, found a string (line 3, column 13)"},
      {"client_id a float", broker + "client_id = 12.0\n",
       "`broker.client_id` must be an integer, found a float (line 3, column 13)"},
      {"client_id above int32", broker + "client_id = 2147483648\n",
       "`broker.client_id` = 2147483648 is out of range for a signed 32-bit integer "
       "(line 3, column 13)"},
      {"client_id below int32", broker + "client_id = -2147483649\n",
       "`broker.client_id` = -2147483649 is out of range for a signed 32-bit integer "
       "(line 3, column 13)"},
      {"reconnect a string", broker + "reconnect = \"no\"\n",
       "`broker.reconnect` must be a boolean, found a string (line 3, column 13)"},
      {"gateway_address not a string", broker + "gateway_address = 4002\n",
       "`broker.gateway_address` must be a string, found an integer (line 3, column 19)"},
      {"password not a string", broker + "username = \"u\"\npassword = 1234\n",
       "`broker.password` must be a string, found an integer (line 4, column 12)"},
      {"account not a table", broker + "[[account]]\nid = \"a\"\n",
       "`account` must be a table, found an array (line 3, column 1)"},
      {"allow_live a string", broker + "[account]\nallow_live = \"true\"\n",
       "`account.allow_live` must be a boolean, found a string (line 4, column 14)"},
      {"account id a number", broker + "[account]\nid = 42\n",
       "`account.id` must be a string, found an integer (line 4, column 6)"},
      {"negative refresh_ms", broker + "[tui]\nrefresh_ms = -1\n",
       "`tui.refresh_ms` = -1 must not be negative (line 4, column 14)"},
      {"refresh_ms a float", broker + "[tui]\nrefresh_ms = 100.0\n",
       "`tui.refresh_ms` must be an integer, found a float (line 4, column 14)"},
      {"risk not a table", "risk = 5\n" + broker,
       "`risk` must be a table, found an integer (line 1, column 8)"},
      {"negative max_order_quantity", broker + "[risk]\nmax_order_quantity = -1\n",
       "`risk.max_order_quantity` = -1 must be a number not below 0 (line 4, column 22)"},
      {"negative max_order_value", broker + "[risk]\nmax_order_value = -0.5\n",
       "`risk.max_order_value` = -0.5 must be a number not below 0 (line 4, column 19)"},
      {"NaN max_position_quantity", broker + "[risk]\nmax_position_quantity = nan\n",
       "`risk.max_position_quantity` = nan must be a number not below 0 (line 4, column 25)"},
      {"daily_loss_limit a string", broker + "[risk]\ndaily_loss_limit = \"500\"\n",
       "`risk.daily_loss_limit` must be a float, found a string (line 4, column 20)"},
      {"negative max_quote_age_ms", broker + "[risk]\nmax_quote_age_ms = -1\n",
       "`risk.max_quote_age_ms` = -1 must not be negative (line 4, column 20)"},
      {"max_quote_age_ms a float", broker + "[risk]\nmax_quote_age_ms = 1.5\n",
       "`risk.max_quote_age_ms` must be an integer, found a float (line 4, column 20)"},
      {"debug_log a bool", broker + "[tui]\ndebug_log = false\n",
       "`tui.debug_log` must be a string, found a boolean (line 4, column 13)"},
      {"theme not a string", "theme = 3\n" + broker,
       "`theme` must be a string, found an integer (line 1, column 9)"},
      {"hotkeys a table", broker + "[hotkeys]\nkey = \"x\"\n",
       "`hotkeys` must be an array of tables, found a table (line 3, column 1)"},
      {"hotkeys of strings", "hotkeys = [\"Alt+1\"]\n" + broker,
       "`hotkeys[0]` must be a table, found a string (line 1, column 12)"},
      {"hotkey without key",
       broker + "[[hotkeys]]\nkey = \"x\"\naction = \"limit_buy\"\n"
                "[[hotkeys]]\naction = \"limit_sell\"\n",
       "missing required key `key` in hotkeys[1]"},
      {"hotkey without action", broker + "[[hotkeys]]\nkey = \"x\"\n",
       "missing required key `action` in hotkeys[0]"},
      {"hotkey quantity a string",
       broker + "[[hotkeys]]\nkey = \"x\"\naction = \"limit_buy\"\nquantity = \"1\"\n",
       "`hotkeys[0].quantity` must be a float, found a string (line 6, column 12)"},
      {"hotkey price_offset a bool",
       broker + "[[hotkeys]]\nkey = \"x\"\naction = \"limit_buy\"\nprice_offset = true\n",
       "`hotkeys[0].price_offset` must be a float, found a boolean (line 6, column 16)"},
      {"hotkey quantity nan",
       broker + "[[hotkeys]]\nkey = \"x\"\naction = \"limit_buy\"\nquantity = nan\n",
       "`hotkeys[0].quantity` = nan must be a finite number (line 6, column 12)"},
      {"hotkey price_offset inf",
       broker + "[[hotkeys]]\nkey = \"x\"\naction = \"limit_buy\"\nprice_offset = -inf\n",
       "`hotkeys[0].price_offset` = -inf must be a finite number (line 6, column 16)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = write(c.text);
    auto loaded = load(path);
    // Ends the test here if a load succeeds, since there would be no error to read in the next
    // statement.
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display(),
              "config error: Failed to parse " + path.string() + ": " + c.description);
  }
}

TEST_F(ConfigFileTest, FailedLoadStoresNoCredentialsAndLeavesFileAlone) {
  // The login is complete, so only the bad refresh_ms keeps it from being moved. The whole
  // configuration has to be accepted before the store is filled or the file rewritten; otherwise a
  // file that fails to load would already have lost its login.
  const std::string text =
      "[broker]\nbase_url = \"u\"\nusername = \"trader\"\npassword = \"pw\"\n"
      "[tui]\nrefresh_ms = -5\n";
  const fs::path path = write(text);
  ASSERT_FALSE(load(path).has_value());
  EXPECT_EQ(store_.size(), 0u);
  EXPECT_EQ(read_file(path), text);
}

TEST_F(ConfigFileTest, MissingFileNamesPathAndExample) {
  // The parent directory is missing as well, which must give the same message as a missing file.
  const fs::path path = dir_ / "nowhere" / "config.toml";
  auto loaded = load(path);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().display(),
            "config error: Config file not found: " + path.string() +
                ". Copy /usr/share/doc/quilldesk/config.example.toml to " + path.string());
}

TEST_F(ConfigFileTest, UnreadableFileGivesReadMessage) {
  struct Case {
    const char* name;
    fs::path path;
    std::string reason;
  };
  const fs::path directory = dir_ / "config.d";
  fs::create_directory(directory);
  // 0xE9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, and the quote after it
  // cannot continue one. Such a file counts as unreadable, so the message says "Failed to read"
  // and gives no line or column.
  const fs::path latin1 = write("[broker]\nbase_url = \"caf\xe9\"\n", "latin1.toml");
  const std::vector<Case> cases = {
      {"a directory", directory, "Is a directory"},
      {"not UTF-8", latin1, "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load(c.path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display(),
              "config error: Failed to read " + c.path.string() + ": " + c.reason);
  }
}

// ---- default path ----

TEST(DefaultConfigPath, FollowsXdgConfigHomeElseHome) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_config_home;
    const char* path;
  };
  // XDG_CONFIG_HOME counts only when it is an absolute path in valid UTF-8. An empty, relative or
  // undecodable value is passed over without an error, and the path falls back to .config under
  // HOME.
  const Case cases[] = {
      {"unset", std::nullopt, "/home/trader/.config/quilldesk/config.toml"},
      {"absolute", "/etc/xdg-u", "/etc/xdg-u/quilldesk/config.toml"},
      {"empty", "", "/home/trader/.config/quilldesk/config.toml"},
      {"relative", "conf", "/home/trader/.config/quilldesk/config.toml"},
      {"not UTF-8", "/conf/\xff", "/home/trader/.config/quilldesk/config.toml"},
  };
  ScopedEnv home("HOME", "/home/trader");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg_config_home);
    auto path = config::default_config_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, fs::path(c.path));
  }
}

TEST(DefaultConfigPath, FailsWithoutUsableHome) {
  MemoryCredentialStore store;
  // With XDG_CONFIG_HOME unset the path depends on HOME alone. The same message must come from
  // asking for the path, from loading without a path and from saving without one.
  for (std::optional<std::string> home :
       {std::optional<std::string>{}, std::optional<std::string>{"/home/\xff"}}) {
    SCOPED_TRACE(home ? "HOME not UTF-8" : "HOME unset");
    ScopedEnv env("HOME", home);
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    const std::string message = "config error: Cannot determine home directory";
    auto path = config::default_config_path();
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error().display(), message);
    auto loaded = Config::load(std::nullopt, store);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display(), message);
    auto saved = minimal_config().save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().display(), message);
  }
}

TEST_F(ConfigFileTest, NoPathOrEmptyPathUsesHomeAndCreatesDirectories) {
  // Points the default path into the scratch directory, so the test does not touch the
  // configuration of whoever runs it.
  ScopedEnv home("HOME", dir_.path().string());
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  const fs::path expected = dir_ / ".config/quilldesk/config.toml";
  for (const std::optional<fs::path>& path :
       {std::optional<fs::path>{}, std::optional<fs::path>{""}}) {
    SCOPED_TRACE(path ? "empty path" : "no path");
    // Removes what the round before created, so both rounds show that save makes the missing
    // directories.
    fs::remove_all(dir_ / ".config");
    Config config = minimal_config();
    config.theme = "t";
    ASSERT_TRUE(config.save(path).has_value());
    auto loaded = Config::load(std::nullopt, store_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(*loaded, config);
    // Checks the place itself: a save and a load that agreed on some wrong path would still give
    // equal values.
    EXPECT_TRUE(fs::is_regular_file(expected));
  }
}

// A first start has no file at the default path: the program writes the
// defaults there and starts with them. A path the trader names is never
// invented: its absence stays an error.
TEST_F(ConfigFileTest, FirstStartWritesPrivateDefaultsOnlyAtTheDefaultPath) {
  ScopedEnv home("HOME", dir_.path().string());
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  const fs::path expected = dir_ / ".config/quilldesk/config.toml";

  auto first = config::load_at_start(std::nullopt, store_);
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_TRUE(first->created);
  EXPECT_EQ(first->path, expected);
  EXPECT_EQ(first->config, Config{});
  EXPECT_EQ(permission_bits(expected), 0600u);
  // A default Config has an empty base_url, and the key is required on reading, so the writer must
  // put out `base_url = ""` for the new file to load at the next start.
  auto written = load(expected);
  ASSERT_TRUE(written.has_value()) << written.error().display();
  EXPECT_EQ(*written, Config{});

  // The file now exists, so this start only reads it and reports nothing created.
  auto second = config::load_at_start(std::nullopt, store_);
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->config, Config{});

  const fs::path named = dir_ / "elsewhere" / "config.toml";
  auto missing = config::load_at_start(named, store_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(),
            "config error: Config file not found: " + named.string() +
                ". Copy /usr/share/doc/quilldesk/config.example.toml to " + named.string());
  // A failed start with a named path must not leave even the directory behind.
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

// ---- save failures and the atomic replacement ----

TEST_F(ConfigFileTest, SaveCreatesMissingDirectories) {
  const fs::path path = dir_ / "a" / "b" / "config.toml";
  ASSERT_TRUE(minimal_config().save(path).has_value());
  auto loaded = load(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
}

TEST_F(ConfigFileTest, SaveFailsWhenDirectoryCannotBeCreated) {
  // A regular file stands where a directory is needed, so creating anything below it fails with
  // "Not a directory" whatever rights the user has.
  write("not a directory", "blocker");
  const fs::path path = dir_ / "blocker" / "sub" / "config.toml";
  auto saved = minimal_config().save(path);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().display(), "config error: Failed to create config directory " +
                                         (dir_ / "blocker" / "sub").string() + ": Not a directory");
}

TEST_F(ConfigFileTest, UnserializableConfigLeavesOldFileUntouched) {
  const std::string old_text = "[broker]\nbase_url = \"old\"\n";
  struct Case {
    const char* name;
    Config config;
    std::string description;
  };
  // Both settings are unsigned 64-bit, while TOML integers are signed, so values above
  // 9223372036854775807 cannot be written. refresh_ms is one more than that and the quote age is
  // the largest value its type can hold; they must be refused, not wrapped to a negative number.
  Config too_slow = minimal_config();
  too_slow.tui.refresh_ms =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  Config too_patient = minimal_config();
  too_patient.risk.max_quote_age_ms = std::numeric_limits<std::uint64_t>::max();
  Config bad_text = minimal_config();
  bad_text.hotkeys = {{"x", "limit_\xff", std::nullopt, std::nullopt}};
  const std::vector<Case> cases = {
      {"refresh_ms above int64", too_slow,
       "`tui.refresh_ms` = 9223372036854775808 is larger than the largest TOML integer "
       "9223372036854775807"},
      {"max_quote_age_ms above int64", too_patient,
       "`risk.max_quote_age_ms` = 18446744073709551615 is larger than the largest TOML integer "
       "9223372036854775807"},
      {"text not UTF-8", bad_text, "`hotkeys[0].action` is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = write(old_text);
    auto saved = c.config.save(path);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().display(),
              "config error: Failed to serialize config: " + c.description);
    // The text has to be complete before the target is touched, so a failure to build it leaves
    // the old file as it was, byte for byte.
    EXPECT_EQ(read_file(path), old_text);
  }
}

class AtomicSaveTest : public ConfigFileTest {
 protected:
  // Names in the directory other than the ones expected: a temporary file
  // left behind shows up here.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted to make the lists
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AtomicSaveTest, ReplacingKeepsPermissionBitsAndLeavesNoTemporaryFile) {
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    SCOPED_TRACE(mode);
    const fs::path path = write("[broker]\nbase_url = \"old\"\n");
    // The mode is set with chmod because the mode given when a file is created is reduced by the
    // umask. The save puts a new file in place of the old one, so the bits have to be carried
    // over; 0604 shows that they are copied and not picked from usual values.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(minimal_config().save(path).has_value());
    EXPECT_EQ(permission_bits(path), mode);
    EXPECT_EQ(entries(), std::vector<std::string>{"config.toml"});
    auto loaded = load(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(*loaded, minimal_config());
  }
}

TEST_F(AtomicSaveTest, NewFileIsPrivateWhateverTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{027}}) {
    SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << mask);
    const fs::path path = dir_ / "config.toml";
    // Without this the second round would replace a file and keep its bits, and the mode of a new
    // file would not be tested.
    fs::remove(path);
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // leaves the function on failure. The result is kept in a plain bool for that reason. The
    // expected 0600 does not vary with the mask.
    const mode_t old_umask = ::umask(mask);
    const bool saved = minimal_config().save(path).has_value();
    ::umask(old_umask);
    ASSERT_TRUE(saved);
    EXPECT_EQ(permission_bits(path), 0600u) << "mode 0" << std::oct << permission_bits(path);
    EXPECT_EQ(entries(), std::vector<std::string>{"config.toml"});
  }
}

TEST_F(AtomicSaveTest, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  // The target lives in a second directory, so the listing of the first one should show only the
  // link. Renaming a new file onto the link's own path would turn the link into a regular file and
  // leave the target old, so the save has to follow the link first.
  TempDir dotfiles;
  const fs::path real = dotfiles / "config.toml";
  write_file(real, "[broker]\nbase_url = \"old\"\n");
  const fs::path link = dir_ / "config.toml";
  fs::create_symlink(real, link);

  Config config = minimal_config();
  config.theme = "linked";
  ASSERT_TRUE(config.save(link).has_value());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  auto loaded = load(real);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(*loaded, config);
  EXPECT_EQ(entries(), std::vector<std::string>{"config.toml"});
}

TEST_F(AtomicSaveTest, FailedWriteReportsPathAndLeavesNoTemporaryFile) {
  const fs::path path = dir_ / "config.toml";
  fs::create_directory(path);  // rename cannot put a file over a directory
  // The failure comes only when the finished file is to be put in place, so a temporary file may
  // already exist by then. The listing below shows that it was removed and that the directory in
  // the way is still there.
  auto saved = minimal_config().save(path);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().display(),
            "config error: Failed to write " + path.string() + ": Is a directory");
  EXPECT_EQ(entries(), std::vector<std::string>{"config.toml"});
  EXPECT_TRUE(fs::is_directory(path));
}

// ---- moving plain-text credentials out of the file ----

TEST_F(ConfigFileTest, LoginInFileMovesToStoreAndFileIsRewrittenWithoutIt) {
  const fs::path path = write(
      "theme = \"keep\"\n"
      "[broker]\nbase_url = \"https://dx\"\nusername = \"trader\"\npassword = \"s3cret\"\n"
      "[account]\nid = \"A1\"\n");
  ::testing::internal::CaptureStderr();
  auto loaded = load(path);
  // A successful move prints nothing; standard error is used only when the login has to stay in
  // the file.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();

  EXPECT_EQ(store_.read_secret("username"), "trader");
  EXPECT_EQ(store_.read_secret("password"), "s3cret");

  const std::string rewritten = read_file(path);
  // The file is rewritten by the same writer as any save, so it equals to_toml of the loaded
  // value. The login is not part of that value and so cannot come back through a later save.
  EXPECT_EQ(rewritten, config::to_toml(*loaded).value());
  EXPECT_EQ(rewritten.find("trader"), std::string::npos);
  EXPECT_EQ(rewritten.find("s3cret"), std::string::npos);
  // The second load finds no login in the file and must give the same configuration as the first
  // one.
  auto reloaded = load(path);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().display();
  EXPECT_EQ(*reloaded, *loaded);
  EXPECT_EQ(reloaded->account.id, "A1");
  EXPECT_EQ(reloaded->theme, "keep");
}

TEST_F(ConfigFileTest, IncompleteLoginIsDroppedSilentlyAndFileLeftAlone) {
  struct Case {
    const char* name;
    std::string login_lines;
  };
  const std::vector<Case> cases = {
      {"empty password", "username = \"trader\"\npassword = \"\"\n"},
      {"empty username", "username = \"\"\npassword = \"pw\"\n"},
      {"only username", "username = \"trader\"\n"},
      {"only password", "password = \"pw\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "[broker]\nbase_url = \"u\"\n" + c.login_lines;
    const fs::path path = write(text);
    auto loaded = load(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    // The expected value has no unknown keys: username and password are known to the reader even
    // when only one is given, so they cause no warning. A half login is not stored, and the file
    // is not rewritten for it.
    EXPECT_EQ(*loaded, [] {
      Config expected;
      expected.broker.base_url = "u";
      return expected;
    }());
    EXPECT_EQ(store_.size(), 0u);
    EXPECT_EQ(read_file(path), text);
  }
}

// Accepts every write but gives one entry back changed.
class AlteringStore final : public CredentialStore {
 public:
  explicit AlteringStore(std::string altered_user) : altered_user_(std::move(altered_user)) {}
  StoreResult read_secret(std::string_view user) override {
    auto secret = inner_.read_secret(user);
    // Only reading is altered and the entry is stored as given, so the write succeeds and the
    // difference shows only when the value is read back and compared. A failed read passes through
    // unchanged.
    if (secret && user == altered_user_) secret->push_back('!');
    return secret;
  }
  StoreStatus write_secret(std::string_view user, std::string_view secret) override {
    return inner_.write_secret(user, secret);
  }

 private:
  MemoryCredentialStore inner_;
  std::string altered_user_;
};

// Whatever keeps the login from reaching the store, or from coming back out
// of it unchanged, leaves the file as it was and says so on standard error.
TEST_F(ConfigFileTest, LoginThatIsNotStoredAndReadBackStaysInFile) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CredentialStore>()> make_store;
    std::string reason;
  };
  // Builds a factory from a function that sets up the store. The cases hold factories because an
  // initializer list copies its elements, and a unique_ptr cannot be copied.
  const auto memory = [](auto configure) {
    return [configure]() -> std::unique_ptr<CredentialStore> {
      auto store = std::make_unique<MemoryCredentialStore>();
      configure(*store);
      return store;
    };
  };
  // The cases follow the ways the move can fail: a refused write, a refused read, and a read that
  // gives another value. Each is tried for both entries, since one stored entry without the other
  // is not a usable login.
  const std::vector<Case> cases = {
      {"username write refused", memory([](auto& s) { s.fail_writes("username", "locked"); }),
       "config error: Failed to save username to keyring: locked"},
      {"password write refused", memory([](auto& s) { s.fail_writes("password", "locked"); }),
       "config error: Failed to save password to keyring: locked"},
      // A keyring the process does not possess: writes succeed, reads do not.
      {"username not readable",
       memory([](auto& s) { s.fail_reads("username", "Permission denied"); }),
       "config error: Failed to load username from keyring: Permission denied"},
      {"password not readable",
       memory([](auto& s) { s.fail_reads("password", "Permission denied"); }),
       "config error: Failed to load password from keyring: Permission denied"},
      {"username read back changed", [] { return std::make_unique<AlteringStore>("username"); },
       "the keyring gave back a different username"},
      {"password read back changed", [] { return std::make_unique<AlteringStore>("password"); },
       "the keyring gave back a different password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        "[broker]\nbase_url = \"u\"\nusername = \"trader\"\npassword = \"s3cret-pw\"\n";
    const fs::path path = write(text);
    auto store = c.make_store();
    ::testing::internal::CaptureStderr();
    // Uses the store of the case and not that of the fixture, so the fixture's load() is passed
    // over here.
    auto loaded = Config::load(path, *store);
    // The capture is ended before any ASSERT can leave the function; otherwise it would still be
    // on when a later test starts its own.
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Failing to move the login is not a failure to load: the configuration is returned and the
    // trader can go on.
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(loaded->broker.base_url, "u");
    EXPECT_EQ(read_file(path), text);
    EXPECT_EQ(log, "The login in " + path.string() +
                       " was not moved to the keyring and stays in the file: " + c.reason + "\n");
    // The message may name the entry that failed, but it must not show the password.
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
  }
}

}  // namespace
}  // namespace quilldesk

namespace quilldesk {
namespace {

// ---- the market view's keys: [tui] bell / notify and [watchlist] ----

class MarketViewConfigTest : public ::testing::Test {
 protected:
  Result<Config> load_text(const std::string& text) {
    // The name is fixed because the expected error messages are built from this same path.
    const auto path = dir_.path() / "config.toml";
    test_support::write_file(path, text);
    return Config::load(path, store_);
  }
  test_support::TempDir dir_;
  MemoryCredentialStore store_;
};

TEST_F(MarketViewConfigTest, KeysAreWrittenOnlyWhenSetAndReadBackEqual) {
  struct Case {
    const char* name;
    TuiConfig tui;
    std::optional<WatchlistConfig> watchlist;
    std::string tui_tail;   // written after refresh_ms
    std::string watchlist_table;  // written before the hotkeys
  };
  // An absent watchlist and an empty one differ: the first writes no table, the second writes
  // `symbols = []` and must read back as present but empty. Symbols keep the order they were given
  // in and are not sorted.
  const std::vector<Case> cases = {
      {"nothing set: the file as before", {}, std::nullopt, "", ""},
      {"the bell off, notifications on", {.bell = false, .notify = true}, std::nullopt,
       "bell = false\nnotify = true\n", ""},
      {"an empty watchlist is still a table", {}, WatchlistConfig{},
       "", "[watchlist]\nsymbols = []\n\n"},
      {"symbols in their order, quoted", {}, WatchlistConfig{{"SPY", "BRK.B", "AAPL"}},
       "", "[watchlist]\nsymbols = [\"SPY\", \"BRK.B\", \"AAPL\"]\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    config.broker.base_url = "https://dx.example.com";
    config.hotkeys = {{"x", "limit_buy", std::nullopt, std::nullopt}};
    config.tui = c.tui;
    config.watchlist = c.watchlist;
    const auto path = dir_.path() / "saved.toml";
    ASSERT_TRUE(config.save(path).has_value());
    EXPECT_EQ(test_support::read_file(path),
              "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://dx.example.com\"\n\n"
              "[account]\nallow_live = false\n\n[tui]\nrefresh_ms = 100\n" +
                  c.tui_tail + "\n" + c.watchlist_table +
                  "[[hotkeys]]\nkey = \"x\"\naction = \"limit_buy\"\n");
    auto loaded = Config::load(path, store_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EXPECT_EQ(*loaded, config);
  }
}

TEST_F(MarketViewConfigTest, WatchlistsThatNameNothingUsableAreRefused) {
  const std::string broker = "[broker]\nbase_url = \"u\"\n";
  std::string twenty_one = "[watchlist]\nsymbols = [";
  // Makes S0 to S20, 21 different symbols, so the limit of 20 is what refuses them and not the
  // rule against repeats.
  for (int i = 0; i < 21; ++i) twenty_one += fmt::format("{}\"S{}\"", i == 0 ? "" : ", ", i);
  twenty_one += "]\n";
  struct Case {
    const char* name;
    std::string text;
    std::string description;
  };
  // A fault of the whole list is placed at the value, column 11, and a fault of one symbol at that
  // symbol. In the list A, B, A the message names index 2, the second A, at column 22, and not the
  // first one, which was fine when it was read.
  const std::vector<Case> cases = {
      {"more than 20 symbols", broker + twenty_one,
       "`watchlist.symbols` holds 21 symbols, at most 20 are allowed (line 4, column 11)"},
      {"a number among the symbols", broker + "[watchlist]\nsymbols = [\"A\", 5]\n",
       "`watchlist.symbols[1]` must be a string, found an integer (line 4, column 17)"},
      {"an empty symbol", broker + "[watchlist]\nsymbols = [\"\"]\n",
       "`watchlist.symbols[0]` = \"\" is not a symbol (1 to 64 bytes, no blanks) (line 4, column 12)"},
      {"a symbol with a blank", broker + "[watchlist]\nsymbols = [\"BRK B\"]\n",
       "`watchlist.symbols[0]` = \"BRK B\" is not a symbol (1 to 64 bytes, no blanks) (line 4, "
       "column 12)"},
      {"a symbol twice", broker + "[watchlist]\nsymbols = [\"A\", \"B\", \"A\"]\n",
       "`watchlist.symbols[2]` = \"A\" is in the watchlist twice (line 4, column 22)"},
      {"symbols that are not a list", broker + "[watchlist]\nsymbols = \"AAPL\"\n",
       "`watchlist.symbols` must be an array, found a string (line 4, column 11)"},
      {"a bell that is not a boolean", broker + "[tui]\nbell = \"yes\"\n",
       "`tui.bell` must be a boolean, found a string (line 4, column 8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load_text(c.text);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().display(),
              fmt::format("config error: Failed to parse {}: {}",
                          (dir_.path() / "config.toml").string(), c.description));
  }
}

TEST_F(MarketViewConfigTest, AWatchlistOfTwentyLoadsAndUnknownKeysStayInItsTable) {
  std::string text = "[broker]\nbase_url = \"u\"\n[watchlist]\nsymbols = [";
  // Twenty symbols are exactly the limit and must load; together with the 21 refused above this
  // fixes the bound.
  for (int i = 0; i < 20; ++i) text += fmt::format("{}\"S{}\"", i == 0 ? "" : ", ", i);
  text += "]\ncolumns = 3\n";
  auto loaded = load_text(text);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  ASSERT_TRUE(loaded->watchlist.has_value());
  EXPECT_EQ(loaded->watchlist->symbols.size(), 20u);
  ASSERT_EQ(loaded->unknown_keys.size(), 1u);
  EXPECT_EQ(config::describe_unknown_key(loaded->unknown_keys[0]),
            "unknown key `columns` in [watchlist] (line 5)");
  auto saved = config::to_toml(*loaded);
  ASSERT_TRUE(saved.has_value());
  // The unknown key has to follow directly after the symbols: placed below the next header, it
  // would move to another table at the next load.
  EXPECT_NE(saved->find("S19\"]\ncolumns = 3\n"), std::string::npos) << *saved;
}

}  // namespace
}  // namespace quilldesk

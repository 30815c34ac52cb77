// The configuration records and the TOML file that holds them
// (~/.config/quilldesk/config.toml by default, or under XDG_CONFIG_HOME).
//
// Config is the whole file: [broker] (required), [account], [tui], [risk],
// the [[hotkeys]] table, [watchlist] and a top-level `theme`. Absent optional tables and keys
// take the defaults written next to each field; a file without a `hotkeys`
// key gets default_hotkeys(), while `hotkeys = []` means no hotkeys at all.
// Keys and tables the program does not know (a typo such as `bse_url`) are
// kept in Config::unknown_keys, each with a warning text
// (config::describe_unknown_key), and written back by save, so that a file
// saved by the program loses nothing the trader wrote. Login credentials are never part
// of Config: `username` / `password` found in [broker] are moved into the
// credential store by Config::load and dropped from the file.
//
// Every failure is Error::config with one of these texts:
//   "Cannot determine home directory"
//   "Config file not found: {path}. Copy {kInstalledExampleConfig} to {path}"
//   "Failed to read {path}: {system error}"
//   "Failed to parse {path}: {description}"   (TOML syntax with line and column,
//        a missing required key by name, a wrong type, a broker_type other
//        than "dxtrade" / "ibkr", a client_id outside 32 bits, a negative
//        refresh_ms, a negative or NaN [risk] limit, a [watchlist] of more
//        than 20 symbols or with an empty, blank-holding or repeated one)
//   "Failed to create config directory {dir}: {system error}"
//   "Failed to serialize config: {description}"
//   "Failed to write {path}: {system error}"
// A failed load returns no Config at all (nothing is half-loaded); a failed
// save leaves the old file as it was (the new text is written to a temporary
// file in the same directory and renamed over the old one).
//
// Plain value types, copied freely. load and save touch the file system and
// the environment (HOME); they are safe to call from any one thread at a time
// per file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/hotkey_terms.hpp"

namespace quilldesk {

class CredentialStore;

// Written in the file as "dxtrade" / "ibkr" (exact, lower case).
enum class BrokerType { DxTrade, Ibkr };

std::string_view broker_type_name(BrokerType type);  // "dxtrade", "ibkr"
std::string debug_form(BrokerType type);             // "DxTrade", "Ibkr"

// [broker]
struct BrokerConfig {
  BrokerType broker_type = BrokerType::DxTrade;
  std::string base_url;                        // required, also for ibkr
  std::optional<std::string> gateway_address;  // "host:port"; connector default 127.0.0.1:4002
  std::optional<std::int32_t> client_id;       // connector default 2001
  // Connect again by itself when the stream ends unasked; absent: on.
  std::optional<bool> reconnect;

  bool operator==(const BrokerConfig&) const = default;
};

// [account]
struct AccountConfig {
  std::optional<std::string> id;  // account to select after connecting
  bool allow_live = false;        // false: connectors refuse non-paper accounts

  bool operator==(const AccountConfig&) const = default;
};

// [tui]
struct TuiConfig {
  std::uint64_t refresh_ms = 100;        // longest wait for a key per loop pass
  std::optional<std::string> debug_log;  // --debug-log takes precedence
  // When an order of this session fills or is rejected: the terminal bell
  // (absent: on), and a desktop notification through the terminal (absent:
  // off). Each is written only when set.
  std::optional<bool> bell;
  std::optional<bool> notify;

  bool operator==(const TuiConfig&) const = default;
};

// [risk]: limits checked before the terminal sends an order (risk_check in
// the terminal program applies them). Every key is optional; absent or 0
// means no limit, and the table is written only when a key is set. Limits
// are never negative or NaN: loading refuses such a file.
struct RiskConfig {
  std::optional<double> max_order_quantity;       // shares in one order
  std::optional<double> max_order_value;          // quantity x price of one order
  std::optional<double> max_position_quantity;    // |position| an order may lead to
  std::optional<double> daily_loss_limit;         // a positive amount of money
  std::optional<std::uint64_t> max_quote_age_ms;  // for quote-priced hotkeys
  std::optional<double> max_price_deviation_pct;  // limit price vs the quote's mid, in %

  bool operator==(const RiskConfig&) const = default;
};

// [watchlist]: the symbols of the watchlist panel, in the file's order. The
// table is written only when the configuration has one; without it the
// screen has no panel. At most kMaxWatchlistSymbols symbols, each a
// non-empty text of at most 64 bytes with no blank, none twice: loading
// refuses any other list.
struct WatchlistConfig {
  std::vector<std::string> symbols;

  bool operator==(const WatchlistConfig&) const = default;
};

namespace config {
inline constexpr std::size_t kMaxWatchlistSymbols = 20;
}  // namespace config

// One [[hotkeys]] entry. `key` follows the key-string syntax of key_spec.hpp;
// `action` is "limit_buy", "limit_sell", "close_half" or "close_position",
// but any text is accepted here and reported only when the hotkey fires.
// Both are read when the binding is made (hotkey_terms.hpp).
struct HotkeyBinding {
  BindingKey key;
  BindingAction action;
  std::optional<double> quantity;      // shares; actions take 1 when absent
  std::optional<double> price_offset;  // added to the quote price

  bool operator==(const HotkeyBinding&) const = default;
};

// A key or table of the file that the program does not know, kept so that a
// save writes it back. `table` is where it was: "" for the top level (then
// an unknown table is a key whose value is a table), "broker", "account",
// "tui", "risk", "watchlist", or "hotkeys[N]" for the N-th binding. `entry` is the whole
// `key = value` line as TOML, tables and arrays written inline. `line` (from
// 1; 0 when unknown) says where it was read and takes no part in equality.
struct UnknownKey {
  std::string table;
  std::string key;
  std::string entry;
  bool is_table = false;  // the value is a table: an unknown table, not a key
  std::uint32_t line = 0;

  friend bool operator==(const UnknownKey& a, const UnknownKey& b) {
    return a.table == b.table && a.key == b.key && a.entry == b.entry && a.is_table == b.is_table;
  }
};

namespace config {

// The six bindings used when the file has no `hotkeys` key.
std::vector<HotkeyBinding> default_hotkeys();

// Where the package installs the commented example configuration; the
// not-found message names it.
inline constexpr std::string_view kInstalledExampleConfig =
    "/usr/share/doc/quilldesk/config.example.toml";

// One warning line without the file name: "unknown key `bse_url` in [broker]
// (line 3)", "unknown table [acount] (line 7)", "unknown key `x` at the top
// level (line 1)", "unknown key `qty` in hotkeys[1] (line 12)", followed by
// " — did you mean `base_url`?" when a known key of that place is one or two
// edits away.
std::string describe_unknown_key(const UnknownKey& unknown);

}  // namespace config

struct Config {
  BrokerConfig broker;
  AccountConfig account;
  TuiConfig tui;
  RiskConfig risk;
  std::vector<HotkeyBinding> hotkeys = config::default_hotkeys();
  std::optional<WatchlistConfig> watchlist;
  std::optional<std::string> theme;  // carried through unchanged
  // Written back by save. By table (the top level, broker, account, tui,
  // risk, hotkeys), in file order inside each, as save writes them.
  std::vector<UnknownKey> unknown_keys;

  // Loads `path`, or default_config_path() when absent. Plain-text `username`
  // and `password` in [broker] are taken out; when both are non-empty they are
  // saved to `credentials` and read back, and only when both read back equal
  // is the file rewritten at the same path without them. Otherwise the file
  // is left as it was and one line on standard error says so ("The login in
  // {path} was not moved to the keyring and stays in the file: {reason}",
  // never with a secret); loading goes on either way. When only one is
  // present or one is empty both are dropped and the file is left untouched.
  [[nodiscard]] static Result<Config> load(const std::optional<std::filesystem::path>& path,
                                           CredentialStore& credentials);

  // Writes the whole configuration to `path` (default_config_path() when
  // absent or empty), creating missing directories. Keys appear in declared
  // order; absent optional values write no line. An existing file keeps its
  // permission bits; a new one gets 0600 (owner only). A symbolic link at
  // `path` stays a link: the file it points to is replaced.
  [[nodiscard]] Result<void> save(
      const std::optional<std::filesystem::path>& path = std::nullopt) const;

  bool operator==(const Config&) const = default;
};

namespace config {

// $XDG_CONFIG_HOME/quilldesk/config.toml when that variable is an absolute
// path of valid UTF-8 (base_dirs.hpp), else $HOME/.config/quilldesk/config.toml;
// "Cannot determine home directory" when it comes to HOME and HOME is unset
// or not valid UTF-8.
[[nodiscard]] Result<std::filesystem::path> default_config_path();

// What the program starts with: the configuration, the file it came from,
// and whether that file was just created.
struct StartupConfig {
  Config config;
  std::filesystem::path path;
  bool created = false;
};

// With `path`, Config::load of it (a missing file is the not-found error).
// Without, default_config_path(); when nothing is there, a first run: Config{}
// (no broker address, default hotkeys) is written there, creating the
// directories, the file private to its owner (0600), and returned with
// `created` set. A failed write is the save's error.
[[nodiscard]] Result<StartupConfig> load_at_start(const std::optional<std::filesystem::path>& path,
                                                  CredentialStore& credentials);

// The TOML text that Config::save writes; fails with "Failed to serialize
// config: {}" when a value cannot be written (a refresh_ms or max_quote_age_ms
// above the largest signed 64-bit integer, text that is not valid UTF-8).
[[nodiscard]] Result<std::string> to_toml(const Config& config);

}  // namespace config
}  // namespace quilldesk

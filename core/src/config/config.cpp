/*
 * Turns the TOML settings file into configuration records and the records back into TOML. Loading
 * runs one way: pick a path, read the whole file, check it is UTF-8, parse it into a tree, then
 * copy the values into a ParsedFile that keeps the login beside the Config. If both login parts
 * are present and non-empty, they go to the credential store first, and the file is then rewritten
 * through save. Saving serializes to text before it touches the disk, then hands that text to the
 * atomic replacement. Internal steps report plain one-line faults, which the public functions wrap
 * as Error::config.
 */
#include "config/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <expected>
#include <limits>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "config/atomic_file.hpp"
#include "config/credentials.hpp"

namespace quilldesk {

namespace fs = std::filesystem;

std::string_view broker_type_name(BrokerType type) {
  return type == BrokerType::Ibkr ? "ibkr" : "dxtrade";
}

std::string debug_form(BrokerType type) { return type == BrokerType::Ibkr ? "Ibkr" : "DxTrade"; }

namespace {

// ---- UTF-8 ----

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  // Each pass handles one code point starting at `i`, so `i` sits on a character boundary at the
  // top of the loop. Empty text passes.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    // The smallest code point that needs `len` bytes. It exposes overlong forms: the bytes C0 80
    // decode to 0, which is below 0x80 and is refused.
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
      // A continuation byte (0x80 to 0xBF) or anything from 0xF8 up cannot start a sequence.
      return false;
    }
    // Must come before the inner loop, which indexes up to `i + len - 1`. The two bytes E2 82
    // announce a length of 3 but end at 2, so they are refused here.
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits. For E2 82 AC: the lead gives 2, then 2 * 64 + 2 =
      // 130, then 130 * 64 + 44 = 8364, which is U+20AC.
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// ---- reading the file ----

std::string system_message(int error) { return std::generic_category().message(error); }

std::expected<std::string, std::string> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_message(errno));
  std::string text;
  char buffer[8192];
  for (;;) {
    // On Linux a directory can be opened read-only, so a path naming one fails at this read rather
    // than at the open.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Copied before the close, which may overwrite errno and so change the reported reason.
      const int error = errno;
      ::close(fd);
      return std::unexpected(system_message(error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked once over the joined text, not per chunk, because a multi-byte character may straddle
  // two 8192-byte reads.
  if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

// ---- parsing: TOML tree -> records ----
//
// Each reader returns the record or a one-line description of the first fault,
// naming the key by its dotted path and giving the value's position.

using Fault = std::string;
// Success value or fault text. The fault names the key but not the file; the file name is added by
// Config::load when it wraps the fault.
template <typename T>
using Parsed = std::expected<T, Fault>;

// The first fault ends reading (or writing) and is returned as is; these keep
// the many field reads one line each.
#define QD_TRY(expr)                                        \
  do {                                                      \
    if (auto qd_result_ = (expr); !qd_result_) {            \
      return std::unexpected(std::move(qd_result_.error())); \
    }                                                       \
  } while (false)

// Unwraps one layer: for a Parsed<std::optional<...>> the target receives the optional, which may
// be empty without being a fault. On a fault the target keeps its earlier value. Both macros
// contain a `return`, so they fit only functions whose result can be built from an unexpected
// Fault, and the do/while form lets them stand as the single statement of an unbraced `if`.
#define QD_TRY_ASSIGN(target, expr)                         \
  do {                                                      \
    auto qd_result_ = (expr);                               \
    if (!qd_result_) {                                      \
      return std::unexpected(std::move(qd_result_.error())); \
    }                                                       \
    (target) = std::move(*qd_result_);                      \
  } while (false)

std::string position(const toml::source_region& region) {
  // Source lines count from 1, so 0 means the node has no recorded position, and the fault text
  // then goes without one.
  if (region.begin.line == 0) return {};
  return fmt::format(" (line {}, column {})", region.begin.line, region.begin.column);
}

std::string position(const toml::node& node) { return position(node.source()); }

std::string_view type_phrase(toml::node_type type) {
  switch (type) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::none: break;
  }
  return "nothing";
}

Fault wrong_type(std::string_view key_path, std::string_view expected, const toml::node& node) {
  return fmt::format("`{}` must be {}, found {}{}", key_path, expected, type_phrase(node.type()),
                     position(node));
}

// One table being read, with the dotted prefix used in fault texts
// ("broker.", "hotkeys[2].", "" for the root).
struct TableReader {
  // Held by reference: the parsed tree must outlive the reader. The readers here are locals inside
  // the call that receives the table.
  const toml::table& table;
  // The trailing dot belongs to the prefix, so path_of can simply concatenate: "hotkeys[2]." and
  // "key" give "hotkeys[2].key".
  std::string prefix;
  std::string name;  // for "missing required key ... in {name}"

  std::string path_of(std::string_view key) const { return prefix + std::string(key); }

  Fault missing(std::string_view key) const {
    return fmt::format("missing required key `{}` in {}", key, name);
  }

  Parsed<std::optional<std::string>> optional_string(std::string_view key) const {
    const toml::node* node = table.get(key);
    // An absent key is a success holding nullopt, while a present key of another type is a fault.
    // The other optional readers keep the same distinction, so callers can apply defaults without
    // hiding type mistakes.
    if (node == nullptr) return std::nullopt;
    if (const auto* v = node->as_string()) return v->get();
    return std::unexpected(wrong_type(path_of(key), "a string", *node));
  }

  Parsed<std::string> required_string(std::string_view key) const {
    // Building on optional_string means a wrong type is reported as such and not as a missing key.
    // An empty string counts as present.
    auto value = optional_string(key);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::unexpected(missing(key));
    // The first dereference opens the expected, the second the optional; both were checked above.
    return std::move(**value);
  }

  Parsed<std::optional<std::int64_t>> optional_integer(std::string_view key) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    // No conversion from floats: `5.0` is refused where an integer is expected.
    if (const auto* v = node->as_integer()) return v->get();
    return std::unexpected(wrong_type(path_of(key), "an integer", *node));
  }

  // Integers are accepted where a float is expected ("quantity = 2").
  Parsed<std::optional<double>> optional_float(std::string_view key) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* v = node->as_floating_point()) return v->get();
    // Whole numbers beyond 2^53 may be rounded by this conversion.
    if (const auto* v = node->as_integer()) return static_cast<double>(v->get());
    return std::unexpected(wrong_type(path_of(key), "a float", *node));
  }

  Parsed<std::optional<bool>> optional_bool(std::string_view key) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* v = node->as_boolean()) return v->get();
    return std::unexpected(wrong_type(path_of(key), "a boolean", *node));
  }

  // Absent -> nullptr; present but not a table -> fault.
  Parsed<const toml::table*> optional_table(std::string_view key) const {
    const toml::node* node = table.get(key);
    if (node == nullptr) return nullptr;
    // Points into the parsed tree, so it may be used only while parse_document's root is alive.
    // Values are copied into the records before that ends.
    if (const auto* t = node->as_table()) return t;
    return std::unexpected(wrong_type(path_of(key), "a table", *node));
  }
};

// What the file holds: the configuration plus the plain-text login that
// loading moves out of it.
struct ParsedFile {
  // Config has no field for the login, so serialize cannot write it back out. Rewriting the file
  // from this record is what removes the login from disk.
  Config config;
  std::optional<std::string> username;
  std::optional<std::string> password;
};

Parsed<BrokerType> read_broker_type(const TableReader& broker) {
  const toml::node* node = broker.table.get("broker_type");
  // An absent key selects DxTrade, but an unrecognised value is a fault. The comparison is exact,
  // so "IBKR" is refused.
  if (node == nullptr) return BrokerType::DxTrade;
  const auto* text = node->as_string();
  if (text == nullptr) return std::unexpected(wrong_type("broker.broker_type", "a string", *node));
  if (text->get() == "dxtrade") return BrokerType::DxTrade;
  if (text->get() == "ibkr") return BrokerType::Ibkr;
  return std::unexpected(fmt::format(
      "unknown `broker.broker_type` \"{}\", expected \"dxtrade\" or \"ibkr\"{}", text->get(),
      position(*node)));
}

Parsed<std::monostate> read_broker(const toml::table& table, ParsedFile& out) {
  const TableReader broker{table, "broker.", "[broker]"};
  BrokerConfig& b = out.config.broker;
  // Fields are read in a fixed order and the first fault returns, so a file with several mistakes
  // reports the earliest in this order, not the earliest in the file.
  QD_TRY_ASSIGN(b.broker_type, read_broker_type(broker));
  QD_TRY_ASSIGN(b.base_url, broker.required_string("base_url"));
  QD_TRY_ASSIGN(b.gateway_address, broker.optional_string("gateway_address"));
  std::optional<std::int64_t> client_id;
  QD_TRY_ASSIGN(client_id, broker.optional_integer("client_id"));
  if (client_id) {
    // Checked in 64 bits before narrowing: 3000000000 exceeds 2147483647 and is refused instead of
    // turning into another id. When the key is absent, the field stays empty.
    if (*client_id < std::numeric_limits<std::int32_t>::min() ||
        *client_id > std::numeric_limits<std::int32_t>::max()) {
      return std::unexpected(fmt::format(
          "`broker.client_id` = {} is out of range for a signed 32-bit integer{}", *client_id,
          position(*table.get("client_id"))));
    }
    b.client_id = static_cast<std::int32_t>(*client_id);
  }
  // Empty strings are let through here; Config::load decides whether the pair is usable.
  QD_TRY_ASSIGN(out.username, broker.optional_string("username"));
  QD_TRY_ASSIGN(out.password, broker.optional_string("password"));
  return std::monostate{};
}

Parsed<std::monostate> read_account(const toml::table& table, AccountConfig& out) {
  const TableReader account{table, "account.", "[account]"};
  QD_TRY_ASSIGN(out.id, account.optional_string("id"));
  std::optional<bool> allow_live;
  QD_TRY_ASSIGN(allow_live, account.optional_bool("allow_live"));
  // Live accounts are opt-in: a missing key gives the same result as `allow_live = false`.
  out.allow_live = allow_live.value_or(false);
  return std::monostate{};
}

Parsed<std::monostate> read_tui(const toml::table& table, TuiConfig& out) {
  const TableReader tui{table, "tui.", "[tui]"};
  std::optional<std::int64_t> refresh_ms;
  QD_TRY_ASSIGN(refresh_ms, tui.optional_integer("refresh_ms"));
  if (refresh_ms) {
    // The sign must be tested before the cast to unsigned, where -1 would become
    // 18446744073709551615. An absent key leaves the record's default in place.
    if (*refresh_ms < 0) {
      return std::unexpected(fmt::format("`tui.refresh_ms` = {} must not be negative{}",
                                         *refresh_ms, position(*table.get("refresh_ms"))));
    }
    out.refresh_ms = static_cast<std::uint64_t>(*refresh_ms);
  }
  QD_TRY_ASSIGN(out.debug_log, tui.optional_string("debug_log"));
  return std::monostate{};
}

Parsed<std::vector<HotkeyBinding>> read_hotkeys(const toml::node& node) {
  // `[[hotkeys]]` sections and an inline array of tables both arrive as an array node, so either
  // spelling is read by the same loop.
  const auto* array = node.as_array();
  if (array == nullptr) return std::unexpected(wrong_type("hotkeys", "an array of tables", node));
  std::vector<HotkeyBinding> bindings;
  bindings.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    const toml::node& element = *array->get(i);
    // The index counts from zero in file order: a fault in the third entry names `hotkeys[2]`.
    const std::string name = fmt::format("hotkeys[{}]", i);
    const auto* table = element.as_table();
    if (table == nullptr) return std::unexpected(wrong_type(name, "a table", element));
    const TableReader entry{*table, name + ".", name};
    HotkeyBinding binding;
    // Only presence and type are checked for the key and action; their text is not interpreted. A
    // missing one is reported as, for example, "missing required key `key` in hotkeys[2]".
    QD_TRY_ASSIGN(binding.key, entry.required_string("key"));
    QD_TRY_ASSIGN(binding.action, entry.required_string("action"));
    QD_TRY_ASSIGN(binding.quantity, entry.optional_float("quantity"));
    QD_TRY_ASSIGN(binding.price_offset, entry.optional_float("price_offset"));
    bindings.push_back(std::move(binding));
  }
  // An empty array yields an empty vector, which replaces the default bindings when the caller
  // assigns it.
  return bindings;
}

Parsed<ParsedFile> read_document(const toml::table& root) {
  const TableReader top{root, "", "the top level"};
  // Starts with the defaults from the record definitions; the steps below overwrite what the file
  // supplies.
  ParsedFile out;

  const toml::table* broker = nullptr;
  QD_TRY_ASSIGN(broker, top.optional_table("broker"));
  if (broker == nullptr) return std::unexpected(Fault("missing required table [broker]"));
  QD_TRY(read_broker(*broker, out));

  const toml::table* account = nullptr;
  QD_TRY_ASSIGN(account, top.optional_table("account"));
  // With no [account] table the record keeps its defaults. The same holds for [tui] below.
  if (account) {
    QD_TRY(read_account(*account, out.config.account));
  }

  const toml::table* tui = nullptr;
  QD_TRY_ASSIGN(tui, top.optional_table("tui"));
  if (tui) {
    QD_TRY(read_tui(*tui, out.config.tui));
  }

  // Tests for the key itself, not for a non-empty list: without the key the default bindings stay,
  // while `hotkeys = []` clears them.
  if (const toml::node* hotkeys = root.get("hotkeys")) {
    QD_TRY_ASSIGN(out.config.hotkeys, read_hotkeys(*hotkeys));
  }

  QD_TRY_ASSIGN(out.config.theme, top.optional_string("theme"));
  return out;
}

Parsed<ParsedFile> parse_document(std::string_view text) {
  try {
    const toml::table root = toml::parse(text);
    return read_document(root);
  } catch (const toml::parse_error& e) {
    // toml::parse reports syntax errors by throwing. Converting them here gives syntax errors and
    // wrong values the same fault form, and keeps parse_error from reaching callers of
    // Config::load.
    return std::unexpected(fmt::format("{}{}", e.description(), position(e.source())));
  }
}

// ---- writing: records -> TOML text ----

// Basic (double-quoted) strings with the library's escaping; non-ASCII text
// stays as it is.
std::string toml_string(std::string_view text) {
  // The formatter adds the surrounding quotes and the escapes, so callers must not quote the
  // result again. A backslash in the text comes out doubled.
  std::ostringstream out;
  out << toml::toml_formatter{toml::value<std::string>{std::string(text)},
                              toml::format_flags::allow_unicode_strings};
  return out.str();
}

// Shortest text that reads back to the same double, always a TOML float:
// 0.05 rather than the library's 17-digit 0.050000000000000003, and 1.0 for a
// whole number, which fmt alone would print as an integer.
std::string toml_float(double value) {
  // 2.0 formats as "2" and gets ".0" appended; 0.05 already has a point and 1e+30 an exponent, so
  // those stay as they are.
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // "n": nan, inf
  return text;
}

// Appends `key = "text"`. Text that is not UTF-8 is refused: the file would
// not load again.
Parsed<std::monostate> write_string(std::string& out, std::string_view key_path,
                                    std::string_view key, std::string_view text) {
  // Needed although loading checks the file as a whole, because a Config can also be filled in by
  // code.
  if (!is_valid_utf8(text)) {
    return std::unexpected(fmt::format("`{}` is not valid UTF-8", key_path));
  }
  // The key is written bare, without quoting, so it must consist of characters TOML allows in a
  // bare key. `key_path` serves just the fault text.
  out += fmt::format("{} = {}\n", key, toml_string(text));
  return std::monostate{};
}

Parsed<std::string> serialize(const Config& config) {
  std::string out;
  // Plain top-level values must come before the first table header.
  if (config.theme) QD_TRY(write_string(out, "theme", "theme", *config.theme));
  // An empty list has to be spelled out, since a file without the key would load the default
  // bindings again. It must also stand before [broker], or TOML would read it as a key of that
  // table. A non-empty list is written as [[hotkeys]] sections at the end.
  if (config.hotkeys.empty()) out += "hotkeys = []\n";
  if (!out.empty()) out += "\n";

  const BrokerConfig& broker = config.broker;
  out += "[broker]\n";
  // Written even when it is the default. The names are fixed ASCII, so the UTF-8 check in
  // write_string is not needed.
  out += fmt::format("broker_type = {}\n", toml_string(broker_type_name(broker.broker_type)));
  QD_TRY(write_string(out, "broker.base_url", "base_url", broker.base_url));
  if (broker.gateway_address) {
    QD_TRY(write_string(out, "broker.gateway_address", "gateway_address", *broker.gateway_address));
  }
  if (broker.client_id) out += fmt::format("client_id = {}\n", *broker.client_id);

  out += "\n[account]\n";
  if (config.account.id) QD_TRY(write_string(out, "account.id", "id", *config.account.id));
  // fmt prints a bool as `true` or `false`, which is also TOML's spelling.
  out += fmt::format("allow_live = {}\n", config.account.allow_live);

  out += "\n[tui]\n";
  // The field is unsigned but TOML integers are signed 64-bit: 9223372036854775807 can be written,
  // 9223372036854775808 would not load again.
  if (config.tui.refresh_ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(fmt::format(
        "`tui.refresh_ms` = {} is larger than the largest TOML integer {}", config.tui.refresh_ms,
        std::numeric_limits<std::int64_t>::max()));
  }
  out += fmt::format("refresh_ms = {}\n", config.tui.refresh_ms);
  if (config.tui.debug_log) {
    QD_TRY(write_string(out, "tui.debug_log", "debug_log", *config.tui.debug_log));
  }

  // Written in vector order, so a load after a save yields the bindings in the same sequence.
  for (std::size_t i = 0; i < config.hotkeys.size(); ++i) {
    const HotkeyBinding& binding = config.hotkeys[i];
    const std::string prefix = fmt::format("hotkeys[{}].", i);
    out += "\n[[hotkeys]]\n";
    QD_TRY(write_string(out, prefix + "key", "key", binding.key));
    QD_TRY(write_string(out, prefix + "action", "action", binding.action));
    // An absent quantity writes no line and so reads back as absent, which is distinct from a
    // stored 0.
    if (binding.quantity) out += fmt::format("quantity = {}\n", toml_float(*binding.quantity));
    if (binding.price_offset) {
      out += fmt::format("price_offset = {}\n", toml_float(*binding.price_offset));
    }
  }
  return out;
}

#undef QD_TRY_ASSIGN
#undef QD_TRY

}  // namespace

namespace config {

std::vector<HotkeyBinding> default_hotkeys() {
  // The values are positional: key, action, quantity, price_offset. Reordering the fields of
  // HotkeyBinding would change what these rows mean.
  return {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},
      {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},
      {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt},
      {"Shift+X", "close_position", std::nullopt, std::nullopt},
  };
}

Result<fs::path> default_config_path() {
  const char* home = std::getenv("HOME");
  // The null test must come first, because building a string_view from a null pointer is
  // undefined.
  if (home == nullptr || !is_valid_utf8(home)) {
    return fail(Error::config("Cannot determine home directory"));
  }
  return fs::path(home) / ".config" / "quilldesk" / "config.toml";
}

Result<std::string> to_toml(const Config& config) {
  // No partial text escapes: one value that cannot be written fails the whole conversion.
  auto text = serialize(config);
  if (!text) return fail(Error::config(fmt::format("Failed to serialize config: {}", text.error())));
  return std::move(*text);
}

}  // namespace config

Result<Config> Config::load(const std::optional<fs::path>& path, CredentialStore& credentials) {
  fs::path file;
  // A given path is used as it stands, even if empty; save differs and treats an empty path as
  // absent.
  if (path) {
    file = *path;
  } else {
    auto fallback = config::default_config_path();
    if (!fallback) return fail(fallback.error());
    file = std::move(*fallback);
  }
  const std::string shown = file.string();

  // Tested ahead of the read so that a first start gets the hint about the example file instead of
  // a bare system error. stat follows links, so a dangling link is reported this way too.
  if (struct stat st{}; ::stat(file.c_str(), &st) != 0) {
    return fail(Error::config(
        fmt::format("Config file not found: {}. Copy config.example.toml to {}", shown, shown)));
  }
  auto text = read_whole_file(file);
  if (!text) return fail(Error::config(fmt::format("Failed to read {}: {}", shown, text.error())));
  auto parsed = parse_document(*text);
  if (!parsed) {
    return fail(Error::config(fmt::format("Failed to parse {}: {}", shown, parsed.error())));
  }

  Config config = std::move(parsed->config);
  // References into `parsed`, which therefore has to stay alive through the block below. Moving
  // its config out above does not disturb them.
  const auto& username = parsed->username;
  const auto& password = parsed->password;
  if (username && password && !username->empty() && !password->empty()) {
    // Moving the login out of the file is best effort: a store or disk
    // failure must not keep the trader from starting, and the file keeps the
    // login until a later start succeeds. The file is rewritten only once the
    // store holds the login, so it is never lost.
    if (config::save_credentials(credentials, *username, *password)) {
      static_cast<void>(config.save(file));  // failure ignored on purpose, see above
    }
  }
  return config;
}

Result<void> Config::save(const std::optional<fs::path>& path) const {
  fs::path file;
  if (path && !path->empty()) {
    file = *path;
  } else {
    auto fallback = config::default_config_path();
    if (!fallback) return fail(fallback.error());
    file = std::move(*fallback);
  }

  // A bare file name such as "config.toml" has an empty parent, and there is nothing to create.
  // Directories that already exist are not an error for create_directories.
  if (const fs::path dir = file.parent_path(); !dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      return fail(Error::config(
          fmt::format("Failed to create config directory {}: {}", dir.string(), ec.message())));
    }
  }
  // Serialized before the file is touched, so a value that cannot be written leaves the old file
  // in place. Directories created above remain even then.
  auto text = config::to_toml(*this);
  if (!text) return fail(text.error());
  if (auto written = config::replace_file_atomically(file, *text); !written) {
    return fail(Error::config(
        fmt::format("Failed to write {}: {}", file.string(), written.error().message())));
  }
  return {};
}

}  // namespace quilldesk

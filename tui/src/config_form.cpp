/*
 * Runs the configuration popup: key handling, field order, saving and drawing. Typing and toggling
 * change only the ConfigEditor; Enter passes it to save, which checks the required address, copies
 * the fields into app.config and writes the file, while Esc just closes the popup. The editor's
 * own broker choice, not the saved one, decides which fields are drawn and visited, so toggling
 * the broker switches the form at once.
 */
#include "config_form.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "debug_log.hpp"
#include "term/paragraph.hpp"
#include "text_edit.hpp"

namespace quilldesk::tui {

namespace {

// The values are the numbers held in ConfigEditor::field and the indexes of the tables in
// next_config_field. kReconnect must stay the highest, because it is the upper bound checked
// there.
enum Field {
  kBroker,
  kUrl,
  kUsername,
  kPassword,
  kGateway,
  kClientId,
  kAccount,
  kAllowLive,
  kDebugLog,
  kReconnect
};

// An optional sign and digits only, within 32 bits; anything else is absent.
std::optional<std::int32_t> parse_client_id(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  // The form accepts only typed digits, but an id loaded from the configuration may be negative,
  // so the sign has to survive a save.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A sign alone leaves no digits and counts as absent, like an empty field.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Checking after every digit keeps the 64-bit value from overflowing however long the text is.
    // The limit is one above the largest int32 so that "-2147483648" gets through; "2147483648"
    // passes here too and is refused by the range check below.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Gives the string the focused field edits, or null on the three toggle fields, which callers must
// test for. The pointer leads into the editor itself.
std::string* text_field(ConfigEditor& editor) {
  switch (editor.field) {
    case kUrl:
      return &editor.base_url;
    case kUsername:
      return &editor.username;
    case kPassword:
      return &editor.password;
    case kGateway:
      return &editor.gateway;
    case kClientId:
      return &editor.client_id;
    case kAccount:
      return &editor.account;
    case kDebugLog:
      return &editor.debug_log;
    default:
      return nullptr;
  }
}

// Does nothing on a text field, so Left and Right have no effect there.
void toggle_cfg_field(ConfigEditor& editor) {
  if (editor.field == kBroker) editor.broker_type = editor.broker_type == 0 ? 1 : 0;
  if (editor.field == kAllowLive) editor.allow_live = !editor.allow_live;
  if (editor.field == kReconnect) editor.reconnect = !editor.reconnect;
}

void save(App& app) {
  ConfigEditor& editor = app.config_editor;
  // The username and password are not trimmed: they go to the credential store exactly as typed,
  // since a space may belong to them.
  const std::string url = trim(editor.base_url);
  const std::string gateway = trim(editor.gateway);
  const std::string client_id = trim(editor.client_id);
  const std::string account = trim(editor.account);
  const std::string debug_log_path = trim(editor.debug_log);

  Config& config = app.config;
  // Each branch checks its required field before it touches config, and clears the other broker's
  // connection settings, so the saved configuration describes one broker only.
  if (editor.broker_type == 1) {
    if (gateway.empty()) {
      editor.message = "Gateway address is required.";
      return;
    }
    config.broker.broker_type = BrokerType::Ibkr;
    config.broker.gateway_address = gateway;
    // Becomes absent when the field is empty or the number does not fit 32 bits.
    config.broker.client_id = parse_client_id(client_id);
    config.broker.base_url.clear();
  } else {
    if (url.empty()) {
      editor.message = "URL is required";
      return;
    }
    // The login is stored before any broker setting changes, so a keyring error leaves app.config
    // as it was and the popup open. The IBKR branch has no login to store.
    if (auto stored = config::save_credentials(*app.credentials, editor.username, editor.password);
        !stored) {
      editor.message = fmt::format("Keyring error: {}", stored.error());
      return;
    }
    config.broker.broker_type = BrokerType::DxTrade;
    config.broker.base_url = url;
    config.broker.gateway_address.reset();
    config.broker.client_id.reset();
  }
  config.account.id = account.empty() ? std::nullopt : std::optional<std::string>(account);
  config.account.allow_live = editor.allow_live;
  // Written only once it differs from what the file says (absent: on).
  if (editor.reconnect != config.broker.reconnect.value_or(true))
    config.broker.reconnect = editor.reconnect;
  config.tui.debug_log =
      debug_log_path.empty() ? std::nullopt : std::optional<std::string>(debug_log_path);
  // Logging to the path starts at once, without waiting for the file to be saved or for a
  // reconnect.
  if (!debug_log_path.empty()) init_debug_log(debug_log_path);

  // A failed write keeps the popup open with the reason shown, so Enter can try again.
  if (auto saved = config.save(std::nullopt); !saved) {
    editor.message = fmt::format("Save error: {}", saved.error());
    return;
  }
  app.mode = InputMode::Normal;
  // A connect attempt works on its own copy of the configuration, so a running session does not
  // see these edits.
  app.status = is_connected(app) ? "Config saved — reconnect to apply" : "Config saved";
}

}  // namespace

// Looks the successor up in a table indexed by the current field. Tables are needed because the
// visiting order differs from the numbering: reconnect (9) sits between allow live (7) and debug
// log (8). For dxTrade, forward runs broker, URL, username, password, account, allow live,
// reconnect, debug log and back to broker.
int next_config_field(int field, bool ibkr, bool backward) {
  // Forward and backward successors of each field, per broker.
  static constexpr std::array<int, 10> kNextDx = {kUrl,       kUsername,  kPassword, kAccount,
                                                  kClientId,  kAccount,   kAllowLive,
                                                  kReconnect, kBroker,    kDebugLog};
  // For IBKR the path from broker is gateway, client ID, account, then the same as for dxTrade.
  // Fields this broker does not show still have entries, so a focus left on one leads back into
  // the visible ones: password goes to account.
  static constexpr std::array<int, 10> kNextIbkr = {kGateway,   kUsername,  kPassword, kAccount,
                                                    kClientId,  kAccount,   kAllowLive,
                                                    kReconnect, kBroker,    kDebugLog};
  // Each backward table must undo its forward one along the visible fields, so a new field means
  // changing all four. The two backward tables differ only at account, which steps back to
  // password here and to client ID for IBKR.
  static constexpr std::array<int, 10> kPrevDx = {kDebugLog, kBroker,   kUrl,      kUsername,
                                                  kBroker,   kGateway,  kPassword, kAccount,
                                                  kReconnect, kAllowLive};
  static constexpr std::array<int, 10> kPrevIbkr = {kDebugLog, kBroker,   kUrl,      kUsername,
                                                    kBroker,   kGateway,  kClientId, kAccount,
                                                    kReconnect, kAllowLive};
  if (field < 0 || field > kReconnect) return kBroker;
  const auto& table = backward ? (ibkr ? kPrevIbkr : kPrevDx) : (ibkr ? kNextIbkr : kNextDx);
  return table[static_cast<std::size_t>(field)];
}

void config_form_key(App& app, const term::KeyEvent& key) {
  ConfigEditor& editor = app.config_editor;
  switch (key.code.key) {
    case term::Key::Esc:
      app.mode = InputMode::Normal;
      return;
    case term::Key::Enter:
      save(app);
      return;
    case term::Key::Tab:
      editor.field = next_config_field(editor.field, editor.broker_type == 1,
                                       term::has(key.modifiers, term::Modifiers::Shift));
      // Clearing the message brings the key help back, as both share one line of the popup.
      editor.message.clear();
      return;
    case term::Key::Left:
    case term::Key::Right:
      toggle_cfg_field(editor);
      return;
    case term::Key::Backspace:
      if (auto* text = text_field(editor)) pop_utf8(*text);
      return;
    case term::Key::Char: {
      const char32_t ch = key.code.value;
      if (ch < 0x20 || ch == 0x7F) return;  // control characters are not text
      // On a toggle field a space flips the value and other characters are dropped.
      if (editor.field == kBroker || editor.field == kAllowLive || editor.field == kReconnect) {
        if (ch == U' ') toggle_cfg_field(editor);
        return;
      }
      if (editor.field == kClientId) {
        // The digit test also makes the narrowing to char lossless.
        if (ch >= U'0' && ch <= U'9') editor.client_id.push_back(static_cast<char>(ch));
        return;
      }
      if (auto* text = text_field(editor)) append_utf8(*text, ch);
      return;
    }
    default:
      return;
  }
}

void render_config_editor(const ConfigEditor& editor, term::Rect inner, term::Buffer& buffer) {
  using term::Color;
  using term::Span;
  using term::Style;
  const Style label{.fg = Color::Gray};
  const Style hint{.fg = Color::DarkGray};
  const bool ibkr = editor.broker_type == 1;

  // The focused field gets a cursor block and no padding. The others are padded to 42 columns,
  // which lines up the hints that follow them; longer text is not cut.
  auto value = [&](int field, const std::string& text) {
    if (editor.field == field) {
      return Span{text + "▌", Style{.fg = Color::Black, .bg = Color::White, .bold = true}};
    }
    return Span{fmt::format("{:<42}", text), Style{.fg = Color::White}};
  };
  // The chosen option is highlighted whether or not its field has the focus. Focus shows on the
  // unchosen one, which turns from dark gray to white.
  auto option = [&](int field, bool chosen, std::string text) {
    if (chosen)
      return Span{std::move(text), Style{.fg = Color::Black, .bg = Color::Cyan, .bold = true}};
    return Span{std::move(text),
                Style{.fg = editor.field == field ? Color::White : Color::DarkGray}};
  };

  std::vector<term::Line> lines;
  lines.emplace_back();
  lines.push_back(term::Line{Span{"  Broker    ", label}, option(kBroker, !ibkr, " dxTrade "),
                             Span{" | ", label}, option(kBroker, ibkr, " IBKR "),
                             Span{"   ←→/Space:toggle", label}});
  lines.emplace_back();
  if (ibkr) {
    lines.push_back(term::Line{Span{"  Gateway   ", label}, value(kGateway, editor.gateway)});
    lines.push_back(term::Line{Span{"  Client ID ", label}, value(kClientId, editor.client_id)});
    lines.emplace_back();
  } else {
    lines.push_back(term::Line{Span{"  URL       ", label}, value(kUrl, editor.base_url)});
    lines.push_back(term::Line{Span{"  Username  ", label}, value(kUsername, editor.username)});
    // One asterisk is drawn per byte, so a character that takes two bytes in UTF-8 shows as two.
    lines.push_back(term::Line{Span{"  Password  ", label},
                               value(kPassword, std::string(editor.password.size(), '*'))});
  }
  lines.emplace_back();
  lines.push_back(term::Line{Span{"  Account   ", label}, value(kAccount, editor.account),
                             Span{"  optional", hint}});
  lines.push_back(term::Line{Span{"  Allow live", label},
                             option(kAllowLive, !editor.allow_live, " No  "), Span{" | ", label},
                             option(kAllowLive, editor.allow_live, " Yes "),
                             Span{"   Reconnect ", label},
                             option(kReconnect, !editor.reconnect, " No  "), Span{" | ", label},
                             option(kReconnect, editor.reconnect, " Yes ")});
  lines.push_back(term::Line{Span{"  Debug log ", label}, value(kDebugLog, editor.debug_log),
                             Span{"  empty = off", hint}});
  lines.emplace_back();
  // An error takes the place of the key help, so the popup keeps its height.
  if (!editor.message.empty()) {
    lines.push_back(term::Line{
        Span{fmt::format("  {}", editor.message), Style{.fg = Color::White, .bold = true}}});
  } else {
    lines.push_back(term::Line{Span{"  Tab:next field   Enter:save   Esc:cancel", label}});
  }
  if (!editor.unknown_keys.empty()) {
    std::string names;
    // The separator goes before each name but the first: "a" and "b.c" give "a, b.c".
    for (const auto& name : editor.unknown_keys) names += (names.empty() ? "" : ", ") + name;
    lines.emplace_back();
    lines.push_back(term::Line{Span{fmt::format("  Unknown, kept on save: {}", names),
                                    Style{.fg = Color::Yellow}}});
  }
  term::Paragraph{.lines = std::move(lines)}.render(inner, buffer);
}

}  // namespace quilldesk::tui

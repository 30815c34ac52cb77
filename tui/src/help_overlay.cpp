#include "help_overlay.hpp"

#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "screen_format.hpp"

namespace quilldesk::tui {

namespace {

using term::Color;
using term::Span;
using term::Style;

// The main screen's keys, in the order a trader meets them, two to a line so
// that the whole overlay fits a small terminal.
constexpr std::pair<std::string_view, std::string_view> kMainScreenKeys[] = {
    {"c / d", "connect / disconnect"},
    {"↑↓ / k j", "select a row"},
    {"Tab", "positions ⇄ orders"},
    {"b / s", "order form: buy / sell"},
    {"x", "close / cancel the row"},
    {"+ / -", "order limit ± 1 tick"},
    {"e", "edit the order"},
    {"K", "cancel all orders"},
    {"F", "flatten all positions"},
    {"a", "switch account"},
    {"r", "refresh"},
    {"Esc", "configuration editor"},
    {"?", "this help"},
    {"q", "quit"},
};

constexpr std::size_t kKeyColumn = 10;
constexpr std::size_t kKeyTextColumn = 24;

term::Line heading(std::string_view text) {
  return term::Line{Span{std::string(text), Style{.fg = Color::Yellow, .bold = true}}};
}

term::Line entry(std::string_view key, std::string text) {
  return term::Line{Span{fmt::format("  {:<{}}", key, kKeyColumn), Style{.fg = Color::Cyan}},
                    Span{std::move(text), Style{.fg = Color::White}}};
}

// Pads by display columns: the key texts hold "⇄", three bytes wide one.
std::string padded(std::string_view text, std::size_t columns) {
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return std::string(text) + std::string(columns > width ? columns - width : 0, ' ');
}

std::string quantity_text(const HotkeyBinding& binding) {
  return fmt::format("{}", binding.quantity.value_or(1.0));
}

std::string hotkey_text(const HotkeyBinding& binding) {
  const std::string& name = binding.action.text();
  switch (binding.action.id()) {
    case HotkeyActionId::LimitBuy:
    case HotkeyActionId::LimitSell: {
      const bool buy = binding.action.id() == HotkeyActionId::LimitBuy;
      std::string text =
          fmt::format("{} {} at the {}", name, quantity_text(binding), buy ? "ask" : "bid");
      if (binding.price_offset) text += fmt::format(" {:+}", *binding.price_offset);
      return text;
    }
    case HotkeyActionId::CloseHalf:
      return "close_half: half the position";
    case HotkeyActionId::ClosePosition:
      return "close_position: the whole position";
    case HotkeyActionId::Unknown:
      break;
  }
  return fmt::format("{} (not an action this program knows)", name);
}

}  // namespace

std::vector<term::Line> help_lines(const Config& config) {
  std::vector<term::Line> lines;
  lines.push_back(heading(" Keys"));
  // With a watchlist Tab goes on to it after the orders table.
  const bool watchlist = config.watchlist && !config.watchlist->symbols.empty();
  for (std::size_t i = 0; i < std::size(kMainScreenKeys); i += 2) {
    const auto& [key, listed] = kMainScreenKeys[i];
    const std::string_view text = watchlist && key == "Tab" ? "tables, then watchlist" : listed;
    term::Line line = entry(key, padded(text, kKeyTextColumn));
    if (i + 1 < std::size(kMainScreenKeys)) {
      const auto& [next_key, next_text] = kMainScreenKeys[i + 1];
      for (auto& span : entry(next_key, std::string(next_text)).spans) {
        line.spans.push_back(std::move(span));
      }
    }
    lines.push_back(std::move(line));
  }

  lines.emplace_back();
  lines.push_back(heading(" Hotkeys (while connected, on the active symbol)"));
  if (config.hotkeys.empty()) lines.push_back(entry("", "none"));
  for (const HotkeyBinding& binding : config.hotkeys) {
    lines.push_back(entry(legend_key(binding.key.text()), hotkey_text(binding)));
  }

  lines.emplace_back();
  lines.push_back(heading(" Risk limits"));
  const RiskConfig& risk = config.risk;
  const std::pair<std::string_view, const std::optional<double>*> limits[] = {
      {"max_order_quantity", &risk.max_order_quantity},
      {"max_order_value", &risk.max_order_value},
      {"max_position_quantity", &risk.max_position_quantity},
      {"daily_loss_limit", &risk.daily_loss_limit},
  };
  std::size_t shown = 0;
  // 0 means no limit, as the risk check reads it.
  for (const auto& [name, value] : limits) {
    if (!*value || !(**value > 0.0)) continue;
    lines.push_back(entry("", fmt::format("{} {}", name, **value)));
    ++shown;
  }
  if (risk.max_quote_age_ms && *risk.max_quote_age_ms != 0) {
    lines.push_back(entry("", fmt::format("max_quote_age_ms {}", *risk.max_quote_age_ms)));
    ++shown;
  }
  if (shown == 0) lines.push_back(entry("", "none"));
  return lines;
}

void open_help(App& app) {
  app.help_scroll = 0;
  app.mode = InputMode::Help;
}

void help_key(App& app, const term::KeyEvent& key) {
  const auto ch = key.code.as_char();
  if (key.code == term::Key::Esc || ch == U'?') {
    app.mode = InputMode::Normal;
  } else if (key.code == term::Key::Up || ch == U'k') {
    if (app.help_scroll > 0) --app.help_scroll;
  } else if (key.code == term::Key::Down || ch == U'j') {
    ++app.help_scroll;  // the drawing keeps it inside the lines
  }
}

}  // namespace quilldesk::tui

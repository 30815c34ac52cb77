/*
 * Turns the two texts of a hotkey binding into their parsed meaning once, at construction, with
 * action names looked up in a small table.
 */
#include "config/hotkey_terms.hpp"

#include <array>
#include <utility>

namespace quilldesk {

namespace {

constexpr std::array<std::pair<std::string_view, HotkeyActionId>, 4> kActionNames{{
    {"limit_buy", HotkeyActionId::LimitBuy},
    {"limit_sell", HotkeyActionId::LimitSell},
    {"close_half", HotkeyActionId::CloseHalf},
    {"close_position", HotkeyActionId::ClosePosition},
}};

}  // namespace

// Parses text_, not text, which has been moved from; this relies on text_ being declared before
// spec_.
BindingKey::BindingKey(std::string text)
    : text_(std::move(text)), spec_(config::parse_key_spec(text_)) {}

BindingAction::BindingAction(std::string text)
    : text_(std::move(text)), id_(config::parse_hotkey_action(text_)) {}

namespace config {

HotkeyActionId parse_hotkey_action(std::string_view text) {
  for (const auto& [name, id] : kActionNames) {
    if (text == name) return id;
  }
  return HotkeyActionId::Unknown;
}

}  // namespace config
}  // namespace quilldesk

// The two texts of a [[hotkeys]] binding, each kept as written (the file is
// saved back with it, the screens show it) together with what it means,
// read once when the binding is made: at load, for the defaults, or where a
// binding is built in code. Key presses then only compare.
//
//   BindingKey: the key string ("Shift+!"), read by config::parse_key_spec
//     (key_spec.hpp) into the KeySpec it names.
//   BindingAction: the action name. "limit_buy", "limit_sell", "close_half"
//     and "close_position" name the four actions; any other text is accepted
//     as HotkeyActionId::Unknown (the file loads, the hotkey reports it when
//     it fires, the screens show the text).
//
// Both convert implicitly from their text, so a binding reads as it is
// written: HotkeyBinding{"Shift+!", "limit_buy", 1.0, std::nullopt}. They
// compare by their text. Plain values; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "config/key_spec.hpp"

namespace quilldesk {

enum class HotkeyActionId { LimitBuy, LimitSell, CloseHalf, ClosePosition, Unknown };

class BindingKey {
 public:
  BindingKey(std::string text = {});  // NOLINT(google-explicit-constructor): written as its text
  BindingKey(const char* text) : BindingKey(std::string(text)) {}  // NOLINT

  const std::string& text() const { return text_; }
  const KeySpec& spec() const { return spec_; }

  bool operator==(const BindingKey& other) const { return text_ == other.text_; }

 private:
  std::string text_;
  KeySpec spec_;
};

class BindingAction {
 public:
  BindingAction(std::string text = {});  // NOLINT(google-explicit-constructor): written as its text
  BindingAction(const char* text) : BindingAction(std::string(text)) {}  // NOLINT

  const std::string& text() const { return text_; }
  HotkeyActionId id() const { return id_; }

  bool operator==(const BindingAction& other) const { return text_ == other.text_; }

 private:
  std::string text_;
  HotkeyActionId id_ = HotkeyActionId::Unknown;
};

namespace config {

// The action a name stands for; Unknown for any text but the four names.
HotkeyActionId parse_hotkey_action(std::string_view text);

}  // namespace config
}  // namespace quilldesk

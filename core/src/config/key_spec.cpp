/*
 * Converts key strings to KeySpec values and back to diagnostic text. parse_key_spec collects the
 * modifiers and leaves the last part to parse_key_part. One table serves both that lookup and
 * key_name, so a named key reads and prints with the same spelling.
 */
#include "config/key_spec.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace quilldesk {

namespace {

constexpr std::array<std::pair<std::string_view, NamedKey>, 8> kNamedKeys{{
    {"Enter", NamedKey::Enter},
    {"Esc", NamedKey::Esc},
    {"Tab", NamedKey::Tab},
    {"Backspace", NamedKey::Backspace},
    {"Up", NamedKey::Up},
    {"Down", NamedKey::Down},
    {"Left", NamedKey::Left},
    {"Right", NamedKey::Right},
}};

std::optional<KeyCode> parse_key_part(std::string_view part) {
  // The step through unsigned char keeps a byte above 0x7F from being sign-extended into a huge
  // char32_t where char is signed.
  if (part.size() == 1) return KeyCode{static_cast<char32_t>(static_cast<unsigned char>(part[0]))};
  if (part == "Space") return KeyCode{U' '};
  for (const auto& [name, key] : kNamedKeys) {
    if (part == name) return KeyCode{key};
  }
  return std::nullopt;
}

}  // namespace

std::string_view key_name(NamedKey key) {
  for (const auto& [name, k] : kNamedKeys) {
    if (k == key) return name;
  }
  return "?";
}

std::string debug_form(const KeySpec& spec) {
  if (spec.never_fires()) return "never";
  std::string out;
  if (spec.modifiers.ctrl) out += "Ctrl+";
  if (spec.modifiers.alt) out += "Alt+";
  if (spec.modifiers.shift) out += "Shift+";
  // The key holds a value here, because never_fires() returned above.
  if (const auto* c = std::get_if<char32_t>(&*spec.key)) {
    out += fmt::format("'{}'", static_cast<char>(*c));
  } else {
    out += key_name(std::get<NamedKey>(*spec.key));
  }
  return out;
}

namespace config {

KeySpec parse_key_spec(std::string_view text) {
  KeySpec spec;
  std::size_t start = 0;
  // "Ctrl+Shift+x" finds "+" at 4 and 10, so the modifiers are "Ctrl" and "Shift", start ends at
  // 11 and "x" remains as the key.
  for (std::size_t plus = text.find('+'); plus != std::string_view::npos;
       plus = text.find('+', start)) {
    const std::string_view modifier = text.substr(start, plus - start);
    if (modifier == "Shift") spec.modifiers.shift = true;
    if (modifier == "Ctrl") spec.modifiers.ctrl = true;
    if (modifier == "Alt") spec.modifiers.alt = true;
    start = plus + 1;
  }
  spec.key = parse_key_part(text.substr(start));
  // All inert bindings are alike; keeping their modifiers would only make two
  // specs that can never match compare unequal.
  if (!spec.key) spec.modifiers = {};
  return spec;
}

}  // namespace config
}  // namespace quilldesk

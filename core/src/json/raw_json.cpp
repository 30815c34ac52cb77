#include "json/raw_json.hpp"

#include <ostream>

#include <nlohmann/json.hpp>

namespace quilldesk {

RawJson::RawJson(const nlohmann::json& value) : text_(value.dump()) {}

nlohmann::json RawJson::value() const { return nlohmann::json::parse(text_); }

std::optional<std::string> RawJson::first_key() const {
  // The compact text of an object with keys opens with `{"` and the first key.
  if (!text_.starts_with("{\"")) return std::nullopt;
  const auto end = text_.find_first_of("\"\\", 2);
  if (end != std::string::npos && text_[end] == '"') return text_.substr(2, end - 2);
  return value().begin().key();  // an escape: the parser reads it
}

bool operator==(const RawJson& raw, const nlohmann::json& value) {
  return raw.text() == value.dump();
}

std::ostream& operator<<(std::ostream& out, const RawJson& raw) { return out << raw.text(); }

}  // namespace quilldesk

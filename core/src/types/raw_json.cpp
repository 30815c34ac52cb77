/*
 * Holds a JSON value as its compact dump, parsed anew on each value() call.
 */
#include "types/raw_json.hpp"

#include <ostream>

#include <nlohmann/json.hpp>

namespace quilldesk {

RawJson::RawJson(const nlohmann::json& value) : text_(value.dump()) {}

nlohmann::json RawJson::value() const { return nlohmann::json::parse(text_); }

// Compares dumped text, so 1 and 1.0 differ here, unlike under json's own ==.
bool operator==(const RawJson& raw, const nlohmann::json& value) {
  return raw.text() == value.dump();
}

std::ostream& operator<<(std::ostream& out, const RawJson& raw) { return out << raw.text(); }

}  // namespace quilldesk

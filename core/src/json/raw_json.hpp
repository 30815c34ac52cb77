// RawJson: a JSON value a record keeps for others without reading it (an
// order's instrument block, a position's take-profit and stop-loss). It is
// held as compact JSON text, the writer's form with object keys in ascending
// byte order, which costs a fraction of a value tree: a day's order list
// keeps thousands of these.
//
// Built from a value tree (implicitly, so a tree can be assigned to the
// field); value() gives the tree back. Two RawJson, or a RawJson and a tree,
// are equal when their compact texts are equal.
//
// A plain value; thread-safe as any value.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quilldesk {

class RawJson {
 public:
  RawJson() = default;  // null
  // The tree's compact text. Throws the JSON library's type_error for text
  // that is not valid UTF-8, as printing the tree would.
  RawJson(const nlohmann::json& value);  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] nlohmann::json value() const;
  // The first key of an object, which is the least in byte order; nullopt
  // for an empty object or any other value. Read off the text, without
  // building the tree, unless the key holds an escape.
  [[nodiscard]] std::optional<std::string> first_key() const;

  bool operator==(const RawJson&) const = default;

 private:
  std::string text_ = "null";
};

[[nodiscard]] bool operator==(const RawJson& raw, const nlohmann::json& value);
std::ostream& operator<<(std::ostream& out, const RawJson& raw);

}  // namespace quilldesk

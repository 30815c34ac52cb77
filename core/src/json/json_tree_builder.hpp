// JsonTreeBuilder: the one way the tree turns JSON text into a value tree.
// It is the parser's event (SAX) handler, because the library's own tree
// builder lets a repeated key silently overwrite the first.
//
// Two policies are parameters:
//   depth    the first array or object opened past `max_depth` levels fails
//            the parse with "nesting deeper than {max_depth} levels", at once,
//            so a hostile text costs no more than the bytes read up to there.
//            `outer_depth` counts levels already open around the value being
//            built, for a builder that builds one part of a larger text.
//   repeats  a key given twice in one object fails the parse
//            ("duplicate field `key`"), unless the policy lets it be noted in
//            a RepeatedKeys: the later value then replaces the earlier one, as
//            in any value tree, and the readers reject the repeat only where
//            they read that key (records_json.hpp).
//
// Errors are the texts above or the parser's own description of malformed
// text without its "[json.exception...]" tag. A builder is fed by one parse
// and is then spent. Not thread-safe; use one per parse.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "json/json_value.hpp"

namespace quilldesk {

// How deep arrays and objects may nest in text read from outside. Deep
// enough for every answer the servers send, shallow enough that printing a
// value (which recurses) stays cheap.
inline constexpr std::size_t kMaxJsonDepth = 256;

// "nesting deeper than {max_depth} levels"
[[nodiscard]] std::string nesting_too_deep(std::size_t max_depth);

// Keys that a lenient parse found twice in one object: each names the object
// by the address of its member map (which stays put while the tree's values
// are moved around) and the key. The values a repeat replaced are kept here,
// so that no map the list names is freed and its address reused while the
// list lives.
class RepeatedKeys {
 public:
  void note(const Json::object_t& object, std::string key, Json replaced);
  [[nodiscard]] bool contains(const Json::object_t& object, std::string_view key) const;
  [[nodiscard]] bool empty() const { return keys_.empty(); }

 private:
  // A set: a hostile body may repeat many keys, and every read field asks.
  std::set<std::pair<const Json::object_t*, std::string>> keys_;
  std::vector<Json> replaced_;
};

// Where a repeated key is noted instead of failing the parse.
struct RepeatPolicy {
  // Null: every repeat fails the parse.
  RepeatedKeys* notes = nullptr;
  // With notes and a non-empty `only_under`: repeats are noted only inside
  // the container the root object holds under that key, or the root array
  // holds at `only_at`; a repeat anywhere else fails. Empty: noted anywhere.
  std::string_view only_under;
  std::size_t only_at = 0;

  [[nodiscard]] static RepeatPolicy fail() { return {}; }
  [[nodiscard]] static RepeatPolicy note_in(RepeatedKeys& notes) { return {&notes, {}, 0}; }
};

// The value types the parser's event handlers name.
struct JsonEventTypes {
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;
};

class JsonTreeBuilder : public JsonEventTypes {
 public:
  // Builds into `root`, which must outlive the builder.
  JsonTreeBuilder(Json& root, RepeatPolicy repeats, std::size_t max_depth = kMaxJsonDepth,
                  std::size_t outer_depth = 0);

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  bool number_float(number_float_t value, const string_t& /*text*/) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t& value) { return put(std::move(value)); }

  bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
  bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& key);

  bool parse_error(std::size_t position, const std::string& token, const Json::exception& e);

  // The containers open now, the root's included.
  [[nodiscard]] std::size_t depth() const { return open_.size(); }
  [[nodiscard]] std::string& error() { return error_; }

 private:
  template <typename V>
  bool put(V&& value) {
    place(std::forward<V>(value));
    return true;
  }
  bool open(Json::value_t kind);
  bool close() {
    open_.pop_back();
    return true;
  }

  // Where the next value goes: the root, the end of the open array, or the
  // member the last key() made in the open object.
  template <typename V>
  Json* place(V&& value) {
    if (open_.empty()) {
      root_ = Json(std::forward<V>(value));
      return &root_;
    }
    if (auto* array = open_.back()->get_ptr<Json::array_t*>()) {
      array->emplace_back(std::forward<V>(value));
      return &array->back();
    }
    *member_ = Json(std::forward<V>(value));
    return member_;
  }

  Json& root_;
  RepeatPolicy repeats_;
  std::size_t max_depth_;
  std::size_t outer_depth_;
  std::vector<Json*> open_;  // the arrays and objects not yet closed
  Json* member_ = nullptr;
  bool root_key_is_noted_ = false;  // the root object's key read last is `only_under`
  bool in_noted_part_ = false;      // the open containers below the root may note repeats
  std::string error_;
};

// JSON text to a value tree by JsonTreeBuilder. No exception escapes.
[[nodiscard]] Result<Json> parse_json_tree(std::string_view text, RepeatPolicy repeats,
                                           std::size_t max_depth = kMaxJsonDepth);

}  // namespace quilldesk

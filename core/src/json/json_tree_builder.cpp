/*
 * Builds a value tree from parser events, using a stack of open containers and a pointer to the
 * member slot made by the last key. Opening a container places it and pushes it; closing pops it.
 * A handler that returns false leaves the reason in error_, which parse_json_tree returns as an
 * error.
 */
#include "json/json_tree_builder.hpp"

#include <fmt/format.h>

#include <optional>

#include "json/json_event_reader.hpp"
#include "json/json_fault.hpp"

namespace quilldesk {

std::string nesting_too_deep(std::size_t max_depth) {
  return fmt::format("nesting deeper than {} levels", max_depth);
}

void RepeatedKeys::note(const Json::object_t& object, std::string key, Json replaced) {
  // A key given three times is one entry here, while both replaced values are kept.
  keys_.emplace(&object, std::move(key));
  replaced_.push_back(std::move(replaced));
}

bool RepeatedKeys::contains(const Json::object_t& object, std::string_view key) const {
  if (keys_.empty()) return false;  // the usual case: no allocation
  return keys_.contains({&object, std::string(key)});
}

JsonTreeBuilder::JsonTreeBuilder(Json& root, RepeatPolicy repeats, std::size_t max_depth,
                                 std::size_t outer_depth)
    : root_(root),
      repeats_(repeats),
      max_depth_(max_depth),
      outer_depth_(outer_depth),
      in_noted_part_(repeats.only_under.empty()) {
  open_.reserve(16);
}

bool JsonTreeBuilder::key(string_t& key) {
  auto& object = *open_.back()->get_ptr<Json::object_t*>();
  auto [slot, inserted] = object.try_emplace(std::move(key));
  if (!inserted) {
    // in_noted_part_ stays true after the noted container closes, so the depth test is what makes
    // a repeated key of the root itself fail.
    const bool noted = repeats_.notes != nullptr && in_noted_part_ &&
                       (open_.size() > 1 || repeats_.only_under.empty());
    if (!noted) {
      error_ = fmt::format("duplicate field `{}`", slot->first);
      return false;
    }
    // The later value replaces the earlier one, as in any value tree.
    repeats_.notes->note(object, slot->first, std::move(slot->second));
    slot->second = Json();
  }
  if (open_.size() == 1 && !repeats_.only_under.empty()) {
    root_key_is_noted_ = slot->first == repeats_.only_under;
  }
  // Map nodes do not move, so this pointer holds until the value arrives.
  member_ = &slot->second;
  return true;
}

bool JsonTreeBuilder::open(Json::value_t kind) {
  // The new container is not yet counted: with a limit of 2 and no outer levels, the third nested
  // open sees size 2 and fails.
  if (outer_depth_ + open_.size() >= max_depth_) {
    error_ = nesting_too_deep(max_depth_);
    return false;
  }
  if (open_.size() == 1 && !repeats_.only_under.empty()) {
    // A container directly inside the root: is it the part that notes repeats?
    const auto* array = open_.front()->get_ptr<const Json::array_t*>();
    // This must run before place(): the array's size is then the index the new container will get.
    in_noted_part_ = array != nullptr ? array->size() == repeats_.only_at : root_key_is_noted_;
  }
  // Stacked pointers stay valid because an array grows only while it is on top, when no child of
  // it is open.
  open_.push_back(place(kind));
  return true;
}

bool JsonTreeBuilder::parse_error(std::size_t /*position*/, const std::string& /*token*/,
                                  const Json::exception& e) {
  error_ = without_exception_tag(e.what());
  return false;
}

Result<Json> parse_json_tree(std::string_view text, RepeatPolicy repeats, std::size_t max_depth) {
  try {
    Json root;
    std::optional<JsonTreeBuilder> builder;
    const auto fresh = [&]() -> JsonTreeBuilder& {
      root = Json();
      return builder.emplace(root, repeats, max_depth);
    };
    if (!parse_json_events(text, fresh)) return fail(Error::json(std::move(builder->error())));
    return root;
  } catch (const Json::exception& e) {
    return fail(Error::json(without_exception_tag(e.what())));
  }
}

}  // namespace quilldesk

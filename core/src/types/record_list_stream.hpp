// RecordListStream: a JSON array of records read from the parser's event
// stream one item at a time, so that the whole array is never held as a
// value tree. Each item is built as a tree of its own by JsonTreeBuilder and
// read at once by the record's field table (read_record), then dropped; the
// peak is one item's tree plus the records read so far. Each record is read
// where its sink wants it kept (RecordVector, or a sink of the caller's).
//
// The owner runs the parse. It feeds the events found inside the array
// (between the array's own start and end) while items_only() holds or an
// item is open; the array's own end is the owner's to handle (it comes when
// at_array_level()). The rules are those of record_list_from_json over a
// tree built with the same repeat policy: the first item that fails gives
// the fault, its path led by "[i]"; the parse goes on to the end of the text
// so that malformed text or a too deep nesting further on still fails the
// parse first, exactly as a whole-tree parse would.
//
// Not thread-safe; one per parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/json_fault.hpp"
#include "json/json_tree_builder.hpp"
#include "types/records_json.hpp"

namespace quilldesk {

// The parser's event handler for a parse that hands its events on: each
// event goes to Derived::route as a callable that replays it on a handler
// (a JsonTreeBuilder, a RecordListStream). Derived hides the events it must
// look at first; the parse's error is error_.
template <typename Derived>
class JsonEventRouter : public JsonEventTypes {
 public:
  bool null() {
    return self().route([](auto& to) { return to.null(); });
  }
  bool boolean(bool value) {
    return self().route([&](auto& to) { return to.boolean(value); });
  }
  bool number_integer(number_integer_t value) {
    return self().route([&](auto& to) { return to.number_integer(value); });
  }
  bool number_unsigned(number_unsigned_t value) {
    return self().route([&](auto& to) { return to.number_unsigned(value); });
  }
  bool number_float(number_float_t value, const string_t& text) {
    return self().route([&](auto& to) { return to.number_float(value, text); });
  }
  bool string(string_t& value) {
    return self().route([&](auto& to) { return to.string(value); });
  }
  bool binary(binary_t& value) {
    return self().route([&](auto& to) { return to.binary(value); });
  }
  bool key(string_t& key) {
    return self().route([&](auto& to) { return to.key(key); });
  }
  bool start_object(std::size_t size) {
    return self().route([&](auto& to) { return to.start_object(size); });
  }
  bool end_object() {
    return self().route([](auto& to) { return to.end_object(); });
  }
  bool start_array(std::size_t size) {
    return self().route([&](auto& to) { return to.start_array(size); });
  }
  bool end_array() {
    return self().route([](auto& to) { return to.end_array(); });
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const Json::exception& e) {
    error_ = without_exception_tag(e.what());
    return false;
  }

 protected:
  // Replays `event` on `to` (a RecordListStream is fed it); a refusal
  // becomes the parse's error.
  template <typename Handler, typename Event>
  bool replay(Handler& to, Event&& event) {
    bool accepted = false;
    if constexpr (requires { to.feed(event); }) {
      accepted = to.feed(event);
    } else {
      accepted = event(to);
    }
    if (accepted) return true;
    error_ = std::move(to.error());
    return false;
  }

  std::string error_;

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

// Where a RecordListStream puts its records, one at a time: slot() gives a
// default record for the next item to be read into, keep() takes that record
// once it has read without fault, take() hands over all of them. This one
// collects them in a vector; a sink may instead keep each record where it is
// to stay (a decoder reading orders straight into their shared blocks).
// RecordListDirectStream also lets a sink read a member itself, instead of
// the field's rule: a member that is read only to complete the record and
// then dropped, so that it never takes heap space between the records kept.
// The sink says which (skims(row)); of such a member that is an object it is
// given the top-level keys (take_skimmed_key(row, key)), and the member's
// value is never built; a plain value there is dropped.
template <typename T>
class RecordVector {
 public:
  T& slot() { return records_.emplace_back(); }
  void keep() {}
  [[nodiscard]] std::vector<T> take() && { return std::move(records_); }

 private:
  std::vector<T> records_;
};

template <JsonRecord T, typename Sink = RecordVector<T>>
class RecordListStream {
 public:
  using Records = decltype(std::declval<Sink>().take());

  // `note_repeats`: repeats inside an item are noted and refused where read
  // (a stream body), or fail the parse (text read on its own). `outer_depth`
  // counts the levels open around the items, the array's own included.
  RecordListStream(bool note_repeats, std::size_t max_depth, std::size_t outer_depth,
                   Sink sink = Sink())
      : note_repeats_(note_repeats),
        max_depth_(max_depth),
        outer_depth_(outer_depth),
        sink_(std::move(sink)) {}

  // True between items: an end_array now closes the array itself.
  [[nodiscard]] bool at_array_level() const { return !item_.has_value(); }

  // Feeds one event of an item to its builder (starting the item when none
  // is open); false stops the parse with error().
  template <typename Event>
  bool feed(Event&& event) {
    if (!item_) {
      item_root_ = Json();
      repeats_ = RepeatedKeys();
      item_.emplace(item_root_, note_repeats_ ? RepeatPolicy::note_in(repeats_) : RepeatPolicy{},
                    max_depth_, outer_depth_);
    }
    if (!event(*item_)) {
      error_ = std::move(item_->error());
      return false;
    }
    if (item_->depth() == 0) finish_item();
    return true;
  }

  [[nodiscard]] std::string& error() { return error_; }

  // The records, or the first item's fault; once, after a parse that
  // succeeded.
  [[nodiscard]] std::expected<Records, JsonFault> take() && {
    if (fault_) return std::unexpected(std::move(*fault_));
    return std::move(sink_).take();
  }

 private:
  void finish_item() {
    if (!fault_) {
      auto check = read_record<T>(std::move(item_root_), sink_.slot(), repeats_);
      if (check) {
        sink_.keep();
      } else {
        fault_ = std::move(check.error());
        prefix_path(*fault_, fmt::format("[{}]", index_));
        sink_ = Sink();  // nothing read is used once an item failed
      }
    }
    ++index_;
    item_.reset();
    item_root_ = Json();
  }

  bool note_repeats_;
  std::size_t max_depth_;
  std::size_t outer_depth_;
  Json item_root_;
  RepeatedKeys repeats_;
  std::optional<JsonTreeBuilder> item_;
  std::size_t index_ = 0;
  Sink sink_;
  std::optional<JsonFault> fault_;
  std::string error_;
};

// RecordListDirectStream: the items of a stream body's array read member by
// member from the parser's events straight into their records, with a value
// tree only for a member that is an array or an object and is read (an
// order's legs). Each field is read by its row of the record's table
// (RecordFields), as a whole-object read would read it. An array or object
// that nothing reads (under a key the record ignores, in an item already
// given up, or one the sink skims) is only skimmed: its depth is followed
// and bounded as its tree's would be, and nothing of it is kept.
//
// It only reads; it does not name faults. An item that does not read (not
// an object, a field of the wrong type, a read key given twice, a needed key
// missing) makes take() give nullopt: the caller then reads the text again
// the whole-tree way, which gives the fault its exact text and path. Repeats
// are noted as in a stream body (RecordListStream with `note_repeats`): a
// key the record ignores may come twice, and so may a key inside an ignored
// or raw member. Depth is bounded as there: a too deep nesting fails the
// parse with nesting_too_deep. The events are fed as to RecordListStream
// (the owner replays each on this handler).
//
// Not thread-safe; one per parse.
template <JsonRecord T, typename Sink = RecordVector<T>>
class RecordListDirectStream : public JsonEventTypes {
 public:
  using Records = decltype(std::declval<Sink>().take());

  RecordListDirectStream(std::size_t max_depth, std::size_t outer_depth, Sink sink = Sink())
      : max_depth_(max_depth), outer_depth_(outer_depth), sink_(std::move(sink)) {}

  [[nodiscard]] bool at_array_level() const { return !in_item_ && !nested_ && skim_depth_ == 0; }

  // Each event goes to the nested tree when one is being built, else to the
  // skimmed member when one is open, else to the item.
  bool null() { return nested_ ? nested_->null() : scalar(nullptr); }
  bool boolean(bool value) { return nested_ ? nested_->boolean(value) : scalar(value); }
  bool number_integer(number_integer_t value) {
    return nested_ ? nested_->number_integer(value) : scalar(value);
  }
  bool number_unsigned(number_unsigned_t value) {
    return nested_ ? nested_->number_unsigned(value) : scalar(value);
  }
  bool number_float(number_float_t value, const string_t& text) {
    if (nested_) return nested_->number_float(value, text);
    return scalar(value);
  }
  bool string(string_t& value) {
    if (nested_) return nested_->string(value);
    // A text field takes the string itself, without a value around it.
    if (skim_depth_ == 0 && in_item_ && row_ && !gave_up_ && !sink_skims(*row_) &&
        RecordFields<T>::take_text(*row_, value, *record_)) {
      return true;
    }
    return scalar(std::move(value));
  }
  bool binary(binary_t& value) {
    if (nested_) return nested_->binary(value);
    return scalar(std::move(value));
  }
  bool key(string_t& key) {
    if (nested_) return nested_->key(key);
    if (skim_depth_ > 0) {
      if (skim_depth_ == 1 && skim_for_sink_) {
        if constexpr (requires { sink_.take_skimmed_key(*row_, key); }) {
          sink_.take_skimmed_key(*row_, key);
        }
      }
      return true;
    }
    row_ = field_of(key);
    if (row_) {
      const std::uint64_t bit = std::uint64_t{1} << *row_;
      if (seen_ & bit) give_up();  // a read key twice
      seen_ |= bit;
    }
    return true;
  }
  bool start_object(std::size_t size) {
    if (nested_ || in_item_) return open_nested([&](auto& to) { return to.start_object(size); });
    if (outer_depth_ >= max_depth_) {
      error_ = nesting_too_deep(max_depth_);
      return false;
    }
    in_item_ = true;
    seen_ = 0;
    key_index_ = 0;
    row_.reset();
    if (!gave_up_) record_ = &sink_.slot();
    return true;
  }
  bool start_array(std::size_t size) {
    return open_nested([&](auto& to) { return to.start_array(size); });
  }
  bool end_object() {
    if (nested_) return close_nested([](auto& to) { return to.end_object(); });
    if (skim_depth_ > 0) return close_skimmed();
    in_item_ = false;
    if ((RecordFields<T>::needed_fields() & ~seen_) != 0) give_up();
    if (!gave_up_) sink_.keep();
    return true;
  }
  bool end_array() {
    if (nested_) return close_nested([](auto& to) { return to.end_array(); });
    if (skim_depth_ > 0) return close_skimmed();
    return true;  // the array's own end: the owner's to handle
  }

  [[nodiscard]] std::string& error() { return error_; }

  // The records, or nullopt when an item did not read; once, after a parse
  // that succeeded.
  [[nodiscard]] std::optional<Records> take() && {
    if (gave_up_) return std::nullopt;
    return std::move(sink_).take();
  }

 private:
  // A value of its own at item level: a member's, or an item that is not an object.
  template <typename V>
  bool scalar(V&& value) {
    if (skim_depth_ > 0) return true;
    if (!in_item_) {
      give_up();  // an item that is not an object
    } else if (row_ && !gave_up_) {
      read_member(Json(std::forward<V>(value)), RepeatedKeys());
    }
    return true;
  }

  // The items of a list mostly give the same keys in the same order: the
  // key the item before had at this place is tried first.
  std::optional<std::size_t> field_of(const std::string& key) {
    const std::size_t at = key_index_++;
    if (at < keys_before_.size() && keys_before_[at].first == key) return keys_before_[at].second;
    const auto row = RecordFields<T>::row_of(key);
    if (at < keys_before_.size()) {
      keys_before_[at] = {key, row};
    } else {
      keys_before_.emplace_back(key, row);
    }
    return row;
  }

  void give_up() {
    gave_up_ = true;
    record_ = nullptr;
    sink_ = Sink();  // nothing read is used once an item failed
  }

  // An array or object: built as a tree of its own (an item that is not an
  // object is built too, for its depth, and then dropped).
  template <typename Event>
  bool open_nested(Event&& event) {
    if (!nested_) {
      if (skim_depth_ > 0 || (in_item_ && (!row_ || gave_up_ || sink_skims(*row_)))) {
        return open_skimmed();
      }
      nested_root_ = Json();
      nested_repeats_ = RepeatedKeys();
      nested_.emplace(nested_root_, RepeatPolicy::note_in(nested_repeats_), max_depth_,
                      outer_depth_ + (in_item_ ? 1 : 0));
    }
    if (!event(*nested_)) {
      error_ = std::move(nested_->error());
      return false;
    }
    return true;
  }

  template <typename Event>
  bool close_nested(Event&& event) {
    if (!event(*nested_)) {
      error_ = std::move(nested_->error());
      return false;
    }
    if (nested_->depth() > 0) return true;
    nested_.reset();
    if (in_item_) {
      read_member(std::move(nested_root_), nested_repeats_);
    } else {
      give_up();  // an item that is not an object
    }
    nested_root_ = Json();
    nested_repeats_ = RepeatedKeys();
    return true;
  }

  bool sink_skims(std::size_t row) const {
    if constexpr (requires { sink_.skims(row); }) {
      return sink_.skims(row);
    } else {
      return false;
    }
  }

  // An array or object inside a skimmed member, or the member itself. The
  // bound is the one its tree builder would apply (the item's level and the
  // levels around it), and so is its refusal; a repeated key inside it would
  // only have been noted there.
  bool open_skimmed() {
    if (outer_depth_ + 1 + skim_depth_ >= max_depth_) {
      error_ = nesting_too_deep(max_depth_);
      return false;
    }
    if (skim_depth_ == 0) skim_for_sink_ = row_ && !gave_up_ && sink_skims(*row_);
    ++skim_depth_;
    return true;
  }
  bool close_skimmed() {
    --skim_depth_;
    return true;
  }

  void read_member(Json&& value, const RepeatedKeys& repeats) {
    if (!row_ || gave_up_ || sink_skims(*row_)) return;
    if (!RecordFields<T>::read_field(*row_, std::move(value), *record_, repeats)) give_up();
  }

  std::size_t max_depth_;
  std::size_t outer_depth_;
  Sink sink_;
  T* record_ = nullptr;
  bool in_item_ = false;
  bool gave_up_ = false;
  std::uint64_t seen_ = 0;          // the fields whose keys the open item gave
  std::optional<std::size_t> row_;  // the field of the key read last
  std::size_t key_index_ = 0;       // keys the open item gave so far
  std::vector<std::pair<std::string, std::optional<std::size_t>>> keys_before_;
  Json nested_root_;
  RepeatedKeys nested_repeats_;
  std::optional<JsonTreeBuilder> nested_;
  std::size_t skim_depth_ = 0;  // the containers open in the member being skimmed
  bool skim_for_sink_ = false;  // the sink takes the skimmed member's top-level keys
  std::string error_;
};

}  // namespace quilldesk

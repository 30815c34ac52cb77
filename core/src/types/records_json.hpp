// Reading and writing the trading records (records.hpp) as JSON.
//
// Reading. Every key is optional and unknown keys are ignored; null is the
// same as a missing key. Each field has a rule:
//   text                  a JSON string, anything else is an error
//   string_or_number      json_rules.hpp (ids: orderId, orderChainId, ...)
//   nan_as_none           json_rules.hpp (Order and OrderLeg prices and quantities)
//   integer               a JSON integer within signed 64 bits
//   int32                 a JSON integer within signed 32 bits (Instrument);
//                         an integer outside it is "invalid value"
//   number                any JSON number (Position, Instrument, AccountMetrics,
//                         SymbolSuggest); a string there is an error
//   boolean               true or false
//   raw                   any JSON value, kept unchanged (instruments,
//                         takeProfit, stopLoss)
//   map of text           an object whose values are all JSON strings
//                         (Instrument.additionalFields)
//   record / list         a nested object / array of objects (positionKey, legs)
// `timeInForce` is read as it is; filling `tif` from it is the connector's job.
//
// Length. Every text is cut where it is read (bound_text,
// base/text_format.hpp), so no server text makes a record, or a screen that
// draws it, cost more than a line: the statuses, reasons, descriptions and
// trading hours at kProseTextBytes (1 KiB), every other text (symbols, ids,
// string_or_number values, codes, types, sides, times, accounts, the keys of
// a map of text) at kIdTextBytes (64 bytes). A cut text ends in kCutMark
// ("…") and never in part of a UTF-8 sequence.
//
// Every failure is Error::json with one of these texts:
//   "duplicate field `status`"                 a key twice in one object
//   "invalid type: string \"5\", expected a number in field `quantity`"
//   "invalid value: integer `3000000000`, expected a 32-bit integer in field `precision`"
//   the JSON parser's own description of malformed text
// The field path names nested places: "legs[1].price", "[3].status" (list item).
// Duplicate keys are rejected in every object of the text, raw blocks included,
// because the value tree could not keep both. A tree built by a parse that only
// notes repeated keys (the stream's envelope parser) comes with its
// RepeatedKeys: such a repeat fails the read only where a field is read under
// that key (a record's own field, a key of a map of text), not inside a raw
// block or under a key the record ignores.
//
// Depth: parse_json fails with "nesting deeper than 256 levels" (the text of
// nesting_too_deep) on the first array or object opened past kMaxJsonDepth,
// without reading further. Every reader of text from outside uses this bound,
// so a hostile answer costs no more than its own bytes and fails at once.
//
// Writing. to_json gives an ordered object with every field of the record, in
// record order: absent -> null, string_or_number -> string, nan_as_none and the
// other numbers -> a number when finite else null, raw values unchanged.
//
// The text readers parse and then move strings and raw blocks out of their
// own tree; parse_record_list reads an array one item at a time
// (record_list_stream.hpp), so the whole array is never held as a tree.
// record_from_json(const Json&) copies; record_from_json(Json&&) moves out
// of the caller's value (which is left valid but unspecified).
//
// Pure functions over their arguments; thread-safe. No exception escapes.
#pragma once

#include <concepts>
#include <expected>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "json/json_fault.hpp"
#include "json/json_tree_builder.hpp"
#include "types/records.hpp"

namespace quilldesk {

using OrderedJson = nlohmann::ordered_json;

// JSON text to a value tree; a key that occurs twice in one object is an
// error, and so is nesting deeper than `max_depth`.
[[nodiscard]] Result<Json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

template <typename T>
concept JsonRecord = std::same_as<T, Order> || std::same_as<T, OrderLeg> ||
    std::same_as<T, Position> || std::same_as<T, PositionKey> || std::same_as<T, Instrument> ||
    std::same_as<T, AccountMetrics> || std::same_as<T, SymbolSuggest>;

// One record from an object.
template <JsonRecord T>
[[nodiscard]] Result<T> parse_record(std::string_view text);
template <JsonRecord T>
[[nodiscard]] Result<T> record_from_json(const Json& value, const RepeatedKeys& repeats = {});
template <JsonRecord T>
[[nodiscard]] Result<T> record_from_json(Json&& value, const RepeatedKeys& repeats = {});

// record_from_json for a reader that reads a list one item at a time: the
// fault is kept apart from its text, so the caller can name the item. The
// second form reads into a record the caller made (a default one), so that it
// can be read where it is to stay; after a fault `out` is partly read.
template <JsonRecord T>
[[nodiscard]] std::expected<T, JsonFault> read_record(Json&& value, const RepeatedKeys& repeats);
template <JsonRecord T>
[[nodiscard]] JsonCheck read_record(Json&& value, T& out, const RepeatedKeys& repeats);

// A record's fields one at a time, for a reader that meets an object's
// members in the parser's events instead of as a tree: row_of gives the
// field read under a key (nullopt for a key the record ignores), read_field
// reads one member's value by that field's rule, with what a whole-object
// read does for null (nothing, or "missing field" where a value is needed).
// Left to the caller: a key given twice, and the keys needed but missing
// (needed_fields, one bit per field). Fields number fewer than 64. Provided
// for Order, the one record read this way (an ORDERS body).
//
// take_text reads a member that is a JSON string, given as the string
// itself, exactly as read_field would read it, and takes the string: for a
// field whose rule keeps a string as it is (text fields). For any other
// field it does nothing and gives false: read_field it then.
template <JsonRecord T>
struct RecordFields {
  [[nodiscard]] static std::optional<std::size_t> row_of(std::string_view key);
  [[nodiscard]] static std::uint64_t needed_fields();
  [[nodiscard]] static JsonCheck read_field(std::size_t row, Json&& value, T& out,
                                            const RepeatedKeys& repeats);
  [[nodiscard]] static bool take_text(std::size_t row, std::string& text, T& out);
};

// A list of records from an array of objects (a null item is an error).
template <JsonRecord T>
[[nodiscard]] Result<std::vector<T>> parse_record_list(std::string_view text);
template <JsonRecord T>
[[nodiscard]] Result<std::vector<T>> record_list_from_json(const Json& value,
                                                           const RepeatedKeys& repeats = {});
template <JsonRecord T>
[[nodiscard]] Result<std::vector<T>> record_list_from_json(Json&& value,
                                                           const RepeatedKeys& repeats = {});

[[nodiscard]] inline Result<Order> parse_order(std::string_view text) {
  return parse_record<Order>(text);
}
[[nodiscard]] inline Result<std::vector<Order>> parse_orders(std::string_view text) {
  return parse_record_list<Order>(text);
}
[[nodiscard]] inline Result<OrderLeg> parse_order_leg(std::string_view text) {
  return parse_record<OrderLeg>(text);
}
[[nodiscard]] inline Result<Position> parse_position(std::string_view text) {
  return parse_record<Position>(text);
}
[[nodiscard]] inline Result<std::vector<Position>> parse_positions(std::string_view text) {
  return parse_record_list<Position>(text);
}
[[nodiscard]] inline Result<PositionKey> parse_position_key(std::string_view text) {
  return parse_record<PositionKey>(text);
}
[[nodiscard]] inline Result<Instrument> parse_instrument(std::string_view text) {
  return parse_record<Instrument>(text);
}
[[nodiscard]] inline Result<std::vector<Instrument>> parse_instruments(std::string_view text) {
  return parse_record_list<Instrument>(text);
}
[[nodiscard]] inline Result<AccountMetrics> parse_account_metrics(std::string_view text) {
  return parse_record<AccountMetrics>(text);
}
[[nodiscard]] inline Result<SymbolSuggest> parse_symbol_suggest(std::string_view text) {
  return parse_record<SymbolSuggest>(text);
}
[[nodiscard]] inline Result<std::vector<SymbolSuggest>> parse_symbol_suggests(
    std::string_view text) {
  return parse_record_list<SymbolSuggest>(text);
}

// Every field, in record order (Order: 28 keys, OrderLeg: 8).
[[nodiscard]] OrderedJson to_json(const Order& order);
[[nodiscard]] OrderedJson to_json(const OrderLeg& leg);
[[nodiscard]] OrderedJson to_json(const Position& position);
[[nodiscard]] OrderedJson to_json(const PositionKey& key);
[[nodiscard]] OrderedJson to_json(const Instrument& instrument);
[[nodiscard]] OrderedJson to_json(const AccountMetrics& metrics);
[[nodiscard]] OrderedJson to_json(const SymbolSuggest& suggest);

}  // namespace quilldesk

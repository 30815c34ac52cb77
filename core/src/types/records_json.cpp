/*
 * Turns JSON text and trees into records and records back into JSON, driven by one table of rows
 * per record type. A single record is parsed to a tree, then read_object fills the record from its
 * table; a list whose root is an array goes through ListParse item by item. Json exceptions are
 * caught at the reading entry points and come back as Error or JsonFault values, while writing
 * goes straight through write_object. RecordFields gives access to single fields of an Order by
 * row number. The templates are defined here, so the explicit instantiations at the end decide
 * which record types other source files can link against.
 */
#include "types/records_json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "json/json_event_reader.hpp"
#include "json/json_fault.hpp"
#include "json/json_field_table.hpp"
#include "types/record_list_stream.hpp"

namespace quilldesk {

namespace json_fields {

constexpr std::string_view kMapOfStrings = "a map of strings";
using TextMap = MapOf<Text, kMapOfStrings>;
using Int64 = Integer<std::int64_t>;
using Int32 = Integer<std::int32_t>;
// The same rule reads Order::legs inside an order and the whole list in record_list_from_json, so
// a change here affects both.
template <typename T>
using ListRule = ListOf<RecordOf<T>>;

// ---------------------------------------------------------------------------
// Field tables: one row per field, in record order. Texts that name a thing
// (symbols, ids, codes, types, times) are IdText; statuses, reasons and
// descriptions are Text.

template <>
struct Fields<OrderLeg> {
  // The array type is deduced, so all rows must have one type; a row's member and reading rule
  // therefore go in as template arguments. The key is a separate string, so renaming a member does
  // not change the JSON.
  static constexpr std::array kAll{
      field<&OrderLeg::instrument, IdText>("instrument"),
      field<&OrderLeg::positionEffect, IdText>("positionEffect"),
      field<&OrderLeg::price, NanNone>("price"),
      field<&OrderLeg::legRatio, NanNone>("legRatio"),
      field<&OrderLeg::quantity, NanNone>("quantity"),
      field<&OrderLeg::filledQuantity, NanNone>("filledQuantity"),
      field<&OrderLeg::remainingQuantity, NanNone>("remainingQuantity"),
      field<&OrderLeg::averagePrice, NanNone>("averagePrice"),
  };
};

template <>
struct Fields<Order> {
  // The keys tif and timeInForce fill two separate members, and nothing in this table merges them.
  // The legs row nests the OrderLeg table, so a change to that table also changes how orders are
  // read and written.
  static constexpr std::array kAll{
      field<&Order::account, IdText>("account"),
      field<&Order::orderId, StrNum>("orderId"),
      field<&Order::orderCode, IdText>("orderCode"),
      field<&Order::version, Int64>("version"),
      field<&Order::clientOrderId, IdText>("clientOrderId"),
      field<&Order::actionCode, IdText>("actionCode"),
      field<&Order::legCount, Int64>("legCount"),
      field<&Order::type, IdText>("type"),
      field<&Order::instrument, IdText>("instrument"),
      field<&Order::status, Text>("status"),
      field<&Order::finalStatus, Bool>("finalStatus"),
      field<&Order::side, IdText>("side"),
      field<&Order::tif, IdText>("tif"),
      field<&Order::legs, ListRule<OrderLeg>>("legs"),
      field<&Order::issueTime, IdText>("issueTime"),
      field<&Order::transactionTime, IdText>("transactionTime"),
      field<&Order::orderChainId, StrNum>("orderChainId"),
      field<&Order::quantity, NanNone>("quantity"),
      field<&Order::limitPrice, NanNone>("limitPrice"),
      field<&Order::averagePrice, NanNone>("averagePrice"),
      field<&Order::filledQuantity, NanNone>("filledQuantity"),
      field<&Order::remainingQuantity, NanNone>("remainingQuantity"),
      field<&Order::rejectReason, Text>("rejectReason"),
      field<&Order::timeInForce, IdText>("timeInForce"),
      field<&Order::instruments, Raw>("instruments"),
      field<&Order::createdTime, Int64>("createdTime"),
      field<&Order::modifiedTime, Int64>("modifiedTime"),
      field<&Order::lastFillTime, Int64>("lastFillTime"),
      field<&Order::realizedPnl, NanNone>("realizedPnl"),
  };
};

template <>
struct Fields<PositionKey> {
  // Both parts use StrNum because the server may send them as a string or as a number; IdText is
  // the rule for texts without that choice.
  static constexpr std::array kAll{
      field<&PositionKey::instrumentId, StrNum>("instrumentId"),
      field<&PositionKey::positionCode, StrNum>("positionCode"),
  };
};

template <>
struct Fields<Position> {
  // Quantities and prices here use Number, while Order and OrderLeg use NanNone. Keep that
  // difference in mind when copying rows between tables. The positionKey object is read through
  // its own table.
  static constexpr std::array kAll{
      field<&Position::uid, IdText>("uid"),
      field<&Position::accountId, IdText>("accountId"),
      field<&Position::positionKey, RecordOf<PositionKey>>("positionKey"),
      field<&Position::quantity, Number>("quantity"),
      field<&Position::cost, Number>("cost"),
      field<&Position::costBasis, Number>("costBasis"),
      field<&Position::openCost, Number>("openCost"),
      field<&Position::marginRate, Number>("marginRate"),
      field<&Position::time, Int64>("time"),
      field<&Position::modifiedTime, Int64>("modifiedTime"),
      field<&Position::userLogin, IdText>("userLogin"),
      field<&Position::takeProfit, Raw>("takeProfit"),
      field<&Position::stopLoss, Raw>("stopLoss"),
      field<&Position::symbol, IdText>("symbol"),
  };
};

template <>
struct Fields<Instrument> {
  // The Int32 rows match the 32-bit members of the record; Int64 belongs to the 64-bit ones.
  // Entries of additionalFields land in a std::map, so they are kept in key order and not in the
  // order they arrived.
  static constexpr std::array kAll{
      field<&Instrument::id, StrNum>("id"),
      field<&Instrument::symbol, IdText>("symbol"),
      field<&Instrument::description, Text>("description"),
      field<&Instrument::type, IdText>("type"),
      field<&Instrument::subtype, IdText>("subtype"),
      field<&Instrument::currency, IdText>("currency"),
      field<&Instrument::currencyPrecision, Int32>("currencyPrecision"),
      field<&Instrument::precision, Int32>("precision"),
      field<&Instrument::pipsSize, Number>("pipsSize"),
      field<&Instrument::quantityIncrement, Number>("quantityIncrement"),
      field<&Instrument::quantityPrecision, Int32>("quantityPrecision"),
      field<&Instrument::priceIncrement, Number>("priceIncrement"),
      field<&Instrument::lotSize, Number>("lotSize"),
      field<&Instrument::multiplier, Number>("multiplier"),
      field<&Instrument::open, Bool>("open"),
      field<&Instrument::tradingHours, Text>("tradingHours"),
      field<&Instrument::additionalFields, TextMap>("additionalFields"),
  };
};

template <>
struct Fields<AccountMetrics> {
  static constexpr std::array kAll{
      field<&AccountMetrics::availableFunds, Number>("availableFunds"),
      field<&AccountMetrics::openPl, Number>("openPl"),
      field<&AccountMetrics::equity, Number>("equity"),
      field<&AccountMetrics::initialMargin, Number>("initialMargin"),
      field<&AccountMetrics::maintenanceMargin, Number>("maintenanceMargin"),
      field<&AccountMetrics::netLiquidation, Number>("netLiquidation"),
      field<&AccountMetrics::cashWithoutLoan, Number>("cashWithoutLoan"),
      field<&AccountMetrics::stockBuyingPower, Number>("stockBuyingPower"),
      field<&AccountMetrics::settledFunds, Number>("settledFunds"),
      field<&AccountMetrics::dayClosedPl, Number>("dayClosedPl"),
      field<&AccountMetrics::dayNetPl, Number>("dayNetPl"),
      field<&AccountMetrics::dayOpenPl, Number>("dayOpenPl"),
  };
};

template <>
struct Fields<SymbolSuggest> {
  // The id row is IdText here, unlike Instrument::id, which also has to accept a number.
  static constexpr std::array kAll{
      field<&SymbolSuggest::id, IdText>("id"),
      field<&SymbolSuggest::name, IdText>("name"),
      field<&SymbolSuggest::description, Text>("description"),
      field<&SymbolSuggest::type, IdText>("type"),
      field<&SymbolSuggest::exchange, IdText>("exchange"),
      field<&SymbolSuggest::tickSize, Number>("tickSize"),
  };
};

// The size counts table rows, not struct members: a member added to a record without a row still
// compiles but is neither read nor written. When adding a field, add its row and raise the number
// here. distinct_keys stops a copied row from keeping its old key.
static_assert(Fields<Order>::kAll.size() == 29 && distinct_keys<Order>());
static_assert(Fields<OrderLeg>::kAll.size() == 8 && distinct_keys<OrderLeg>());
static_assert(Fields<Position>::kAll.size() == 14 && distinct_keys<Position>());
static_assert(Fields<PositionKey>::kAll.size() == 2 && distinct_keys<PositionKey>());
static_assert(Fields<Instrument>::kAll.size() == 17 && distinct_keys<Instrument>());
static_assert(Fields<AccountMetrics>::kAll.size() == 12 && distinct_keys<AccountMetrics>());
static_assert(Fields<SymbolSuggest>::kAll.size() == 6 && distinct_keys<SymbolSuggest>());

}  // namespace json_fields

namespace {

using json_fields::Fields;
using json_fields::read_object;
using json_fields::write_object;

// The library throws only for values we did not parse ourselves (a caller's
// tree), e.g. invalid UTF-8 met while printing; report it like any bad input.
template <typename Fn>
auto guarded(Fn&& fn) -> decltype(fn()) {
  // The return type is that of fn, so fn must return a Result that fail() can convert to.
  // Exceptions other than Json::exception, such as std::bad_alloc, pass through to the caller.
  try {
    return fn();
  } catch (const Json::exception& e) {
    return fail(Error::json(without_exception_tag(e.what())));
  }
}

// A list parse: a root array is read item by item through RecordListStream,
// never held whole; any other root is built as a tree and read by the tree
// reader, which names what it found instead of an array.
template <JsonRecord T>
class ListParse : public JsonEventRouter<ListParse<T>> {
 public:
  using Router = JsonEventRouter<ListParse<T>>;

  // Takes the root bracket itself, so the stream is handed only what lies inside the array. Later
  // arrays, such as an order's legs, find another state and go through the router. For
  // [{"legs":[]}] the first bracket switches to streaming and the second is passed on.
  bool start_array(std::size_t size) {
    if (state_ == State::before_root) {
      state_ = State::streaming;
      return true;
    }
    return Router::start_array(size);
  }
  // Mirrors start_array: a closing bracket met at array level belongs to the root and is
  // swallowed, since the stream never saw its opening. In [{"legs":[]}] the bracket that closes
  // legs is routed, and the last one ends here.
  bool end_array() {
    if (state_ == State::streaming && stream_.at_array_level()) return true;
    return Router::end_array();
  }

  // Being called before streaming has begun means the root is not an array. Setting the state to
  // tree at once keeps an array nested in that root, as in {"a":[1]}, from being mistaken for the
  // root by start_array.
  template <typename Event>
  bool route(Event&& event) {
    if (state_ == State::streaming) return this->replay(stream_, event);
    state_ = State::tree;
    return this->replay(tree_, event);
  }

  // The handler is built in place by emplace because tree_ is tied to its sibling root_, so the
  // object must not be copied or moved. A further call of the factory would start again with a
  // fresh handler. A failed parse is reported before any records are looked at.
  static Result<std::vector<T>> run(std::string_view text) {
    std::optional<ListParse> parse;
    if (!parse_json_events(text, [&]() -> ListParse& { return parse.emplace(); })) {
      return fail(Error::json(std::move(parse->error_)));
    }
    return std::move(*parse).records();
  }

 private:
  // Spends the parser: root_ or stream_ is moved from, so it can be called once. The empty
  // RepeatedKeys goes with a tree built under RepeatPolicy::fail(). A fault found by the stream
  // becomes an Error here, and no partial list is returned.
  Result<std::vector<T>> records() && {
    if (state_ == State::tree) return record_list_from_json<T>(std::move(root_), RepeatedKeys{});
    auto records = std::move(stream_).take();
    if (!records) return fail(to_error(records.error()));
    return std::move(*records);
  }

  // The first event leaves before_root for one of the other two states, and the choice then holds
  // for the rest of the text.
  enum class State { before_root, streaming, tree };

  State state_ = State::before_root;
  RecordListStream<T> stream_{false, kMaxJsonDepth, 1};
  // Must stay declared before tree_, which is initialized with it; members are constructed in
  // declaration order.
  Json root_;
  JsonTreeBuilder tree_{root_, RepeatPolicy::fail(), kMaxJsonDepth};
};

}  // namespace

// Builds with RepeatPolicy::fail(), which is why parse_record can pass an empty RepeatedKeys along
// with the tree.
Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  return parse_json_tree(text, RepeatPolicy::fail(), max_depth);
}

// Leaves the caller's tree unchanged. The record is built in a local, so a fault returns an Error
// and no half-filled record.
template <JsonRecord T>
Result<T> record_from_json(const Json& value, const RepeatedKeys& repeats) {
  return guarded([&]() -> Result<T> {
    T out;
    if (auto check = read_object(value, out, repeats); !check) return fail(to_error(check.error()));
    return out;
  });
}

// Here value is a non-const lvalue inside the lambda, so read_object may take contents out of the
// tree instead of copying them. Treat the tree as spent after the call, also when it fails.
template <JsonRecord T>
Result<T> record_from_json(Json&& value, const RepeatedKeys& repeats) {
  return guarded([&]() -> Result<T> {
    T out;
    if (auto check = read_object(value, out, repeats); !check) return fail(to_error(check.error()));
    return out;
  });
}

// Returns the JsonFault itself instead of an Error, so a caller reading a nested value can still
// extend its path. An exception carries no position, hence the empty path. This function does not
// reset out beforehand, and out should not be used after a fault.
template <JsonRecord T>
JsonCheck read_record(Json&& value, T& out, const RepeatedKeys& repeats) {
  try {
    return read_object(value, out, repeats);
  } catch (const Json::exception& e) {
    return std::unexpected(JsonFault{without_exception_tag(e.what()), {}});
  }
}

// Calls the three-argument overload above, which already catches Json exceptions, so no guard is
// needed here.
template <JsonRecord T>
std::expected<T, JsonFault> read_record(Json&& value, const RepeatedKeys& repeats) {
  T out;
  if (auto check = read_record(std::move(value), out, repeats); !check) {
    return std::unexpected(std::move(check.error()));
  }
  return out;
}

// RecordFields numbers the fields in key order, so that a key is found by
// binary search.
template <JsonRecord T>
constexpr auto kFieldsByKey = json_fields::sorted_by_key<T>();

// The result indexes the key-sorted table, not record order: for Order, account is row 0 and
// actionCode is row 1. lower_bound finds the first key not less than the one sought, so the
// equality test is needed: "accounts" lands on actionCode and gives nullopt, and a key past the
// last row gives end().
template <JsonRecord T>
std::optional<std::size_t> RecordFields<T>::row_of(std::string_view key) {
  const auto& rows = kFieldsByKey<T>;
  const auto it = std::lower_bound(rows.begin(), rows.end(), key,
                                   [](const auto& row, std::string_view k) { return row.key < k; });
  if (it == rows.end() || it->key != key) return std::nullopt;
  return static_cast<std::size_t>(it - rows.begin());
}

// Bit i stands for row i in key order, the numbering row_of returns; if rows 0 and 2 were needed,
// the mask would be 1 + 4 = 5. The size check keeps each shift within 64 bits, and the 64-bit one
// matters because shifting a plain int that far is undefined.
template <JsonRecord T>
std::uint64_t RecordFields<T>::needed_fields() {
  static_assert(kFieldsByKey<T>.size() < 64);
  std::uint64_t needed = 0;
  for (std::size_t i = 0; i < kFieldsByKey<T>.size(); ++i) {
    if (kFieldsByKey<T>[i].need != json_fields::Need::optional) needed |= std::uint64_t{1} << i;
  }
  return needed;
}

// A shortcut for string values that avoids building a Json. On false the text is untouched and the
// caller has to use read_field instead. On true the text may have been moved from. The row is not
// range-checked, so it must come from row_of.
template <JsonRecord T>
bool RecordFields<T>::take_text(std::size_t row, std::string& text, T& out) {
  const auto& field = kFieldsByKey<T>[row];
  if (field.take_text == nullptr) return false;
  field.take_text(out, text);
  return true;
}

// Reads one value into out and leaves the other fields alone. A null is refused only where the
// need is Need::value; otherwise it succeeds and out keeps what it held. This test is narrower
// than the one in needed_fields, so the two are not interchangeable. The key is put in front of a
// fault's path, so a fault inside a leg also names legs.
template <JsonRecord T>
JsonCheck RecordFields<T>::read_field(std::size_t row, Json&& value, T& out,
                                      const RepeatedKeys& repeats) {
  const auto& field = kFieldsByKey<T>[row];
  try {
    if (value.is_null()) {
      if (field.need == json_fields::Need::value) return missing_field(field.key);
      return {};
    }
    JsonCheck check = field.read_consume(out, value, repeats);
    if (!check) prefix_path(check.error(), field.key);
    return check;
  } catch (const Json::exception& e) {
    return std::unexpected(JsonFault{without_exception_tag(e.what()), {}});
  }
}

// One bad item fails the whole list; the records read before it are dropped with the local vector.
template <JsonRecord T>
Result<std::vector<T>> record_list_from_json(const Json& value, const RepeatedKeys& repeats) {
  return guarded([&]() -> Result<std::vector<T>> {
    std::vector<T> out;
    if (auto check = json_fields::ListRule<T>::read_item(value, out, repeats); !check) {
      return fail(to_error(check.error()));
    }
    return out;
  });
}

// The consuming twin, used by ListParse for a root that is not an array; the items' contents may
// be moved out of value.
template <JsonRecord T>
Result<std::vector<T>> record_list_from_json(Json&& value, const RepeatedKeys& repeats) {
  return guarded([&]() -> Result<std::vector<T>> {
    std::vector<T> out;
    if (auto check = json_fields::ListRule<T>::read_item(value, out, repeats); !check) {
      return fail(to_error(check.error()));
    }
    return out;
  });
}

// The tree is a temporary of this call, so it is handed over to the consuming overload. A syntax
// error is passed on as parse_json reported it.
template <JsonRecord T>
Result<T> parse_record(std::string_view text) {
  auto tree = parse_json(text);
  if (!tree) return fail(std::move(tree.error()));
  return record_from_json<T>(std::move(*tree), RepeatedKeys{});
}

// Goes through ListParse, so an array root is not built as one tree first. The guard also covers
// exceptions thrown while items are read or the fallback tree is converted.
template <JsonRecord T>
Result<std::vector<T>> parse_record_list(std::string_view text) {
  return guarded([&] { return ListParse<T>::run(text); });
}

// OrderedJson keeps insertion order, so the tables' row order matters for the written text.
// Account and PriceQuote have no table and so no overload here.
OrderedJson to_json(const Order& order) { return write_object(order); }
OrderedJson to_json(const OrderLeg& leg) { return write_object(leg); }
OrderedJson to_json(const Position& position) { return write_object(position); }
OrderedJson to_json(const PositionKey& key) { return write_object(key); }
OrderedJson to_json(const Instrument& instrument) { return write_object(instrument); }
OrderedJson to_json(const AccountMetrics& metrics) { return write_object(metrics); }
OrderedJson to_json(const SymbolSuggest& suggest) { return write_object(suggest); }

// Lists the reader templates to instantiate for one record type. A new type needs a Fields table,
// its static_assert, a to_json overload if it is written, and a line below; without that line,
// other source files fail to link. A new reader template must be added to this list too.
#define QD_RECORD_JSON_READERS(T)                                                             \
  template Result<T> parse_record<T>(std::string_view);                                       \
  template Result<T> record_from_json<T>(const Json&, const RepeatedKeys&);                   \
  template Result<T> record_from_json<T>(Json&&, const RepeatedKeys&);                        \
  template std::expected<T, JsonFault> read_record<T>(Json&&, const RepeatedKeys&);           \
  template JsonCheck read_record<T>(Json&&, T&, const RepeatedKeys&);                         \
  template Result<std::vector<T>> parse_record_list<T>(std::string_view);                     \
  template Result<std::vector<T>> record_list_from_json<T>(const Json&, const RepeatedKeys&); \
  template Result<std::vector<T>> record_list_from_json<T>(Json&&, const RepeatedKeys&);

// Has to follow the member definitions above, because an explicit instantiation covers just the
// members defined by that point. Another record type needs its own line before other source files
// can use its RecordFields.
template struct RecordFields<Order>;

QD_RECORD_JSON_READERS(Order)
QD_RECORD_JSON_READERS(OrderLeg)
QD_RECORD_JSON_READERS(Position)
QD_RECORD_JSON_READERS(PositionKey)
QD_RECORD_JSON_READERS(Instrument)
QD_RECORD_JSON_READERS(AccountMetrics)
QD_RECORD_JSON_READERS(SymbolSuggest)

#undef QD_RECORD_JSON_READERS

}  // namespace quilldesk

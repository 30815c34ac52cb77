#include "types/records_json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "base/debug_form.hpp"
#include "base/text_format.hpp"
#include "types/json_rules.hpp"

namespace quilldesk {

namespace {

// ---------------------------------------------------------------------------
// Parsing text: a value tree built by our own SAX handler, because the
// library's tree builder lets a repeated key silently overwrite the first.

// "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
std::string without_exception_tag(std::string_view what) {
  if (what.starts_with('[')) {
    if (const auto end = what.find("] "); end != std::string_view::npos)
      what.remove_prefix(end + 2);
  }
  return std::string(what);
}

class StrictTreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  StrictTreeBuilder(Json& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  bool number_float(number_float_t value, const string_t& /*text*/) { return put(value); }
  bool string(string_t& value) { return put(value); }
  bool binary(binary_t& value) { return put(std::move(value)); }

  bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
  bool key(string_t& key) {
    auto& object = *open_.back()->get_ptr<Json::object_t*>();
    auto [slot, inserted] = object.try_emplace(std::move(key));
    if (!inserted) {
      error_ = fmt::format("duplicate field `{}`", slot->first);
      return false;
    }
    member_ = &slot->second;
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const Json::exception& e) {
    error_ = without_exception_tag(e.what());
    return false;
  }

  std::string& error() { return error_; }

 private:
  template <typename V>
  bool put(V&& value) {
    place(std::forward<V>(value));
    return true;
  }

  // Stopping at the bound ends the parse at once, so a hostile answer costs
  // no more than the bytes read up to there.
  bool open(Json::value_t kind) {
    if (open_.size() >= max_depth_) {
      error_ = nesting_too_deep(max_depth_);
      return false;
    }
    open_.push_back(place(kind));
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
  std::size_t max_depth_;
  std::vector<Json*> open_;  // the arrays and objects not yet closed
  Json* member_ = nullptr;
  std::string error_;
};

// ---------------------------------------------------------------------------
// Field errors carry the path of the failing field, built while unwinding.

struct FieldError {
  std::string head;  // "invalid type: string \"5\", expected a number"
  std::string path;  // "legs[1].price"
};
using Status = std::expected<void, FieldError>;

std::string describe(const Json& value) {
  using Kind = Json::value_t;
  switch (value.type()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Kind::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Kind::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Kind::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Kind::string:
      return "string " + debug_form(truncate_code_points(value.get_ref<const std::string&>(), 60));
    case Kind::array:
      return "an array";
    case Kind::object:
      return "an object";
    case Kind::binary:
      return "binary data";
    case Kind::discarded:
      return "a discarded value";
  }
  return "a value";
}

std::unexpected<FieldError> invalid_type(const Json& value, std::string_view expected) {
  return std::unexpected(
      FieldError{fmt::format("invalid type: {}, expected {}", describe(value), expected), {}});
}

std::unexpected<FieldError> duplicate_field(std::string_view key) {
  return std::unexpected(FieldError{fmt::format("duplicate field `{}`", key), {}});
}

std::unexpected<FieldError> invalid_value(const Json& value, std::string_view expected) {
  return std::unexpected(
      FieldError{fmt::format("invalid value: {}, expected {}", describe(value), expected), {}});
}

void prefix_path(FieldError& error, std::string_view step) {
  const bool join = !error.path.empty() && error.path.front() != '[';
  error.path = fmt::format("{}{}{}", step, join ? "." : "", error.path);
}

Error to_error(const FieldError& error) {
  if (error.path.empty()) return Error::json(error.head);
  const char* place = error.path.back() == ']' ? "item" : "field";
  return Error::json(fmt::format("{} in {} `{}`", error.head, place, error.path));
}

// ---------------------------------------------------------------------------
// Sources: `const Json` is read by copying, `Json` (a tree we may consume) by
// moving strings and raw blocks out.

template <typename J>
concept Source = std::same_as<J, const Json> || std::same_as<J, Json>;

template <Source J>
constexpr bool kConsumes = !std::is_const_v<J>;

template <Source J>
std::string take_string(J& value) {
  if constexpr (kConsumes<J>) {
    return std::move(value.template get_ref<std::string&>());
  } else {
    return value.template get_ref<const std::string&>();
  }
}

template <Source J>
Json take_value(J& value) {
  if constexpr (kConsumes<J>) {
    return std::move(value);
  } else {
    return value;
  }
}

template <typename Rec, Source J>
Status read_object(J& value, Rec& out, const RepeatedKeys& repeats);
template <typename Rec, Source J>
Status read_list(J& value, std::vector<Rec>& out, const RepeatedKeys& repeats);
template <typename Rec>
OrderedJson write_object(const Rec& record);

// ---------------------------------------------------------------------------
// Rules. read() sees only non-null values (null is absent before any rule
// runs); write() fills a slot that starts as null.

struct TextRule {
  template <Source J>
  static Status read(J& value, std::optional<std::string>& out, const RepeatedKeys& /*repeats*/) {
    if (!value.is_string()) return invalid_type(value, "a string");
    out = take_string(value);
    return {};
  }
  static void write(const std::optional<std::string>& field, OrderedJson& out) {
    if (field) out = *field;
  }
};

struct StringOrNumberRule {
  template <Source J>
  static Status read(J& value, std::optional<std::string>& out, const RepeatedKeys& /*repeats*/) {
    out = value.is_string() ? take_string(value) : read_string_or_number(value);
    return {};
  }
  static void write(const std::optional<std::string>& field, OrderedJson& out) {
    write_string_or_number(field, out);
  }
};

struct NanAsNoneRule {
  template <Source J>
  static Status read(J& value, std::optional<double>& out, const RepeatedKeys& /*repeats*/) {
    out = read_nan_as_none(value);
    return {};
  }
  static void write(std::optional<double> field, OrderedJson& out) {
    write_nan_as_none(field, out);
  }
};

struct NumberRule {
  template <Source J>
  static Status read(J& value, std::optional<double>& out, const RepeatedKeys& /*repeats*/) {
    if (!value.is_number()) return invalid_type(value, "a number");
    out = value.template get<double>();
    return {};
  }
  // Same output as nan_as_none: JSON has no NaN or infinity.
  static void write(std::optional<double> field, OrderedJson& out) {
    write_nan_as_none(field, out);
  }
};

template <std::signed_integral Int>
struct IntegerRule {
  static constexpr std::string_view kExpected =
      sizeof(Int) == 4 ? "a 32-bit integer" : "a 64-bit integer";

  template <Source J>
  static Status read(J& value, std::optional<Int>& out, const RepeatedKeys& /*repeats*/) {
    if (value.is_number_integer()) {
      // is_number_integer() includes the unsigned kind, which holds values
      // above the signed 64-bit range.
      if (value.is_number_unsigned()) {
        const auto n = value.template get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
          return invalid_value(value, kExpected);
        }
        out = static_cast<Int>(n);
        return {};
      }
      const auto n = value.template get<std::int64_t>();
      if (!std::in_range<Int>(n)) return invalid_value(value, kExpected);
      out = static_cast<Int>(n);
      return {};
    }
    return invalid_type(value, kExpected);
  }
  static void write(std::optional<Int> field, OrderedJson& out) {
    if (field) out = *field;
  }
};

struct BoolRule {
  template <Source J>
  static Status read(J& value, std::optional<bool>& out, const RepeatedKeys& /*repeats*/) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    out = value.template get<bool>();
    return {};
  }
  static void write(std::optional<bool> field, OrderedJson& out) {
    if (field) out = *field;
  }
};

struct RawRule {
  template <Source J>
  static Status read(J& value, std::optional<Json>& out, const RepeatedKeys& /*repeats*/) {
    out = take_value(value);
    return {};
  }
  static void write(const std::optional<Json>& field, OrderedJson& out) {
    if (field) out = OrderedJson(*field);
  }
};

struct TextMapRule {
  using Map = std::map<std::string, std::string>;

  template <Source J>
  static Status read(J& value, std::optional<Map>& out, const RepeatedKeys& repeats) {
    auto* object = value.template get_ptr<
        std::conditional_t<kConsumes<J>, Json::object_t*, const Json::object_t*>>();
    if (!object) return invalid_type(value, "a map of strings");
    Map& map = out.emplace();
    for (auto& [key, item] : *object) {
      if (repeats.contains(*object, key)) return duplicate_field(key);
      if (!item.is_string()) {
        auto error = invalid_type(item, "a string");
        prefix_path(error.error(), key);
        return error;
      }
      map.emplace_hint(map.end(), key, take_string(item));
    }
    return {};
  }
  static void write(const std::optional<Map>& field, OrderedJson& out) {
    if (!field) return;
    out = OrderedJson::object();
    for (const auto& [key, text] : *field) out[key] = text;
  }
};

template <typename Rec>
struct RecordRule {
  template <Source J>
  static Status read(J& value, std::optional<Rec>& out, const RepeatedKeys& repeats) {
    return read_object(value, out.emplace(), repeats);
  }
  static void write(const std::optional<Rec>& field, OrderedJson& out) {
    if (field) out = write_object(*field);
  }
};

template <typename Rec>
struct ListRule {
  template <Source J>
  static Status read(J& value, std::optional<std::vector<Rec>>& out, const RepeatedKeys& repeats) {
    return read_list(value, out.emplace(), repeats);
  }
  static void write(const std::optional<std::vector<Rec>>& field, OrderedJson& out) {
    if (!field) return;
    out = OrderedJson::array();
    for (const auto& record : *field) out.push_back(write_object(record));
  }
};

// ---------------------------------------------------------------------------
// Field tables: one row per field, in record order, naming the key, the
// member and the rule. Reading walks a copy sorted by key.

template <typename Rec>
struct FieldDef {
  std::string_view key;
  Status (*read_copy)(Rec&, const Json&, const RepeatedKeys&);
  Status (*read_consume)(Rec&, Json&, const RepeatedKeys&);
  void (*write)(const Rec&, OrderedJson&);
};

template <typename>
struct MemberOf;
template <typename Rec, typename T>
struct MemberOf<T Rec::*> {
  using Record = Rec;
};

template <auto Member, typename Rule>
constexpr auto field(std::string_view key) {
  using Rec = typename MemberOf<decltype(Member)>::Record;
  return FieldDef<Rec>{
      key,
      [](Rec& record, const Json& value, const RepeatedKeys& repeats) {
        return Rule::read(value, record.*Member, repeats);
      },
      [](Rec& record, Json& value, const RepeatedKeys& repeats) {
        return Rule::read(value, record.*Member, repeats);
      },
      [](const Rec& record, OrderedJson& out) { Rule::write(record.*Member, out); },
  };
}

using Text = TextRule;
using StrNum = StringOrNumberRule;
using NanNone = NanAsNoneRule;
using Number = NumberRule;
using Int64 = IntegerRule<std::int64_t>;
using Int32 = IntegerRule<std::int32_t>;
using Bool = BoolRule;
using Raw = RawRule;

template <typename Rec>
struct Fields;

template <>
struct Fields<OrderLeg> {
  static constexpr std::array kAll{
      field<&OrderLeg::instrument, Text>("instrument"),
      field<&OrderLeg::positionEffect, Text>("positionEffect"),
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
  static constexpr std::array kAll{
      field<&Order::account, Text>("account"),
      field<&Order::orderId, StrNum>("orderId"),
      field<&Order::orderCode, Text>("orderCode"),
      field<&Order::version, Int64>("version"),
      field<&Order::clientOrderId, Text>("clientOrderId"),
      field<&Order::actionCode, Text>("actionCode"),
      field<&Order::legCount, Int64>("legCount"),
      field<&Order::type, Text>("type"),
      field<&Order::instrument, Text>("instrument"),
      field<&Order::status, Text>("status"),
      field<&Order::finalStatus, Bool>("finalStatus"),
      field<&Order::side, Text>("side"),
      field<&Order::tif, Text>("tif"),
      field<&Order::legs, ListRule<OrderLeg>>("legs"),
      field<&Order::issueTime, Text>("issueTime"),
      field<&Order::transactionTime, Text>("transactionTime"),
      field<&Order::orderChainId, StrNum>("orderChainId"),
      field<&Order::quantity, NanNone>("quantity"),
      field<&Order::limitPrice, NanNone>("limitPrice"),
      field<&Order::averagePrice, NanNone>("averagePrice"),
      field<&Order::filledQuantity, NanNone>("filledQuantity"),
      field<&Order::remainingQuantity, NanNone>("remainingQuantity"),
      field<&Order::rejectReason, Text>("rejectReason"),
      field<&Order::timeInForce, Text>("timeInForce"),
      field<&Order::instruments, Raw>("instruments"),
      field<&Order::createdTime, Int64>("createdTime"),
      field<&Order::modifiedTime, Int64>("modifiedTime"),
      field<&Order::lastFillTime, Int64>("lastFillTime"),
  };
};

template <>
struct Fields<PositionKey> {
  static constexpr std::array kAll{
      field<&PositionKey::instrumentId, StrNum>("instrumentId"),
      field<&PositionKey::positionCode, StrNum>("positionCode"),
  };
};

template <>
struct Fields<Position> {
  static constexpr std::array kAll{
      field<&Position::uid, Text>("uid"),
      field<&Position::accountId, Text>("accountId"),
      field<&Position::positionKey, RecordRule<PositionKey>>("positionKey"),
      field<&Position::quantity, Number>("quantity"),
      field<&Position::cost, Number>("cost"),
      field<&Position::costBasis, Number>("costBasis"),
      field<&Position::openCost, Number>("openCost"),
      field<&Position::marginRate, Number>("marginRate"),
      field<&Position::time, Int64>("time"),
      field<&Position::modifiedTime, Int64>("modifiedTime"),
      field<&Position::userLogin, Text>("userLogin"),
      field<&Position::takeProfit, Raw>("takeProfit"),
      field<&Position::stopLoss, Raw>("stopLoss"),
      field<&Position::symbol, Text>("symbol"),
  };
};

template <>
struct Fields<Instrument> {
  static constexpr std::array kAll{
      field<&Instrument::id, StrNum>("id"),
      field<&Instrument::symbol, Text>("symbol"),
      field<&Instrument::description, Text>("description"),
      field<&Instrument::type, Text>("type"),
      field<&Instrument::subtype, Text>("subtype"),
      field<&Instrument::currency, Text>("currency"),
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
      field<&Instrument::additionalFields, TextMapRule>("additionalFields"),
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
  static constexpr std::array kAll{
      field<&SymbolSuggest::id, Text>("id"),
      field<&SymbolSuggest::name, Text>("name"),
      field<&SymbolSuggest::description, Text>("description"),
      field<&SymbolSuggest::type, Text>("type"),
      field<&SymbolSuggest::exchange, Text>("exchange"),
      field<&SymbolSuggest::tickSize, Number>("tickSize"),
  };
};

// The table sorted the way the value tree orders object keys (bytewise), so
// that reading an object is a single merge of two sorted sequences.
template <typename Rec>
constexpr auto sorted_by_key() {
  auto fields = Fields<Rec>::kAll;
  std::sort(fields.begin(), fields.end(),
            [](const auto& a, const auto& b) { return a.key < b.key; });
  return fields;
}

template <typename Rec>
constexpr auto kByKey = sorted_by_key<Rec>();

template <typename Rec>
constexpr bool distinct_keys() {
  const auto& fields = kByKey<Rec>;
  return std::adjacent_find(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
           return a.key == b.key;
         }) == fields.end();
}

static_assert(Fields<Order>::kAll.size() == 28 && distinct_keys<Order>());
static_assert(Fields<OrderLeg>::kAll.size() == 8 && distinct_keys<OrderLeg>());
static_assert(Fields<Position>::kAll.size() == 14 && distinct_keys<Position>());
static_assert(Fields<PositionKey>::kAll.size() == 2 && distinct_keys<PositionKey>());
static_assert(Fields<Instrument>::kAll.size() == 17 && distinct_keys<Instrument>());
static_assert(Fields<AccountMetrics>::kAll.size() == 12 && distinct_keys<AccountMetrics>());
static_assert(Fields<SymbolSuggest>::kAll.size() == 6 && distinct_keys<SymbolSuggest>());

// ---------------------------------------------------------------------------
// Record readers and writer.

template <typename Rec, Source J>
Status read_object(J& value, Rec& out, const RepeatedKeys& repeats) {
  auto* object = value.template get_ptr<
      std::conditional_t<kConsumes<J>, Json::object_t*, const Json::object_t*>>();
  if (!object) return invalid_type(value, "an object");
  const auto& fields = kByKey<Rec>;
  auto member = object->begin();
  std::size_t next = 0;
  while (member != object->end() && next < fields.size()) {
    const int order = std::string_view(member->first).compare(fields[next].key);
    if (order < 0) {  // a key we do not read
      ++member;
      continue;
    }
    if (order > 0) {  // a field the object does not have
      ++next;
      continue;
    }
    if (repeats.contains(*object, member->first)) return duplicate_field(member->first);
    if (!member->second.is_null()) {
      Status status;
      if constexpr (kConsumes<J>) {
        status = fields[next].read_consume(out, member->second, repeats);
      } else {
        status = fields[next].read_copy(out, member->second, repeats);
      }
      if (!status) {
        prefix_path(status.error(), fields[next].key);
        return status;
      }
    }
    ++member;
    ++next;
  }
  return {};
}

template <typename Rec, Source J>
Status read_list(J& value, std::vector<Rec>& out, const RepeatedKeys& repeats) {
  auto* array = value.template get_ptr<
      std::conditional_t<kConsumes<J>, Json::array_t*, const Json::array_t*>>();
  if (!array) return invalid_type(value, "an array");
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    Status status = read_object((*array)[i], out.emplace_back(), repeats);
    if (!status) {
      prefix_path(status.error(), fmt::format("[{}]", i));
      return status;
    }
  }
  return {};
}

template <typename Rec>
OrderedJson write_object(const Rec& record) {
  OrderedJson out = OrderedJson::object();
  auto& object = out.get_ref<OrderedJson::object_t&>();
  object.reserve(Fields<Rec>::kAll.size());
  // Keys are distinct by construction: append instead of the map's linear find.
  for (const auto& field : Fields<Rec>::kAll) {
    object.emplace_back(std::string(field.key), nullptr);
    field.write(record, object.back().second);
  }
  return out;
}

// The library throws only for values we did not parse ourselves (a caller's
// tree), e.g. invalid UTF-8 met while printing; report it like any bad input.
template <typename Fn>
auto guarded(Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const Json::exception& e) {
    return fail(Error::json(without_exception_tag(e.what())));
  }
}

}  // namespace

std::string nesting_too_deep(std::size_t max_depth) {
  return fmt::format("nesting deeper than {} levels", max_depth);
}

void RepeatedKeys::note(const Json::object_t& object, std::string key, Json replaced) {
  keys_.emplace(&object, std::move(key));
  replaced_.push_back(std::move(replaced));
}

bool RepeatedKeys::contains(const Json::object_t& object, std::string_view key) const {
  if (keys_.empty()) return false;  // the usual case: no allocation
  return keys_.contains({&object, std::string(key)});
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  return guarded([&]() -> Result<Json> {
    Json root;
    StrictTreeBuilder builder(root, max_depth);
    if (!Json::sax_parse(text.data(), text.data() + text.size(), &builder)) {
      return fail(Error::json(std::move(builder.error())));
    }
    return root;
  });
}

template <JsonRecord T>
Result<T> record_from_json(const Json& value, const RepeatedKeys& repeats) {
  return guarded([&]() -> Result<T> {
    T out;
    if (auto status = read_object(value, out, repeats); !status)
      return fail(to_error(status.error()));
    return out;
  });
}

template <JsonRecord T>
Result<T> record_from_json(Json&& value, const RepeatedKeys& repeats) {
  return guarded([&]() -> Result<T> {
    T out;
    if (auto status = read_object(value, out, repeats); !status)
      return fail(to_error(status.error()));
    return out;
  });
}

template <JsonRecord T>
Result<std::vector<T>> record_list_from_json(const Json& value, const RepeatedKeys& repeats) {
  return guarded([&]() -> Result<std::vector<T>> {
    std::vector<T> out;
    if (auto status = read_list(value, out, repeats); !status)
      return fail(to_error(status.error()));
    return out;
  });
}

template <JsonRecord T>
Result<std::vector<T>> record_list_from_json(Json&& value, const RepeatedKeys& repeats) {
  return guarded([&]() -> Result<std::vector<T>> {
    std::vector<T> out;
    if (auto status = read_list(value, out, repeats); !status)
      return fail(to_error(status.error()));
    return out;
  });
}

template <JsonRecord T>
Result<T> parse_record(std::string_view text) {
  auto tree = parse_json(text);
  if (!tree) return fail(std::move(tree.error()));
  return record_from_json<T>(std::move(*tree), RepeatedKeys{});
}

template <JsonRecord T>
Result<std::vector<T>> parse_record_list(std::string_view text) {
  auto tree = parse_json(text);
  if (!tree) return fail(std::move(tree.error()));
  return record_list_from_json<T>(std::move(*tree), RepeatedKeys{});
}

OrderedJson to_json(const Order& order) { return write_object(order); }
OrderedJson to_json(const OrderLeg& leg) { return write_object(leg); }
OrderedJson to_json(const Position& position) { return write_object(position); }
OrderedJson to_json(const PositionKey& key) { return write_object(key); }
OrderedJson to_json(const Instrument& instrument) { return write_object(instrument); }
OrderedJson to_json(const AccountMetrics& metrics) { return write_object(metrics); }
OrderedJson to_json(const SymbolSuggest& suggest) { return write_object(suggest); }

#define QD_RECORD_JSON_READERS(T)                                                             \
  template Result<T> parse_record<T>(std::string_view);                                       \
  template Result<T> record_from_json<T>(const Json&, const RepeatedKeys&);                   \
  template Result<T> record_from_json<T>(Json&&, const RepeatedKeys&);                        \
  template Result<std::vector<T>> parse_record_list<T>(std::string_view);                     \
  template Result<std::vector<T>> record_list_from_json<T>(const Json&, const RepeatedKeys&); \
  template Result<std::vector<T>> record_list_from_json<T>(Json&&, const RepeatedKeys&);

QD_RECORD_JSON_READERS(Order)
QD_RECORD_JSON_READERS(OrderLeg)
QD_RECORD_JSON_READERS(Position)
QD_RECORD_JSON_READERS(PositionKey)
QD_RECORD_JSON_READERS(Instrument)
QD_RECORD_JSON_READERS(AccountMetrics)
QD_RECORD_JSON_READERS(SymbolSuggest)

#undef QD_RECORD_JSON_READERS

}  // namespace quilldesk

#include "dxtrade/wire/message.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <utility>

#include "base/debug_form.hpp"
#include "base/diagnostics.hpp"
#include "base/text_format.hpp"
#include "dxtrade/wire/ws_debug.hpp"
#include "json/json_event_reader.hpp"
#include "json/json_fault.hpp"
#include "json/json_field_table.hpp"
#include "json/json_tree_builder.hpp"
#include "types/record_list_stream.hpp"
#include "types/records_json.hpp"

namespace quilldesk::dxtrade {

namespace detail {

bool ws_debug_on() {
  static const bool on = debug_switch_from_environment();
  return on;
}

std::string compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace detail

namespace {

using detail::ws_debug_on;
using detail::ws_line;

// ---------------------------------------------------------------------------
// Parsing an envelope: a repeated key of the envelope itself (or of its
// account id) fails the envelope, while one inside the body is only noted,
// so that the body's reader can reject it where it reads that key and the
// message still counts as received.

RepeatPolicy envelope_repeats(RepeatedKeys& body_repeats) {
  // The body is the object's "body" member, or the array's third element.
  return RepeatPolicy{&body_repeats, "body", 2};
}

Result<WsEnvelope> envelope_from_tree(Json root, RepeatedKeys body_repeats) {
  WsEnvelope envelope;
  envelope.body_repeats = std::move(body_repeats);
  Json* type = nullptr;
  if (auto* object = root.get_ptr<Json::object_t*>()) {
    const auto type_it = object->find("type");
    if (type_it == object->end()) return fail(Error::json("missing field `type`"));
    type = &type_it->second;
    if (auto it = object->find("accountId"); it != object->end()) {
      envelope.accountId = std::move(it->second);
    }
    if (auto it = object->find("body"); it != object->end()) envelope.body = std::move(it->second);
  } else if (auto* array = root.get_ptr<Json::array_t*>()) {
    if (array->empty() || array->size() > 3) {
      return fail(Error::json(fmt::format(
          "invalid length {}, expected an envelope of 1 to 3 elements", array->size())));
    }
    type = &(*array)[0];
    if (array->size() > 1) envelope.accountId = std::move((*array)[1]);
    if (array->size() > 2) envelope.body = std::move((*array)[2]);
  } else {
    return fail(Error::json(fault_text(invalid_type(root, "an envelope object or array").error())));
  }
  if (!type->is_string()) {
    auto fault = invalid_type(*type, "a string").error();
    prefix_path(fault, "type");
    return fail(Error::json(fault_text(fault)));
  }
  envelope.type = std::move(type->get_ref<std::string&>());
  return envelope;
}

// ---------------------------------------------------------------------------
// Body readers: field tables over the wire records and the small bodies,
// read in table order.

}  // namespace
}  // namespace quilldesk::dxtrade

namespace quilldesk::json_fields {

using dxtrade::DxTradeAccount;
using dxtrade::QuoteWire;
using dxtrade::ShortLocateOrderWire;
using dxtrade::ShortLocateUpdateBody;
using dxtrade::SummaryWire;
using dxtrade::TradeWire;
namespace message = dxtrade::message;

using Int64 = Integer<std::int64_t>;
constexpr std::string_view kMap = "a map";
// Settings and routes are no record's texts, and a route is sent back as it
// came: they are read whole (the message limit bounds them).
using TextMap = MapOf<TextOf<kWholeText>, kMap, kWholeText>;

template <>
struct Fields<DxTradeAccount> {
  static constexpr bool kInTableOrder = true;
  static constexpr std::array kAll{
      // Kept as a plain value: a repeat inside it is not read.
      field<&DxTradeAccount::id, Raw>("id", Need::key),
      field<&DxTradeAccount::accountCode, IdText>("accountCode"),
      field<&DxTradeAccount::paperMoney, Bool>("paperMoney"),
      field<&DxTradeAccount::cashType, IdText>("cashType"),
      field<&DxTradeAccount::tradeAssetTypes, ListOf<IdText>>("tradeAssetTypes"),
      field<&DxTradeAccount::currency, IdText>("currency"),
  };
};

template <>
struct Fields<message::Accounts> {
  static constexpr bool kInTableOrder = true;
  static constexpr std::array kAll{
      field<&message::Accounts::current, RecordOf<DxTradeAccount>>("currentAccount"),
      field<&message::Accounts::accounts, ListOf<RecordOf<DxTradeAccount>>>("availableAccounts"),
  };
};

template <>
struct Fields<QuoteWire> {
  static constexpr bool kInTableOrder = true;
  static constexpr std::array kAll{
      field<&QuoteWire::symbol, IdText>("symbol"),
      field<&QuoteWire::bid, Number>("bid"),
      field<&QuoteWire::ask, Number>("ask"),
      field<&QuoteWire::markPrice, Number>("markPrice"),
      field<&QuoteWire::date, Int64>("date"),
  };
};

template <>
struct Fields<TradeWire> {
  static constexpr bool kInTableOrder = true;
  static constexpr std::array kAll{
      field<&TradeWire::symbol, IdText>("symbol"),
      field<&TradeWire::last, Number>("last"),
      field<&TradeWire::volume, Int64>("volume"),
      field<&TradeWire::quantity, Int64>("quantity"),
      field<&TradeWire::time, Int64>("time"),
      field<&TradeWire::lastDirection, Int64>("lastDirection"),
  };
};

template <>
struct Fields<SummaryWire> {
  static constexpr bool kInTableOrder = true;
  static constexpr std::array kAll{
      field<&SummaryWire::symbol, IdText>("symbol"),
      field<&SummaryWire::dayHigh, Number>("dayHigh"),
      field<&SummaryWire::dayLow, Number>("dayLow"),
      field<&SummaryWire::dayOpen, Number>("dayOpen"),
      field<&SummaryWire::dayClosePrice, Number>("dayClosePrice"),
      field<&SummaryWire::prevDayClose, Number>("prevDayClose"),
      field<&SummaryWire::openInterest, Int64>("openInterest"),
      field<&SummaryWire::quantity, Int64>("quantity"),
  };
};

template <>
struct Fields<ShortLocateOrderWire> {
  static constexpr bool kInTableOrder = true;
  static constexpr std::array kAll{
      field<&ShortLocateOrderWire::orderId, Int64>("orderId", Need::value),
      field<&ShortLocateOrderWire::accountId, IdText>("accountId"),
      field<&ShortLocateOrderWire::accountCode, IdText>("accountCode"),
      field<&ShortLocateOrderWire::createdTime, Int64>("createdTime"),
      field<&ShortLocateOrderWire::state, Text>("state"),
      field<&ShortLocateOrderWire::symbol, IdText>("symbol"),
      field<&ShortLocateOrderWire::requestedQuantity, Int64>("requestedQuantity"),
      field<&ShortLocateOrderWire::offerQuantity, Int64>("offerQuantity"),
      field<&ShortLocateOrderWire::filledQuantity, Int64>("filledQuantity"),
      field<&ShortLocateOrderWire::offerPrice, Number>("offerPrice"),
      field<&ShortLocateOrderWire::fillPrice, Number>("fillPrice"),
      field<&ShortLocateOrderWire::totalPrice, Number>("totalPrice"),
      field<&ShortLocateOrderWire::provider, IdText>("provider"),
      field<&ShortLocateOrderWire::expiresIn, Int64>("expiresIn"),
      field<&ShortLocateOrderWire::rejectReason, Text>("rejectReason"),
  };
};

template <>
struct Fields<ShortLocateUpdateBody> {
  static constexpr bool kInTableOrder = true;
  static constexpr std::array kAll{
      field<&ShortLocateUpdateBody::id, IdText>("id"),
      field<&ShortLocateUpdateBody::requestId, IdText>("requestId"),
      field<&ShortLocateUpdateBody::symbol, IdText>("symbol"),
      field<&ShortLocateUpdateBody::requestedQuantity, Int64>("requestedQuantity"),
      field<&ShortLocateUpdateBody::quantity, Int64>("quantity"),
      field<&ShortLocateUpdateBody::destination, IdText>("destination"),
      field<&ShortLocateUpdateBody::status, Text>("status"),
      field<&ShortLocateUpdateBody::availableQuantity, Int64>("availableQuantity"),
      field<&ShortLocateUpdateBody::rate, Number>("rate"),
      field<&ShortLocateUpdateBody::ratePerShare, Number>("ratePerShare"),
      field<&ShortLocateUpdateBody::totalCost, Number>("totalCost"),
      field<&ShortLocateUpdateBody::expiresAt, IdText>("expiresAt"),
      field<&ShortLocateUpdateBody::expirationTime, Int64>("expirationTime"),
      field<&ShortLocateUpdateBody::createdTime, Int64>("createdTime"),
      field<&ShortLocateUpdateBody::message, Text>("message"),
  };
};

template <>
struct Fields<message::ShortLocateDestinations> {
  static constexpr std::array kAll{
      field<&message::ShortLocateDestinations::destinations, ListOf<IdText>>("destinationCodes"),
  };
};

template <>
struct Fields<message::DefaultRoutes> {
  static constexpr std::array kAll{
      field<&message::DefaultRoutes::routes, MapOf<TextMap, kMap, kWholeText>>("defaultRoutes",
                                                                               Need::value),
  };
};

template <>
struct Fields<message::UserSettings> {
  static constexpr std::array kAll{
      field<&message::UserSettings::settings, TextMap>("settings", Need::value),
  };
};

}  // namespace quilldesk::json_fields

namespace quilldesk::dxtrade {
namespace {

template <typename T>
using Read = std::expected<T, JsonFault>;

// A body (or a list item) read by its field table.
template <typename T>
Read<T> read_table(const Json& value, const RepeatedKeys& repeats) {
  T out;
  if (auto check = json_fields::read_object(value, out, repeats); !check) {
    return std::unexpected(std::move(check.error()));
  }
  return out;
}

// An array body, each item read by the item's field table.
template <typename T>
Read<std::vector<T>> read_table_list(const Json& value, const RepeatedKeys& repeats) {
  std::vector<T> out;
  if (auto check = json_fields::ListOf<json_fields::RecordOf<T>>::read_item(value, out, repeats);
      !check) {
    return std::unexpected(std::move(check.error()));
  }
  return out;
}

// The key `key` of an object when it holds a JSON string, else nullptr.
const std::string* string_member(const Json& object, std::string_view key) {
  const auto* members = object.get_ptr<const Json::object_t*>();
  if (members == nullptr) return nullptr;
  const auto it = members->find(key);
  if (it == members->end()) return nullptr;
  return it->second.get_ptr<const std::string*>();
}

// Cut to `max_bytes` (bound_text), as the field tables cut theirs.
std::string string_member_or_empty(const Json& object, std::string_view key,
                                   std::size_t max_bytes) {
  const std::string* text = string_member(object, key);
  return text != nullptr ? bounded_text(*text, max_bytes) : std::string();
}

bool member_is(const Json& object, std::string_view key, std::string_view text) {
  const std::string* member = string_member(object, key);
  return member != nullptr && *member == text;
}

// The first rejection notice of a MESSAGE body with a reason, if any.
std::optional<message::OrderRejected> first_rejection(const Json& body) {
  const auto* notices = body.get_ptr<const Json::array_t*>();
  if (notices == nullptr) return std::nullopt;
  for (const Json& notice : *notices) {
    if (!member_is(notice, "messageCategory", "TRADE_LOG")) continue;
    const auto& members = notice.get_ref<const Json::object_t&>();
    const auto params_it = members.find("parametersTO");
    if (params_it == members.end()) continue;
    const Json& params = params_it->second;
    if (!member_is(params, "orderStatus", "REJECTED")) continue;
    message::OrderRejected rejected;
    rejected.reason = string_member_or_empty(params, "rejectReason", kProseTextBytes);
    if (rejected.reason.empty()) continue;
    rejected.symbol = string_member_or_empty(params, "symbol", kIdTextBytes);
    const std::string* code = string_member(params, "orderKey");
    if (code == nullptr) code = string_member(params, "orderCode");
    if (code != nullptr) rejected.order_code = bounded_text(*code, kIdTextBytes);
    return rejected;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Decoding one envelope.

class Decoder {
 public:
  Decoder(WsEnvelope envelope, std::string_view source)
      : envelope_(std::move(envelope)), source_(source) {}

  DxTradeMessage run() {
    // The reader of each envelope type's body; any other type is Unhandled.
    static constexpr struct {
      std::string_view type;
      DxTradeMessage (Decoder::*decode)();
    } kBodyReaders[] = {
        {"ACCOUNTS", &Decoder::accounts},
        {"ACCOUNT_SWITCHED", &Decoder::account_switched},
        {"ACCOUNT_METRICS", &Decoder::metrics},
        {"ORDERS", &Decoder::orders},
        {"POSITIONS", &Decoder::positions},
        {"QUOTE", &Decoder::quote_list},
        {"TRADE", &Decoder::trade_list},
        {"SUMMARY", &Decoder::summaries},
        {"SHORT_LOCATE_DESTINATIONS", &Decoder::locate_destinations},
        {"SHORT_LOCATE_ORDER", &Decoder::locate_orders},
        {"SHORT_LOCATE_UPDATE", &Decoder::locate_update},
        {"SHORT_LOCATE_QUOTE", &Decoder::locate_update},
        {"SHORT_LOCATE_STATUS", &Decoder::locate_update},
        {"SHORT_LOCATE_REQUEST", &Decoder::locate_update},
        {"INSTRUMENTS", &Decoder::instruments},
        {"VARO_DEFAULT_BROKERAGE_ROUTING", &Decoder::default_routes},
        {"USER_SETTINGS", &Decoder::user_settings},
        {"MESSAGE", &Decoder::order_message},
    };
    account_ = value_to_string(envelope_.accountId);
    for (const auto& reader : kBodyReaders) {
      if (reader.type == envelope_.type) return (this->*reader.decode)();
    }
    return unhandled();
  }

 private:
  DxTradeMessage unhandled() {
    return message::Unhandled{std::move(envelope_.type), std::move(envelope_.body)};
  }

  // The type's failure line ("Failed to parse X body: ..."; the routing and
  // settings lines leave out "body"), then Unhandled.
  DxTradeMessage failed(std::string_view description) {
    if (ws_debug_on()) {
      const std::string_view type = envelope_.type;
      const bool bare = type == "VARO_DEFAULT_BROKERAGE_ROUTING" || type == "USER_SETTINGS";
      ws_line("[ws] Failed to parse {}{}: {}", type, bare ? "" : " body", description);
    }
    return unhandled();
  }

  void raw_body_line() {
    if (ws_debug_on()) {
      ws_line("[ws] {} raw body: {}", envelope_.type, detail::compact_json(envelope_.body));
    }
  }

  // A shape-checked body: `read_body(body, repeats)`. The readers refuse a
  // repeated key where they read it.
  template <typename T, typename ReadBody>
  std::expected<T, std::string> checked(ReadBody&& read_body) {
    auto out = read_body(std::as_const(envelope_.body), std::as_const(envelope_.body_repeats));
    if (!out) return std::unexpected(fault_text(out.error()));
    return std::move(*out);
  }

  // Order, Position and Instrument lists. With the source text at hand the
  // strings and raw blocks are moved out of the body; should the body then
  // fail, it is read again from the source so Unhandled carries it whole.
  template <JsonRecord T>
  std::expected<std::vector<T>, std::string> records() {
    const RepeatedKeys& repeats = envelope_.body_repeats;
    Result<std::vector<T>> list =
        source_.empty() ? record_list_from_json<T>(std::as_const(envelope_.body), repeats)
                        : record_list_from_json<T>(std::move(envelope_.body), repeats);
    if (list) return std::move(*list);
    if (!source_.empty()) {
      if (auto again = parse_ws_envelope(source_)) envelope_.body = std::move(again->body);
    }
    return std::unexpected(std::get<JsonError>(list.error().value()).text);
  }

  DxTradeMessage accounts() {
    auto body = checked<message::Accounts>(read_table<message::Accounts>);
    if (!body) return failed(body.error());
    return std::move(*body);
  }

  DxTradeMessage account_switched() {
    std::string id = string_member_or_empty(envelope_.body, "accountId", kIdTextBytes);
    if (ws_debug_on()) ws_line("[ws] ACCOUNT_SWITCHED to {}", id);
    return message::AccountSwitched{std::move(id)};
  }

  DxTradeMessage metrics() {
    // The record is read where it lies in the body: the repeated keys name
    // their objects by address.
    auto all_metrics = checked<const Json*>(
        [](const Json& body, const RepeatedKeys& repeats) -> Read<const Json*> {
          const auto* object = body.get_ptr<const Json::object_t*>();
          if (object == nullptr) return invalid_type(body, "an object");
          return json_fields::find_member(*object, "allMetrics", repeats);
        });
    if (!all_metrics) return failed(all_metrics.error());
    if (*all_metrics == nullptr) return unhandled();
    auto record = record_from_json<AccountMetrics>(**all_metrics, envelope_.body_repeats);
    if (!record) return failed("allMetrics: " + std::get<JsonError>(record.error().value()).text);
    return message::Metrics{std::move(*record), std::move(account_)};
  }

  DxTradeMessage orders() {
    raw_body_line();
    auto list = records<Order>();
    if (!list) return failed(list.error());
    // What is left of the read body goes before the orders move into their blocks.
    envelope_.body = Json();
    for (Order& order : *list) fill_in_order(order, account_);
    return message::Orders{std::move(account_), std::move(*list)};
  }

  DxTradeMessage positions() {
    raw_body_line();
    auto list = records<Position>();
    if (!list) return failed(list.error());
    return message::Positions{std::move(account_), std::move(*list)};
  }

  DxTradeMessage instruments() {
    auto list = records<Instrument>();
    if (!list) return failed(list.error());
    return message::Instruments{std::move(*list)};
  }

  template <typename Wire, typename Message, typename Convert>
  DxTradeMessage quotes(Convert&& convert) {
    auto items = checked<std::vector<Wire>>(read_table_list<Wire>);
    if (!items) return failed(items.error());
    Message out;
    out.quotes.reserve(items->size());
    for (Wire& item : *items) {
      if (auto quote = convert(std::move(item))) out.quotes.push_back(std::move(*quote));
    }
    return out;
  }

  DxTradeMessage quote_list() { return quotes<QuoteWire, message::Quotes>(quote_from_wire); }
  DxTradeMessage trade_list() { return quotes<TradeWire, message::Trades>(quote_from_trade); }

  DxTradeMessage summaries() {
    return quotes<SummaryWire, message::Summaries>(quote_from_summary);
  }

  DxTradeMessage locate_destinations() {
    auto codes =
        checked<message::ShortLocateDestinations>(read_table<message::ShortLocateDestinations>);
    if (!codes) return failed(codes.error());
    return std::move(*codes);
  }

  DxTradeMessage locate_orders() {
    raw_body_line();
    auto items = checked<std::vector<ShortLocateOrderWire>>(read_table_list<ShortLocateOrderWire>);
    if (!items) return failed(items.error());
    message::ShortLocateList out;
    out.requests.reserve(items->size());
    for (auto& item : *items) out.requests.push_back(request_from_locate_order(std::move(item)));
    return out;
  }

  DxTradeMessage locate_update() {
    raw_body_line();
    auto body = checked<ShortLocateUpdateBody>(read_table<ShortLocateUpdateBody>);
    if (!body) return failed(body.error());
    auto request = request_from_locate_update(std::move(*body));
    if (!request) {
      if (ws_debug_on()) {
        ws_line("[ws] Failed to convert {} body to ShortLocateRequest", envelope_.type);
      }
      return unhandled();
    }
    return message::ShortLocate{std::move(*request)};
  }

  DxTradeMessage default_routes() {
    auto routes = checked<message::DefaultRoutes>(read_table<message::DefaultRoutes>);
    if (!routes) return failed(routes.error());
    if (ws_debug_on()) ws_line("[ws] DEFAULT_ROUTES: {}", debug_form(routes->routes));
    return std::move(*routes);
  }

  DxTradeMessage user_settings() {
    auto settings = checked<message::UserSettings>(read_table<message::UserSettings>);
    if (!settings) return failed(settings.error());
    if (ws_debug_on()) ws_line("[ws] USER_SETTINGS: {} keys", settings->settings.size());
    return std::move(*settings);
  }

  DxTradeMessage order_message() {
    auto rejected = first_rejection(envelope_.body);
    if (!rejected) return unhandled();
    // Written whatever the debug switch says: a rejected order must be traceable.
    ws_line("[ws] ORDER REJECTED: symbol={} reason={}", rejected->symbol, rejected->reason);
    return std::move(*rejected);
  }

  WsEnvelope envelope_;
  std::string_view source_;
  std::string account_;
};

// ---------------------------------------------------------------------------
// One pass over an envelope whose ORDERS body is read order by order.

// The orders of an ORDERS body, each read straight into the block the list
// keeps it in and completed there (fill_in_order) before anyone else can
// see it. The envelope's account is given when it came before the body.
//
// The list keeps no `instruments` block, so the block is never made, not
// even as a tree: of it only the first key is taken, the symbol
// fill_in_order would take from it (the first key of the block's compact
// text, which is the least of its top-level keys). A block's text made and
// then dropped for every order would leave a small hole between each order's
// records for as long as the day's list lives.
class SharedOrderSink {
 public:
  SharedOrderSink() = default;
  explicit SharedOrderSink(std::string account) : account_(std::move(account)) {}

  Order& slot() {
    next_ = std::make_shared<Order>();
    instruments_first_key_.reset();
    return *next_;
  }
  // The block is skimmed: an object gives its top-level keys one by one, and
  // anything else gives nothing.
  bool skims(std::size_t row) const { return row == instruments_row(); }
  void take_skimmed_key(std::size_t /*row*/, const std::string& key) {
    if (!instruments_first_key_ || key < *instruments_first_key_) instruments_first_key_ = key;
  }
  void keep() {
    fill_in_order(*next_, account_);
    if (!next_->instrument && instruments_first_key_) {
      next_->instrument = bounded_text(*instruments_first_key_, kIdTextBytes);
    }
    orders_.push_back(std::move(next_));
  }
  [[nodiscard]] OrderList take() && { return std::move(orders_); }

 private:
  static std::size_t instruments_row() {
    static const std::size_t row = *RecordFields<Order>::row_of("instruments");
    return row;
  }

  std::string account_;
  std::shared_ptr<Order> next_;
  std::optional<std::string> instruments_first_key_;
  OrderList orders_;
};

// Builds the envelope as parse_ws_envelope does, except that the items of an
// ORDERS body (a list that comes after the type) are read member by member
// into their records (RecordListDirectStream) instead of into the tree, whose
// body stays an empty list.
class OrdersEnvelopeParse : public JsonEventRouter<OrdersEnvelopeParse> {
 public:
  using Router = JsonEventRouter<OrdersEnvelopeParse>;

  OrdersEnvelopeParse() : envelope_(root_, envelope_repeats(body_repeats_), kMaxEnvelopeDepth) {}

  bool string(string_t& value) {
    if (!in_orders_ && is_type_place()) type_is_orders_ = value == "ORDERS";
    return Router::string(value);
  }
  bool key(string_t& key) {
    if (!in_orders_ && envelope_.depth() == 1) root_key_ = key;
    return Router::key(key);
  }
  bool start_array(std::size_t size) {
    if (!in_orders_ && type_is_orders_ && is_body_place()) {
      // The body's items are noted-repeat parts, two levels down.
      account_before_body_ = account_so_far();
      orders_.emplace(kMaxEnvelopeDepth, 2,
                      SharedOrderSink(account_before_body_.value_or(std::string())));
      in_orders_ = true;
      return replay(envelope_, [&](auto& to) { return to.start_array(size); });  // stays empty
    }
    return Router::start_array(size);
  }
  bool end_array() {
    if (in_orders_ && orders_->at_array_level()) {
      in_orders_ = false;
      return replay(envelope_, [](auto& to) { return to.end_array(); });
    }
    return Router::end_array();
  }

  template <typename Event>
  bool route(Event&& event) {
    return in_orders_ ? replay(*orders_, event) : replay(envelope_, event);
  }

  // The message, as parse_ws_envelope and into_message_from would give it.
  static Result<DxTradeMessage> run(std::string_view text) {
    std::optional<OrdersEnvelopeParse> parse;
    if (!parse_json_events(text, [&]() -> OrdersEnvelopeParse& { return parse.emplace(); })) {
      return fail(Error::json(std::move(parse->error_)));
    }
    return std::move(*parse).finish(text);
  }

 private:
  Result<DxTradeMessage> finish(std::string_view text) && {
    auto envelope = envelope_from_tree(std::move(root_), std::move(body_repeats_));
    if (!envelope) return fail(std::move(envelope.error()));
    if (!orders_) return into_message_from(std::move(*envelope), text);
    auto orders = std::move(*orders_).take();
    // A failing order: the ordinary path gives Unhandled with the whole body.
    if (!orders) {
      auto whole = parse_ws_envelope(text);
      if (!whole) return fail(std::move(whole.error()));
      return into_message_from(std::move(*whole), text);
    }
    std::string account = value_to_string(envelope->accountId);
    if (!account_before_body_ && !account.empty()) {
      // The account came after the body: its fill-in is the one still to do.
      orders->edit_each([](const Order& order) { return !order.account; },
                        [&](Order& order) { fill_in_order(order, account); });
    }
    return message::Orders{std::move(account), std::move(*orders)};
  }

  // The envelope's account text when its account id has been read whole
  // (it comes before the body), else nullopt; read where the body starts.
  std::optional<std::string> account_so_far() const {
    if (const auto* array = root_.get_ptr<const Json::array_t*>()) {
      return value_to_string(array->size() > 1 ? (*array)[1] : Json());
    }
    const auto& object = root_.get_ref<const Json::object_t&>();
    const auto it = object.find("accountId");
    if (it == object.end()) return std::nullopt;
    return value_to_string(it->second);
  }

  // Where the envelope's type stands: under "type" of the root object, or
  // first in the root array.
  bool is_type_place() const {
    if (envelope_.depth() != 1) return false;
    if (root_.is_array()) return root_.get_ref<const Json::array_t&>().empty();
    return root_key_ == "type";
  }
  // Where its body stands: under "body", or third in the root array.
  bool is_body_place() const {
    if (envelope_.depth() != 1) return false;
    if (root_.is_array()) return root_.get_ref<const Json::array_t&>().size() == 2;
    return root_key_ == "body";
  }

  Json root_;
  RepeatedKeys body_repeats_;
  JsonTreeBuilder envelope_;
  std::string root_key_;         // the root object's key read last
  bool type_is_orders_ = false;  // the type read so far is "ORDERS"
  bool in_orders_ = false;       // between the ORDERS body's own brackets
  std::optional<std::string> account_before_body_;
  std::optional<RecordListDirectStream<Order, SharedOrderSink>> orders_;
};

}  // namespace

Result<WsEnvelope> parse_ws_envelope(std::string_view text) {
  RepeatedKeys body_repeats;
  auto root = parse_json_tree(text, envelope_repeats(body_repeats), kMaxEnvelopeDepth);
  if (!root) return fail(std::move(root.error()));
  return envelope_from_tree(std::move(*root), std::move(body_repeats));
}

DxTradeMessage WsEnvelope::into_message() && { return Decoder(std::move(*this), {}).run(); }

DxTradeMessage into_message_from(WsEnvelope envelope, std::string_view source) {
  return Decoder(std::move(envelope), source).run();
}

Result<DxTradeMessage> decode_ws_message(std::string_view text) {
  if (ws_debug_on()) {
    // The raw body line prints the body whole: take the ordinary path.
    auto envelope = parse_ws_envelope(text);
    if (!envelope) return fail(std::move(envelope.error()));
    ws_line("[ws] Got message type={} accountId={}", envelope->type,
            detail::compact_json(envelope->accountId));
    return into_message_from(std::move(*envelope), text);
  }
  try {
    return OrdersEnvelopeParse::run(text);
  } catch (const Json::exception& e) {
    return fail(Error::json(without_exception_tag(e.what())));
  }
}

}  // namespace quilldesk::dxtrade

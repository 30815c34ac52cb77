#include "dxtrade/wire/message.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/debug_form.hpp"
#include "base/diagnostics.hpp"
#include "dxtrade/wire/json_fields.hpp"
#include "dxtrade/wire/ws_debug.hpp"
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

using detail::Check;
using detail::Fault;
using detail::fault_text;
using detail::FieldsOf;
using detail::read_array;
using detail::ws_debug_on;
using detail::ws_line;

// ---------------------------------------------------------------------------
// Parsing an envelope: a value tree built by our own SAX handler. The
// library's tree builder lets a repeated key overwrite the first silently;
// here a repeated key of the envelope itself (or of its account id) fails
// the envelope, while one inside the body is only noted, so that the body's
// reader can reject it where it reads that key and the message still counts
// as received.

// "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
std::string without_exception_tag(std::string_view what) {
  if (what.starts_with('[')) {
    if (const auto end = what.find("] "); end != std::string_view::npos)
      what.remove_prefix(end + 2);
  }
  return std::string(what);
}

class EnvelopeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit EnvelopeBuilder(Json& root) : root_(root) { open_.reserve(16); }

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  bool number_float(number_float_t value, const string_t& /*text*/) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t& value) { return put(std::move(value)); }

  bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
  bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }

  bool key(string_t& key) {
    auto& object = *open_.back()->get_ptr<Json::object_t*>();
    auto [slot, inserted] = object.try_emplace(std::move(key));
    if (!inserted) {
      if (open_.size() == 1 || !in_body_) {
        error_ = fmt::format("duplicate field `{}`", slot->first);
        return false;
      }
      // The later value replaces the earlier one, as in any value tree.
      body_repeats_.note(object, slot->first, std::move(slot->second));
      slot->second = Json();
    }
    if (open_.size() == 1) top_key_is_body_ = slot->first == "body";
    member_ = &slot->second;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const Json::exception& e) {
    error_ = without_exception_tag(e.what());
    return false;
  }

  std::string& error() { return error_; }
  RepeatedKeys& body_repeats() { return body_repeats_; }

 private:
  template <typename V>
  bool put(V&& value) {
    place(std::forward<V>(value));
    return true;
  }

  bool open(Json::value_t kind) {
    if (open_.size() >= kMaxEnvelopeDepth) {
      error_ = nesting_too_deep(kMaxEnvelopeDepth);
      return false;
    }
    if (open_.size() == 1) {
      // A container directly inside the envelope: is it the body?
      const auto* array = open_.front()->get_ptr<const Json::array_t*>();
      in_body_ = array != nullptr ? array->size() == 2 : top_key_is_body_;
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
  std::vector<Json*> open_;  // the arrays and objects not yet closed
  Json* member_ = nullptr;
  bool top_key_is_body_ = false;  // the envelope key read last is "body"
  bool in_body_ = false;          // the open containers below the root are the body
  std::string error_;
  RepeatedKeys body_repeats_;
};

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
    return fail(
        Error::json(fault_text(detail::type_fault(root, "an envelope object or array").error())));
  }
  if (!type->is_string()) {
    auto fault = detail::type_fault(*type, "a string").error();
    detail::prefix_path(fault, "type");
    return fail(Error::json(fault_text(fault)));
  }
  envelope.type = std::move(type->get_ref<std::string&>());
  return envelope;
}

// ---------------------------------------------------------------------------
// Body readers for the wire records.

template <typename T>
using Read = std::expected<T, Fault>;

// Runs the field reads in order and stops at the first failure.
template <typename... Checks>
Check all(Checks&&... checks) {
  Check result;
  static_cast<void>((... && (result = checks()).has_value()));
  return result;
}

Read<DxTradeAccount> read_account(const Json& value, const RepeatedKeys& repeats) {
  auto fields = FieldsOf::of(value, repeats);
  if (!fields) return std::unexpected(std::move(fields.error()));
  DxTradeAccount account;
  if (!fields->has("id")) return detail::missing_field("id");
  // The id is kept as a plain value: a repeat inside it is not read.
  auto id = fields->find("id");
  if (!id) return std::unexpected(std::move(id.error()));
  if (*id != nullptr) account.id = **id;
  auto read = all([&] { return fields->text("accountCode", account.accountCode); },
                  [&] { return fields->boolean("paperMoney", account.paperMoney); },
                  [&] { return fields->text("cashType", account.cashType); },
                  [&] { return fields->text_list("tradeAssetTypes", account.tradeAssetTypes); },
                  [&] { return fields->text("currency", account.currency); });
  if (!read) return std::unexpected(std::move(read.error()));
  return account;
}

Read<message::Accounts> read_accounts(const Json& body, const RepeatedKeys& repeats) {
  auto fields = FieldsOf::of(body, repeats);
  if (!fields) return std::unexpected(std::move(fields.error()));
  message::Accounts out;
  auto current = fields->find("currentAccount");
  if (!current) return std::unexpected(std::move(current.error()));
  if (*current != nullptr) {
    auto account = read_account(**current, repeats);
    if (!account) {
      detail::prefix_path(account.error(), "currentAccount");
      return std::unexpected(std::move(account.error()));
    }
    out.current = std::move(*account);
  }
  auto list = fields->find("availableAccounts");
  if (!list) return std::unexpected(std::move(list.error()));
  if (*list != nullptr) {
    auto accounts = read_array<DxTradeAccount>(
        **list, [&](const Json& item) { return read_account(item, repeats); });
    if (!accounts) {
      detail::prefix_path(accounts.error(), "availableAccounts");
      return std::unexpected(std::move(accounts.error()));
    }
    out.accounts = std::move(*accounts);
  }
  return out;
}

Read<QuoteWire> read_quote(const Json& value, const RepeatedKeys& repeats) {
  auto fields = FieldsOf::of(value, repeats);
  if (!fields) return std::unexpected(std::move(fields.error()));
  QuoteWire item;
  auto read = all([&] { return fields->text("symbol", item.symbol); },
                  [&] { return fields->number("bid", item.bid); },
                  [&] { return fields->number("ask", item.ask); },
                  [&] { return fields->number("markPrice", item.markPrice); },
                  [&] { return fields->integer("date", item.date); });
  if (!read) return std::unexpected(std::move(read.error()));
  return item;
}

Read<TradeWire> read_trade(const Json& value, const RepeatedKeys& repeats) {
  auto fields = FieldsOf::of(value, repeats);
  if (!fields) return std::unexpected(std::move(fields.error()));
  TradeWire item;
  auto read = all([&] { return fields->text("symbol", item.symbol); },
                  [&] { return fields->number("last", item.last); },
                  [&] { return fields->integer("volume", item.volume); },
                  [&] { return fields->integer("quantity", item.quantity); },
                  [&] { return fields->integer("time", item.time); },
                  [&] { return fields->integer("lastDirection", item.lastDirection); });
  if (!read) return std::unexpected(std::move(read.error()));
  return item;
}

Read<SummaryWire> read_summary(const Json& value, const RepeatedKeys& repeats) {
  auto fields = FieldsOf::of(value, repeats);
  if (!fields) return std::unexpected(std::move(fields.error()));
  SummaryWire item;
  auto read = all([&] { return fields->text("symbol", item.symbol); },
                  [&] { return fields->number("dayHigh", item.dayHigh); },
                  [&] { return fields->number("dayLow", item.dayLow); },
                  [&] { return fields->number("dayOpen", item.dayOpen); },
                  [&] { return fields->number("dayClosePrice", item.dayClosePrice); },
                  [&] { return fields->number("prevDayClose", item.prevDayClose); },
                  [&] { return fields->integer("openInterest", item.openInterest); },
                  [&] { return fields->integer("quantity", item.quantity); });
  if (!read) return std::unexpected(std::move(read.error()));
  return item;
}

Read<ShortLocateOrderWire> read_locate_order(const Json& value, const RepeatedKeys& repeats) {
  auto fields = FieldsOf::of(value, repeats);
  if (!fields) return std::unexpected(std::move(fields.error()));
  ShortLocateOrderWire item;
  auto order_id = fields->find("orderId");
  if (!order_id) return std::unexpected(std::move(order_id.error()));
  if (*order_id == nullptr) return detail::missing_field("orderId");
  auto read = all([&] { return fields->integer("orderId", item.orderId); },
                  [&] { return fields->text("accountId", item.accountId); },
                  [&] { return fields->text("accountCode", item.accountCode); },
                  [&] { return fields->integer("createdTime", item.createdTime); },
                  [&] { return fields->text("state", item.state); },
                  [&] { return fields->text("symbol", item.symbol); },
                  [&] { return fields->integer("requestedQuantity", item.requestedQuantity); },
                  [&] { return fields->integer("offerQuantity", item.offerQuantity); },
                  [&] { return fields->integer("filledQuantity", item.filledQuantity); },
                  [&] { return fields->number("offerPrice", item.offerPrice); },
                  [&] { return fields->number("fillPrice", item.fillPrice); },
                  [&] { return fields->number("totalPrice", item.totalPrice); },
                  [&] { return fields->text("provider", item.provider); },
                  [&] { return fields->integer("expiresIn", item.expiresIn); },
                  [&] { return fields->text("rejectReason", item.rejectReason); });
  if (!read) return std::unexpected(std::move(read.error()));
  return item;
}

Read<ShortLocateUpdateBody> read_locate_update(const Json& value, const RepeatedKeys& repeats) {
  auto fields = FieldsOf::of(value, repeats);
  if (!fields) return std::unexpected(std::move(fields.error()));
  ShortLocateUpdateBody body;
  auto read = all([&] { return fields->text("id", body.id); },
                  [&] { return fields->text("requestId", body.requestId); },
                  [&] { return fields->text("symbol", body.symbol); },
                  [&] { return fields->integer("requestedQuantity", body.requestedQuantity); },
                  [&] { return fields->integer("quantity", body.quantity); },
                  [&] { return fields->text("destination", body.destination); },
                  [&] { return fields->text("status", body.status); },
                  [&] { return fields->integer("availableQuantity", body.availableQuantity); },
                  [&] { return fields->number("rate", body.rate); },
                  [&] { return fields->number("ratePerShare", body.ratePerShare); },
                  [&] { return fields->number("totalCost", body.totalCost); },
                  [&] { return fields->text("expiresAt", body.expiresAt); },
                  [&] { return fields->integer("expirationTime", body.expirationTime); },
                  [&] { return fields->integer("createdTime", body.createdTime); },
                  [&] { return fields->text("message", body.message); });
  if (!read) return std::unexpected(std::move(read.error()));
  return body;
}

Read<std::string> read_text_value(const Json& value) {
  if (!value.is_string()) return detail::type_fault(value, "a string");
  return value.get_ref<const std::string&>();
}

Read<std::map<std::string, std::string>> read_text_map(const Json& value,
                                                       const RepeatedKeys& repeats) {
  const auto* object = value.get_ptr<const Json::object_t*>();
  if (object == nullptr) return detail::type_fault(value, "a map");
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : *object) {
    if (repeats.contains(*object, key)) return detail::duplicate_field(key);
    auto text = read_text_value(item);
    if (!text) {
      detail::prefix_path(text.error(), key);
      return std::unexpected(std::move(text.error()));
    }
    out.emplace_hint(out.end(), key, std::move(*text));
  }
  return out;
}

// The required key `key` of an object body, read by `read_value`.
template <typename ReadValue>
auto read_required(const Json& body, std::string_view key, const RepeatedKeys& repeats,
                   ReadValue&& read_value) -> decltype(read_value(body, repeats)) {
  auto fields = FieldsOf::of(body, repeats);
  if (!fields) return std::unexpected(std::move(fields.error()));
  auto value = fields->find(key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value == nullptr) return detail::missing_field(key);
  auto out = read_value(**value, repeats);
  if (!out) detail::prefix_path(out.error(), key);
  return out;
}

Read<std::map<std::string, std::map<std::string, std::string>>> read_routes(
    const Json& value, const RepeatedKeys& repeats) {
  const auto* object = value.get_ptr<const Json::object_t*>();
  if (object == nullptr) return detail::type_fault(value, "a map");
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const auto& [key, item] : *object) {
    if (repeats.contains(*object, key)) return detail::duplicate_field(key);
    auto routes = read_text_map(item, repeats);
    if (!routes) {
      detail::prefix_path(routes.error(), key);
      return std::unexpected(std::move(routes.error()));
    }
    out.emplace_hint(out.end(), key, std::move(*routes));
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

std::string string_member_or_empty(const Json& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  return text != nullptr ? *text : std::string();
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
    rejected.reason = string_member_or_empty(params, "rejectReason");
    if (rejected.reason.empty()) continue;
    rejected.symbol = string_member_or_empty(params, "symbol");
    const std::string* code = string_member(params, "orderKey");
    if (code == nullptr) code = string_member(params, "orderCode");
    if (code != nullptr) rejected.order_code = *code;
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
    account_ = value_to_string(envelope_.accountId);
    const std::string_view type = envelope_.type;
    if (type == "ACCOUNTS") return accounts();
    if (type == "ACCOUNT_SWITCHED") return account_switched();
    if (type == "ACCOUNT_METRICS") return metrics();
    if (type == "ORDERS") return orders();
    if (type == "POSITIONS") return positions();
    if (type == "QUOTE") return quotes<QuoteWire, message::Quotes>(read_quote, quote_from_wire);
    if (type == "TRADE") return quotes<TradeWire, message::Trades>(read_trade, quote_from_trade);
    if (type == "SUMMARY") return summaries();
    if (type == "SHORT_LOCATE_DESTINATIONS") return locate_destinations();
    if (type == "SHORT_LOCATE_ORDER") return locate_orders();
    if (type == "SHORT_LOCATE_UPDATE" || type == "SHORT_LOCATE_QUOTE" ||
        type == "SHORT_LOCATE_STATUS" || type == "SHORT_LOCATE_REQUEST") {
      return locate_update();
    }
    if (type == "INSTRUMENTS") return instruments();
    if (type == "VARO_DEFAULT_BROKERAGE_ROUTING") return default_routes();
    if (type == "USER_SETTINGS") return user_settings();
    if (type == "MESSAGE") return order_message();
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
    auto body = checked<message::Accounts>(read_accounts);
    if (!body) return failed(body.error());
    return std::move(*body);
  }

  DxTradeMessage account_switched() {
    std::string id = string_member_or_empty(envelope_.body, "accountId");
    if (ws_debug_on()) ws_line("[ws] ACCOUNT_SWITCHED to {}", id);
    return message::AccountSwitched{std::move(id)};
  }

  DxTradeMessage metrics() {
    // The record is read where it lies in the body: the repeated keys name
    // their objects by address.
    auto all_metrics = checked<const Json*>(
        [](const Json& body, const RepeatedKeys& repeats) -> Read<const Json*> {
          auto fields = FieldsOf::of(body, repeats);
          if (!fields) return std::unexpected(std::move(fields.error()));
          return fields->find("allMetrics");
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

  template <typename Wire, typename Message, typename ReadItem, typename Convert>
  DxTradeMessage quotes(ReadItem&& read_item, Convert&& convert) {
    auto items = checked<std::vector<Wire>>([&](const Json& body, const RepeatedKeys& repeats) {
      return read_array<Wire>(body, [&](const Json& item) { return read_item(item, repeats); });
    });
    if (!items) return failed(items.error());
    Message out;
    out.quotes.reserve(items->size());
    for (Wire& item : *items) {
      if (auto quote = convert(std::move(item))) out.quotes.push_back(std::move(*quote));
    }
    return out;
  }

  DxTradeMessage summaries() {
    auto items =
        checked<std::vector<SummaryWire>>([](const Json& body, const RepeatedKeys& repeats) {
          return read_array<SummaryWire>(
              body, [&](const Json& item) { return read_summary(item, repeats); });
        });
    if (!items) return failed(items.error());
    return message::Summaries{};
  }

  DxTradeMessage locate_destinations() {
    auto codes = checked<std::optional<std::vector<std::string>>>(
        [](const Json& body,
           const RepeatedKeys& repeats) -> Read<std::optional<std::vector<std::string>>> {
          auto fields = FieldsOf::of(body, repeats);
          if (!fields) return std::unexpected(std::move(fields.error()));
          std::optional<std::vector<std::string>> out;
          if (auto read = fields->text_list("destinationCodes", out); !read) {
            return std::unexpected(std::move(read.error()));
          }
          return out;
        });
    if (!codes) return failed(codes.error());
    return message::ShortLocateDestinations{std::move(*codes).value_or(std::vector<std::string>{})};
  }

  DxTradeMessage locate_orders() {
    raw_body_line();
    auto items = checked<std::vector<ShortLocateOrderWire>>(
        [](const Json& body, const RepeatedKeys& repeats) {
          return read_array<ShortLocateOrderWire>(
              body, [&](const Json& item) { return read_locate_order(item, repeats); });
        });
    if (!items) return failed(items.error());
    message::ShortLocateList out;
    out.requests.reserve(items->size());
    for (auto& item : *items) out.requests.push_back(request_from_locate_order(std::move(item)));
    return out;
  }

  DxTradeMessage locate_update() {
    raw_body_line();
    auto body = checked<ShortLocateUpdateBody>(read_locate_update);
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
    auto routes = checked<std::map<std::string, std::map<std::string, std::string>>>(
        [](const Json& body, const RepeatedKeys& repeats) {
          return read_required(body, "defaultRoutes", repeats, read_routes);
        });
    if (!routes) return failed(routes.error());
    if (ws_debug_on()) ws_line("[ws] DEFAULT_ROUTES: {}", debug_form(*routes));
    return message::DefaultRoutes{std::move(*routes)};
  }

  DxTradeMessage user_settings() {
    auto settings = checked<std::map<std::string, std::string>>(
        [](const Json& body, const RepeatedKeys& repeats) {
          return read_required(body, "settings", repeats, read_text_map);
        });
    if (!settings) return failed(settings.error());
    if (ws_debug_on()) ws_line("[ws] USER_SETTINGS: {} keys", settings->size());
    return message::UserSettings{std::move(*settings)};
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

}  // namespace

Result<WsEnvelope> parse_ws_envelope(std::string_view text) {
  try {
    Json root;
    EnvelopeBuilder builder(root);
    if (!Json::sax_parse(text.data(), text.data() + text.size(), &builder)) {
      return fail(Error::json(std::move(builder.error())));
    }
    return envelope_from_tree(std::move(root), std::move(builder.body_repeats()));
  } catch (const Json::exception& e) {
    return fail(Error::json(without_exception_tag(e.what())));
  }
}

DxTradeMessage WsEnvelope::into_message() && { return Decoder(std::move(*this), {}).run(); }

DxTradeMessage into_message_from(WsEnvelope envelope, std::string_view source) {
  return Decoder(std::move(envelope), source).run();
}

}  // namespace quilldesk::dxtrade

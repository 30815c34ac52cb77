/*
 * Turns broker events and application state snapshots into JSON and reads them back. Writing picks
 * a write_fields overload by the event's type; reading finds the event's name in kEventNames and
 * uses its index to choose the matching entry of kEventReaders, which fills a fresh event through
 * a read_fields overload. Both event directions rest on the name table and the variant having the
 * same order. Reading goes through ObjectReader, which remembers the first fault and turns later
 * reads into no-ops, so callers read the fields in a row and check result() once before they hand
 * out the value. The readers move strings and records out of the JSON they are given, so a value
 * can be read only once.
 */
#include "recording/event_json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "recording/recording_file.hpp"
#include "types/records_json.hpp"

namespace quilldesk::recording {

namespace {

using Out = nlohmann::ordered_json;

// ---- writing --------------------------------------------------------------

void put_number(Out& out, const char* key, const std::optional<double>& value) {
  if (value) out[key] = *value;  // a NaN or infinity is written as null
}

// An empty optional adds no key at all. ObjectReader::find takes an absent key and a null alike,
// so either one comes back as an empty optional.
template <typename T>
void put_optional(Out& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

Out write_account(const Account& a) {
  Out out = Out::object();
  out["id"] = a.id;
  put_optional(out, "accountCode", a.accountCode);
  put_optional(out, "paperMoney", a.paperMoney);
  put_optional(out, "cashType", a.cashType);
  put_optional(out, "tradeAssetTypes", a.tradeAssetTypes);
  put_optional(out, "currency", a.currency);
  return out;
}

Out write_quote(const PriceQuote& q) {
  Out out = Out::object();
  out["symbol"] = q.symbol;
  put_number(out, "bid", q.bid);
  put_number(out, "ask", q.ask);
  put_number(out, "last", q.last);
  put_optional(out, "time", q.time);
  return out;
}

Out write_locate(const ShortLocateRequest& r) {
  Out out = Out::object();
  out["id"] = r.id;
  out["symbol"] = r.symbol;
  out["destination"] = r.destination;
  out["created_at"] = r.created_at;
  if (r.quote) {
    // Four pairs that each start with a string make the JSON library build an object here, not an
    // array of arrays.
    out["quote"] = Out{{"expires_at", r.quote->expires_at},
                       {"quantity", r.quote->quantity},
                       {"price_per_share", r.quote->price_per_share},
                       {"total_cost", r.quote->total_cost}};
  }
  out["requested_quantity"] = r.requested_quantity;
  // The status is stored by its display text, and locate_status finds it again by comparing that
  // same text. Changing a display name therefore changes the recording format, and recordings with
  // the old text would fail as an unknown status.
  out["status"] = display_name(r.status);
  return out;
}

// Starts from an explicit array so that an empty list is written as []. A default-constructed
// value would be null, which the reader reports as a missing field.
template <typename List, typename Write>
Out write_list(const List& list, Write write) {
  Out out = Out::array();
  for (const auto& item : list) out.push_back(write(item));
  return out;
}

Out write_orders(const OrderList& orders) {
  Out out = Out::array();
  for (const Order& order : orders) out.push_back(to_json(order));
  return out;
}

// The lambda is needed because to_json serves several record types: its bare name cannot be passed
// as an argument, while the call inside picks the right one for T.
template <typename T>
Out write_records(const std::vector<T>& list) {
  return write_list(list, [](const T& item) { return to_json(item); });
}

// Indexed by the numeric value of BrokerLink::State when writing, and searched for that index when
// reading, so the order must follow the enum, whose values must run from 0 to 2. Value 1, for
// example, is written as "Restored", and "Restored" is cast back from index 1. A new state needs
// its name added at the same position.
constexpr std::array<std::string_view, 3> kLinkStates = {"Lost", "Restored", "RestoredDataLost"};

void write_fields(const event::Accounts& e, Out& out) {
  out["accounts"] = write_list(e.accounts, write_account);
  if (e.current) out["current"] = write_account(*e.current);
}
void write_fields(const event::AccountSwitched& e, Out& out) {
  out["account_id"] = e.account_id;
  // No list and an empty list are different things here: the first leaves the key out, the second
  // writes []. The reader keeps them apart by looking for the key before it creates the list.
  if (e.positions) out["positions"] = write_records(*e.positions);
}
void write_fields(const event::MetricsUpdate& e, Out& out) {
  out["account_id"] = e.account_id;
  out["metrics"] = to_json(e.metrics);
}
void write_fields(const event::Orders& e, Out& out) {
  out["account_id"] = e.account_id;
  out["orders"] = write_orders(e.orders);
}
void write_fields(const event::Positions& e, Out& out) {
  out["account_id"] = e.account_id;
  out["positions"] = write_records(e.positions);
}
void write_fields(const event::Instruments& e, Out& out) {
  out["instruments"] = write_records(e.instruments);
}
void write_fields(const event::PriceUpdate& e, Out& out) {
  out["quote"] = write_quote(e.quote);
  out["delayed"] = e.delayed;
  out["whole"] = e.whole;
  out["line"] = e.line;
}
void write_fields(const event::ShortLocateDestinations& e, Out& out) {
  out["destinations"] = e.destinations;
}
void write_fields(const event::ShortLocateUpdate& e, Out& out) {
  out["request"] = write_locate(e.request);
}
void write_fields(const event::OrderRejection& e, Out& out) {
  out["order_code"] = e.order_code;
  out["symbol"] = e.symbol;
  out["reason"] = e.reason;
}
void write_fields(const event::DefaultRoutes& e, Out& out) { out["routes"] = e.routes; }
void write_fields(const event::UserSettings& e, Out& out) { out["settings"] = e.settings; }
// Nothing but the event's name is recorded. The empty overload must still exist, since std::visit
// has to compile for every alternative of the variant.
void write_fields(const event::StreamIdle&, Out&) {}
void write_fields(const event::ConnectionLost& e, Out& out) { out["reason"] = e.reason; }
void write_fields(const event::BrokerLink& e, Out& out) {
  out["state"] = kLinkStates[static_cast<std::size_t>(e.state)];
  out["text"] = e.text;
}
void write_fields(const event::StreamStall& e, Out& out) {
  out["stalled"] = e.stalled;
  out["after_ms"] = e.after.count();
}
void write_fields(const event::Notice& e, Out& out) { out["text"] = e.text; }

// ---- reading --------------------------------------------------------------

// Reads the members of one object; the first fault is kept, with the path
// of the field it was found in, and every later read does nothing.
class ObjectReader {
 public:
  // Holds a reference, so the JSON object must outlive the reader. A value that is not an object
  // is recorded as a fault at once, which makes every later read do nothing; the text then has no
  // field part, as in "state: expected an object".
  ObjectReader(Json& object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object_.is_object()) fail("", "expected an object");
  }

  [[nodiscard]] bool ok() const { return !fault_; }
  [[nodiscard]] Result<void> result() const {
    if (fault_) return std::unexpected(Error::json(*fault_));
    return {};
  }

  // The member, or null when absent (or after a fault).
  Json* find(std::string_view key) {
    if (fault_) return nullptr;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  // Null means that the caller should just return: either the missing field has been recorded
  // here, or an earlier fault already stands.
  Json* need(std::string_view key) {
    Json* value = find(key);
    if (!value && !fault_) fail(key, "missing field");
    return value;
  }

  void text(std::string_view key, std::string& out) {
    if (Json* v = need(key)) take_text(key, *v, out);
  }
  void text(std::string_view key, std::optional<std::string>& out) {
    // The optional is filled before the type is checked, so a value of the wrong type leaves an
    // empty string in it. That does no harm as long as the caller drops the whole object when
    // result() reports the fault. The other optional overloads that use emplace() work the same
    // way.
    if (Json* v = find(key)) take_text(key, *v, out.emplace());
  }
  void flag(std::string_view key, bool& out) {
    if (Json* v = need(key)) {
      if (v->is_boolean()) out = v->get<bool>();
      else fail(key, "expected a boolean");
    }
  }
  void flag(std::string_view key, std::optional<bool>& out) {
    if (Json* v = find(key)) {
      if (v->is_boolean()) out = v->get<bool>();
      else fail(key, "expected a boolean");
    }
  }
  void number(std::string_view key, double& out) {
    if (Json* v = need(key)) take_number(key, *v, out);
  }
  void number(std::string_view key, std::optional<double>& out) {
    if (Json* v = find(key)) take_number(key, *v, out.emplace());
  }
  template <typename Int>
  void integer(std::string_view key, Int& out) {
    if (Json* v = need(key)) take_integer(key, *v, out);
  }
  template <typename Int>
  void integer(std::string_view key, std::optional<Int>& out) {
    if (Json* v = find(key)) take_integer(key, *v, out.emplace());
  }
  // Appends to `out` and moves the strings out of the JSON array. A bad item stops the loop with
  // the earlier strings already taken, so after a fault neither side is whole.
  void texts(std::string_view key, std::vector<std::string>& out) {
    Json* v = need(key);
    if (!v) return;
    if (!v->is_array()) return fail(key, "expected an array");
    for (Json& item : *v) {
      if (!item.is_string()) return fail(key, "expected an array of strings");
      out.push_back(std::move(item.get_ref<std::string&>()));
    }
  }
  template <typename Map>
  void text_map(std::string_view key, Map& out) {
    Json* v = need(key);
    if (!v) return;
    // The library's conversion throws when the value is not an object or holds something other
    // than strings. The catch turns that into an ordinary fault, so that the exception does not
    // leave the reader.
    try {
      out = v->get<Map>();
    } catch (const nlohmann::json::exception&) {
      fail(key, "expected an object of strings");
    }
  }
  // A trading record by its own reader.
  template <JsonRecord T>
  void record(std::string_view key, T& out) {
    // The member is moved into the record's reader and must not be read again afterwards.
    if (Json* v = need(key)) take_record(key, std::move(*v), out);
  }
  template <JsonRecord T>
  void record(std::string_view key, std::optional<T>& out) {
    if (Json* v = find(key)) take_record(key, std::move(*v), out.emplace());
  }
  // Calls `read` with each item and its full path, such as "state: field `accounts`[2]", and stops
  // at the first item that fails. The item's error text already starts with that path, so it goes
  // to fail_with; fail would put the path in front a second time.
  template <typename T, typename Read>
  void list(std::string_view key, std::vector<T>& out, Read read) {
    Json* v = need(key);
    if (!v) return;
    if (!v->is_array()) return fail(key, "expected an array");
    out.reserve(v->size());
    for (std::size_t i = 0; i < v->size(); ++i) {
      auto item = read((*v)[i], fmt::format("{}: field `{}`[{}]", where_, key, i));
      if (!item) return fail_with(fault_text(item.error()));
      out.push_back(std::move(*item));
    }
  }
  // Hands the whole array to the record list reader, which also decides whether the value is a
  // list at all. That reader does not know where the list stands, so its text goes through fail,
  // which puts the object's path and the key in front.
  template <JsonRecord T>
  void records(std::string_view key, std::vector<T>& out) {
    Json* v = need(key);
    if (!v) return;
    auto list = record_list_from_json<T>(std::move(*v));
    if (!list) return fail(key, fault_text(list.error()));
    out = std::move(*list);
  }

  // Only the first fault is kept, since later ones may merely follow from it. A missing `text` in
  // a Notice gives "event `Notice`: field `text`: missing field"; with an empty key the field part
  // is left out.
  void fail(std::string_view key, std::string_view what) {
    if (fault_) return;
    fault_ = key.empty() ? fmt::format("{}: {}", where_, what)
                         : fmt::format("{}: field `{}`: {}", where_, key, what);
  }
  // For a text that already carries its full path, as the errors of nested readers do.
  void fail_with(std::string text) {
    if (!fault_) fault_ = std::move(text);
  }
  const std::string& where() const { return where_; }

 private:
  void take_text(std::string_view key, Json& v, std::string& out) {
    if (v.is_string()) out = std::move(v.get_ref<std::string&>());
    else fail(key, "expected a string");
  }
  // Integers are accepted too, so 5 reads as 5.0. take_integer is stricter: it refuses a
  // floating-point value even when it is whole, such as 5.0.
  void take_number(std::string_view key, const Json& v, double& out) {
    if (v.is_number()) out = v.get<double>();
    else fail(key, "expected a number");
  }
  template <typename Int>
  void take_integer(std::string_view key, const Json& v, Int& out) {
    if (v.is_number_integer()) out = v.get<Int>();
    else fail(key, "expected an integer");
  }
  template <JsonRecord T>
  void take_record(std::string_view key, Json&& v, T& out) {
    auto read = record_from_json<T>(std::move(v));
    if (!read) return fail(key, fault_text(read.error()));
    out = std::move(*read);
  }

  Json& object_;
  std::string where_;
  std::optional<std::string> fault_;
};

Result<Account> read_account(Json& value, std::string where) {
  Account a;
  ObjectReader r(value, std::move(where));
  r.text("id", a.id);
  r.text("accountCode", a.accountCode);
  r.flag("paperMoney", a.paperMoney);
  r.text("cashType", a.cashType);
  // texts() treats its field as required, so the key is looked for first. Without this test an
  // account with no asset types would fail as a missing field.
  if (r.find("tradeAssetTypes")) r.texts("tradeAssetTypes", a.tradeAssetTypes.emplace());
  r.text("currency", a.currency);
  if (auto ok = r.result(); !ok) return std::unexpected(ok.error());
  return a;
}

Result<PriceQuote> read_quote(Json& value, std::string where) {
  PriceQuote q;
  ObjectReader r(value, std::move(where));
  r.text("symbol", q.symbol);
  r.number("bid", q.bid);
  r.number("ask", q.ask);
  r.number("last", q.last);
  r.integer("time", q.time);
  if (auto ok = r.result(); !ok) return std::unexpected(ok.error());
  return q;
}

// The reverse of display_name, found by trying each status listed here. A status added to the enum
// must be added to this list as well, or it could be written but not read back.
std::optional<ShortLocateStatus> locate_status(std::string_view name) {
  for (auto status : {ShortLocateStatus::Pending, ShortLocateStatus::Quoted,
                      ShortLocateStatus::Accepted, ShortLocateStatus::Declined,
                      ShortLocateStatus::Expired, ShortLocateStatus::Failed}) {
    if (display_name(status) == name) return status;
  }
  return std::nullopt;
}

Result<ShortLocateRequest> read_locate(Json& value, std::string where) {
  ShortLocateRequest req;
  ObjectReader r(value, std::move(where));
  r.text("id", req.id);
  r.text("symbol", req.symbol);
  r.text("destination", req.destination);
  r.text("created_at", req.created_at);
  if (Json* quote = r.find("quote")) {
    ShortLocateQuote& q = req.quote.emplace();
    // The nested object gets its own reader, so that its faults name the longer path. That
    // reader's fault is not seen by `r`, which is why it has to be checked and returned inside
    // this block.
    ObjectReader qr(*quote, r.where() + ": field `quote`");
    qr.text("expires_at", q.expires_at);
    qr.integer("quantity", q.quantity);
    qr.number("price_per_share", q.price_per_share);
    qr.number("total_cost", q.total_cost);
    if (auto ok = qr.result(); !ok) return std::unexpected(ok.error());
  }
  r.integer("requested_quantity", req.requested_quantity);
  std::string status;
  r.text("status", status);
  // After an earlier fault `status` may still be empty, and there is no point in looking it up;
  // the first fault is the one to report.
  if (r.ok()) {
    if (auto known = locate_status(status)) req.status = *known;
    else r.fail("status", fmt::format("unknown status `{}`", status));
  }
  if (auto ok = r.result(); !ok) return std::unexpected(ok.error());
  return req;
}

// OrderList is built from a finished vector. After a fault the vector is empty and so is the list,
// but the caller then drops the whole result.
void read_orders(ObjectReader& r, std::string_view key, OrderList& out) {
  std::vector<Order> orders;
  r.records(key, orders);
  out = OrderList(std::move(orders));
}

void read_fields(ObjectReader& r, event::Accounts& e) {
  r.list("accounts", e.accounts, read_account);
  // find also gives null after a fault in `accounts`, so the current account is not read in that
  // case and the first fault stays.
  if (Json* current = r.find("current")) {
    auto account = read_account(*current, r.where() + ": field `current`");
    if (!account) return r.fail_with(fault_text(account.error()));
    e.current = std::move(*account);
  }
}
void read_fields(ObjectReader& r, event::AccountSwitched& e) {
  r.text("account_id", e.account_id);
  if (r.find("positions")) r.records("positions", e.positions.emplace());
}
void read_fields(ObjectReader& r, event::MetricsUpdate& e) {
  r.text("account_id", e.account_id);
  r.record("metrics", e.metrics);
}
void read_fields(ObjectReader& r, event::Orders& e) {
  r.text("account_id", e.account_id);
  read_orders(r, "orders", e.orders);
}
void read_fields(ObjectReader& r, event::Positions& e) {
  r.text("account_id", e.account_id);
  r.records("positions", e.positions);
}
void read_fields(ObjectReader& r, event::Instruments& e) {
  r.records("instruments", e.instruments);
}
void read_fields(ObjectReader& r, event::PriceUpdate& e) {
  // When the quote is missing, need has recorded the fault and the reads below do nothing, so no
  // early return is required for that case.
  if (Json* quote = r.need("quote")) {
    auto read = read_quote(*quote, r.where() + ": field `quote`");
    if (!read) return r.fail_with(fault_text(read.error()));
    e.quote = std::move(*read);
  }
  r.flag("delayed", e.delayed);
  r.flag("whole", e.whole);
  r.integer("line", e.line);
}
void read_fields(ObjectReader& r, event::ShortLocateDestinations& e) {
  r.texts("destinations", e.destinations);
}
void read_fields(ObjectReader& r, event::ShortLocateUpdate& e) {
  if (Json* request = r.need("request")) {
    auto read = read_locate(*request, r.where() + ": field `request`");
    if (!read) return r.fail_with(fault_text(read.error()));
    e.request = std::move(*read);
  }
}
void read_fields(ObjectReader& r, event::OrderRejection& e) {
  r.text("order_code", e.order_code);
  r.text("symbol", e.symbol);
  r.text("reason", e.reason);
}
void read_fields(ObjectReader& r, event::DefaultRoutes& e) { r.text_map("routes", e.routes); }
void read_fields(ObjectReader& r, event::UserSettings& e) { r.text_map("settings", e.settings); }
void read_fields(ObjectReader&, event::StreamIdle&) {}
void read_fields(ObjectReader& r, event::ConnectionLost& e) { r.text("reason", e.reason); }
void read_fields(ObjectReader& r, event::BrokerLink& e) {
  std::string state;
  r.text("state", state);
  r.text("text", e.text);
  // Without a state text there is nothing to match, and the recorded fault already explains why.
  if (!r.ok()) return;
  for (std::size_t i = 0; i < kLinkStates.size(); ++i) {
    if (kLinkStates[i] == state) {
      e.state = static_cast<event::BrokerLink::State>(i);
      return;
    }
  }
  r.fail("state", fmt::format("unknown state `{}`", state));
}
void read_fields(ObjectReader& r, event::StreamStall& e) {
  // The reader handles plain integers, not durations, so the count is read into a local and
  // converted. If the read fails, zero is stored, but read_event then discards the event.
  std::int64_t after = 0;
  r.flag("stalled", e.stalled);
  r.integer("after_ms", after);
  e.after = std::chrono::milliseconds(after);
}
void read_fields(ObjectReader& r, event::Notice& e) { r.text("text", e.text); }

// The events' names, in the variant's order: the name a line gives its event.
constexpr std::array<std::string_view, std::variant_size_v<BrokerEvent>> kEventNames = {
    "Accounts",   "AccountSwitched", "MetricsUpdate", "Orders",
    "Positions",  "Instruments",     "PriceUpdate",   "ShortLocateDestinations",
    "ShortLocateUpdate", "OrderRejection", "DefaultRoutes", "UserSettings",
    "StreamIdle", "ConnectionLost",  "BrokerLink",    "StreamStall",
    "Notice"};

// Walks the variant's alternatives at compile time until it meets T. A type that is not in
// BrokerEvent runs past the last alternative and does not compile.
template <typename T, std::size_t I = 0>
constexpr std::size_t index_of() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, BrokerEvent>, T>) return I;
  else return index_of<T, I + 1>();
}

// The common path for all event types: the type selects the name used in error texts and the
// read_fields overload. The event is wrapped into the variant only after result() has shown no
// fault, so a half-filled event is never returned.
template <typename T>
Result<BrokerEvent> read_event(Json& value) {
  T e{};
  ObjectReader r(value, fmt::format("event `{}`", kEventNames[index_of<T>()]));
  read_fields(r, e);
  if (auto ok = r.result(); !ok) return std::unexpected(ok.error());
  return BrokerEvent(std::move(e));
}

using EventReader = Result<BrokerEvent> (*)(Json& value);

// Makes one read_event instance per alternative. They all share one function pointer type, so an
// index found at run time can select a reader for a type fixed at compile time.
template <std::size_t... I>
constexpr std::array<EventReader, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {&read_event<std::variant_alternative_t<I, BrokerEvent>>...};
}
// {name, reader} by the variant's index.
constexpr auto kEventReaders =
    make_readers(std::make_index_sequence<std::variant_size_v<BrokerEvent>>{});

// There is no ObjectReader for a bare list, so the path is put in front by hand. For key A the
// text begins "state: field `pending_positions`.A: ".
Result<std::vector<Position>> read_position_list(Json& value, std::string where) {
  auto list = record_list_from_json<Position>(std::move(value));
  if (!list) return std::unexpected(Error::json(fmt::format("{}: {}", where, fault_text(list.error()))));
  return list;
}

Result<OrderList> read_order_list(Json& value, std::string where) {
  auto list = record_list_from_json<Order>(std::move(value));
  if (!list) return std::unexpected(Error::json(fmt::format("{}: {}", where, fault_text(list.error()))));
  return OrderList(std::move(*list));
}

// A JSON object of `read` values by key.
template <typename Map, typename Read>
void read_keyed(ObjectReader& r, std::string_view key, Map& out, Read read) {
  // An empty object is valid and leaves the map empty, while a missing or null member is a fault.
  // The writer therefore has to write {} for an empty map.
  Json* v = r.need(key);
  if (!v) return;
  if (!v->is_object()) return r.fail(key, "expected an object");
  for (auto& [name, item] : v->items()) {
    auto value = read(item, fmt::format("{}: field `{}`.{}", r.where(), key, name));
    if (!value) return r.fail_with(fault_text(value.error()));
    out.emplace(name, std::move(*value));
  }
}

}  // namespace

Out event_to_json(const BrokerEvent& event) {
  Out out = Out::object();
  // The ordered JSON type keeps insertion order, so setting the name first puts it at the front of
  // the written object.
  out["event"] = kEventNames[event.index()];
  std::visit([&out](const auto& e) { write_fields(e, out); }, event);
  return out;
}

// Uses up `value`, even when reading fails partway.
Result<BrokerEvent> event_from_json(Json&& value) {
  if (!value.is_object()) return std::unexpected(Error::json("an event is a JSON object"));
  auto name = value.find("event");
  if (name == value.end() || !name->is_string())
    return std::unexpected(Error::json("missing field `event`"));
  // A reference into `value`, not a copy. It stays good while the readers run because none of them
  // reads or moves the `event` member.
  const auto& text = name->get_ref<const std::string&>();
  for (std::size_t i = 0; i < kEventNames.size(); ++i) {
    if (kEventNames[i] == text) return kEventReaders[i](value);
  }
  return std::unexpected(Error::json(fmt::format("unknown event `{}`", text)));
}

Out state_to_json(const AppState& state) {
  Out out = Out::object();
  if (state.metrics) out["metrics"] = to_json(*state.metrics);
  out["accounts"] = write_list(state.accounts, write_account);
  if (state.current_account) out["current_account"] = write_account(*state.current_account);
  out["positions"] = write_records(state.positions);
  out["orders"] = write_orders(state.orders);
  out["instruments"] = write_records(state.instruments);
  out["short_locate_destinations"] = state.short_locate_destinations;
  out["short_locates"] = write_list(state.short_locates, write_locate);
  // By symbol, so that the file is the same for the same state.
  std::map<std::string, const QuoteEntry*> quotes;
  // The sorted map holds pointers to the entries, which avoids copying them; they stay valid
  // because `state` is not changed while it is written.
  for (const auto& [symbol, entry] : state.quotes) quotes.emplace(symbol, &entry);
  Out quote_list = Out::array();
  for (const auto& [symbol, entry] : quotes) {
    quote_list.push_back(
        Out{{"quote", write_quote(*entry)}, {"delayed", entry->delayed}, {"line", entry->line}});
  }
  out["quotes"] = std::move(quote_list);
  // Sorted by account id for the same reason as the quotes, again through pointers.
  std::map<std::string, const AccountMetrics*> cache;
  for (const auto& [id, metrics] : state.metrics_cache) cache.emplace(id, &metrics);
  // Starts as an explicit object so that an empty cache is written as {}, which read_keyed
  // requires. Insertion order is kept, so the keys come out in the sorted order of the loop.
  Out cache_out = Out::object();
  for (const auto& [id, metrics] : cache) cache_out[id] = to_json(*metrics);
  out["metrics_cache"] = std::move(cache_out);
  out["default_routes"] = state.default_routes;
  out["user_settings"] = state.user_settings;
  Out parked_positions = Out::object();
  // The temporary std::map sorts by account id; unlike the pointer maps above it copies the lists.
  // The range-for keeps it alive until the loop ends.
  for (const auto& [id, list] : std::map(state.pending_positions.begin(), state.pending_positions.end()))
    parked_positions[id] = write_records(list);
  out["pending_positions"] = std::move(parked_positions);
  Out parked_orders = Out::object();
  for (const auto& [id, list] : std::map(state.pending_orders.begin(), state.pending_orders.end()))
    parked_orders[id] = write_orders(list);
  out["pending_orders"] = std::move(parked_orders);
  return out;
}

// Fields are looked up by name, so their order in the JSON does not matter. The order of the reads
// only decides which fault is reported when there are several.
Result<AppState> state_from_json(Json&& value) {
  AppState state;
  ObjectReader r(value, "state");
  r.record("metrics", state.metrics);
  r.list("accounts", state.accounts, read_account);
  if (Json* current = r.find("current_account")) {
    auto account = read_account(*current, "state: field `current_account`");
    // Can return directly, without going through the reader: find gave a value, so no earlier
    // fault is waiting to be reported.
    if (!account) return std::unexpected(account.error());
    state.current_account = std::move(*account);
  }
  r.records("positions", state.positions);
  read_orders(r, "orders", state.orders);
  r.records("instruments", state.instruments);
  r.texts("short_locate_destinations", state.short_locate_destinations);
  r.list("short_locates", state.short_locates, read_locate);
  std::vector<QuoteEntry> quotes;
  r.list("quotes", quotes, [](Json& item, std::string where) -> Result<QuoteEntry> {
    QuoteEntry entry;
    // `where` is copied into the reader, not moved, because the path of the nested quote is built
    // from it below.
    ObjectReader qr(item, where);
    if (Json* quote = qr.need("quote")) {
      auto read = read_quote(*quote, where + ": field `quote`");
      if (!read) return std::unexpected(read.error());
      // The quote is assigned before `delayed` and `line` are read, so the assignment cannot
      // disturb those two.
      entry = std::move(*read);
    }
    qr.flag("delayed", entry.delayed);
    qr.integer("line", entry.line);
    if (auto ok = qr.result(); !ok) return std::unexpected(ok.error());
    return entry;
  });
  for (QuoteEntry& entry : quotes) {
    // The key is copied before the entry, which holds the symbol, is moved into the map.
    std::string symbol = entry.symbol;
    state.quotes.emplace(std::move(symbol), std::move(entry));
  }
  read_keyed(r, "metrics_cache", state.metrics_cache,
             [](Json& item, std::string where) -> Result<AccountMetrics> {
               auto read = record_from_json<AccountMetrics>(std::move(item));
               if (!read)
                 return std::unexpected(
                     Error::json(fmt::format("{}: {}", where, fault_text(read.error()))));
               return read;
             });
  r.text_map("default_routes", state.default_routes);
  r.text_map("user_settings", state.user_settings);
  read_keyed(r, "pending_positions", state.pending_positions, read_position_list);
  read_keyed(r, "pending_orders", state.pending_orders, read_order_list);
  // The one check for all the reads made through `r`. After a fault `state` may be partly filled,
  // with the quotes read before it already in place, and it is dropped here.
  if (auto ok = r.result(); !ok) return std::unexpected(ok.error());
  return state;
}

}  // namespace quilldesk::recording

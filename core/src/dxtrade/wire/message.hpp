// The DXtrade stream's message catalogue: WsEnvelope (one JSON segment of a
// frame) and DxTradeMessage, the decoded form of an envelope.
//
// An envelope is a JSON object {"type": text (required), "accountId": any,
// "body": any}, or an array [type, accountId, body] whose trailing elements
// may be left out. Missing accountId and body are null; unknown keys are
// ignored; the whole text must be that one value, with optional white space
// around it. parse_ws_envelope fails (Error::json) on anything else, on a
// key given twice in the envelope object, and on nesting deeper than
// kMaxEnvelopeDepth (a bound on the recursion of later JSON printing).
//
// into_message never fails: every envelope gives exactly one of the 16
// variants. The type name is matched exactly (case-sensitive); a known
// type whose body does not have its shape becomes Unhandled after the
// type's "[ws] Failed to parse ..." line, and so does every unknown type.
// Body shapes and reading rules (json/json_field_table.hpp holds the rules):
//
//   ACCOUNTS            {"currentAccount"?, "availableAccounts"?: [account]}
//   ACCOUNT_SWITCHED    anything; the body's "accountId" when it is a string
//   ACCOUNT_METRICS     {"allMetrics"?: AccountMetrics}; Unhandled when absent
//   ORDERS              [Order], each completed by fill_in_order and
//                       kept in its shared block (OrderList)
//   POSITIONS           [Position]
//   QUOTE / TRADE       [QuoteWire] / [TradeWire]; items without symbol dropped
//   SUMMARY             [SummaryWire], decoded and then dropped
//   SHORT_LOCATE_DESTINATIONS  {"destinationCodes"?: [text]}
//   SHORT_LOCATE_ORDER  [ShortLocateOrderWire]
//   SHORT_LOCATE_UPDATE / _QUOTE / _STATUS / _REQUEST   ShortLocateUpdateBody
//   INSTRUMENTS         [Instrument]
//   VARO_DEFAULT_BROKERAGE_ROUTING  {"defaultRoutes": {id: {kind: route}}}
//   USER_SETTINGS       {"settings": {name: value}}
//   MESSAGE             [notice]; the first TRADE_LOG notice whose
//                       parametersTO.orderStatus is "REJECTED" and whose
//                       rejectReason is not empty gives OrderRejected
//
// A key given twice inside a body does not spoil the envelope: the body
// keeps the later value, and the repeat fails the body ("duplicate field
// `key`") only where the body's reader reads that key: a field of a record
// or wire object, a key of a map of text. A repeat inside a value kept raw
// (an order's "instruments", a position's "takeProfit"), inside an account's
// "id" or under a key the reader ignores changes nothing, so one such item
// does not drop the whole list. ACCOUNT_SWITCHED and MESSAGE read their
// bodies as plain values and use what the body holds.
//
// Lines on standard error (diag_line): the debug ones only when
// QUILLDESK_DEBUG was set when the wire code first looked (read once per
// process); "[ws] ORDER REJECTED: symbol={} reason={}" always.
//
// Plain values; the functions are thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "dxtrade/wire/wire_records.hpp"
#include "types/order_list.hpp"
#include "types/records.hpp"
#include "types/records_json.hpp"

namespace quilldesk::dxtrade {

namespace message {

struct Accounts {
  std::vector<DxTradeAccount> accounts;  // "availableAccounts", in server order
  std::optional<DxTradeAccount> current;
  bool operator==(const Accounts&) const = default;
};
struct AccountSwitched {
  std::string account_id;  // empty when the body named none as a string
  bool operator==(const AccountSwitched&) const = default;
};
struct Metrics {
  AccountMetrics metrics;
  std::string account_id;  // the envelope's account text, may be empty
  bool operator==(const Metrics&) const = default;
};
struct Orders {
  std::string account_id;
  OrderList orders;  // after fill_in_order; each record shared, without its instruments block
  bool operator==(const Orders&) const = default;
};
struct Positions {
  std::string account_id;
  std::vector<Position> positions;
  bool operator==(const Positions&) const = default;
};
struct Instruments {
  std::vector<Instrument> instruments;
  bool operator==(const Instruments&) const = default;
};
struct Quotes {
  std::vector<PriceQuote> quotes;
  bool operator==(const Quotes&) const = default;
};
struct Trades {
  std::vector<PriceQuote> quotes;
  bool operator==(const Trades&) const = default;
};
struct Summaries {
  std::vector<PriceQuote> quotes;  // the previous close alone
  bool operator==(const Summaries&) const = default;
};
struct ShortLocateDestinations {
  std::vector<std::string> destinations;
  bool operator==(const ShortLocateDestinations&) const = default;
};
struct ShortLocate {
  ShortLocateRequest request;
  bool operator==(const ShortLocate&) const = default;
};
struct ShortLocateList {
  std::vector<ShortLocateRequest> requests;
  bool operator==(const ShortLocateList&) const = default;
};
struct DefaultRoutes {
  std::map<std::string, std::map<std::string, std::string>> routes;  // account -> kind -> route
  bool operator==(const DefaultRoutes&) const = default;
};
struct UserSettings {
  std::map<std::string, std::string> settings;
  bool operator==(const UserSettings&) const = default;
};
struct OrderRejected {
  std::string order_code;
  std::string symbol;
  std::string reason;
  bool operator==(const OrderRejected&) const = default;
};
// An unknown type, or a known type whose body did not decode.
struct Unhandled {
  std::string type;
  Json body;
  bool operator==(const Unhandled&) const = default;
};

}  // namespace message

using DxTradeMessage =
    std::variant<message::Accounts, message::AccountSwitched, message::Metrics, message::Orders,
                 message::Positions, message::Instruments, message::Quotes, message::Trades,
                 message::Summaries, message::ShortLocateDestinations, message::ShortLocate,
                 message::ShortLocateList, message::DefaultRoutes, message::UserSettings,
                 message::OrderRejected, message::Unhandled>;

inline constexpr std::size_t kMaxEnvelopeDepth = kMaxJsonDepth;

struct WsEnvelope {
  std::string type;
  Json accountId;  // null when absent
  Json body;       // null when absent
  // The keys found twice inside the body (the body holds the later values).
  RepeatedKeys body_repeats;

  // Decodes the body by the catalogue above. The envelope is consumed.
  [[nodiscard]] DxTradeMessage into_message() &&;
};

[[nodiscard]] Result<WsEnvelope> parse_ws_envelope(std::string_view text);

// into_message for an envelope just parsed from `source` (its whole text):
// big bodies are moved into the records instead of copied, and a body that
// fails to decode is read again from `source` so that Unhandled still
// carries it whole. Same result as into_message.
[[nodiscard]] DxTradeMessage into_message_from(WsEnvelope envelope, std::string_view source);

// parse_ws_envelope and into_message_from in one call, with the same result
// and errors. The orders of an ORDERS body that follows its type are read one
// at a time as the parser meets them, each straight into the shared block the
// event keeps, so the body is never held whole as a value tree (a full order
// list runs to megabytes) and the orders are never moved. With the debug switch on
// the raw body line needs the whole body: the two calls are made, after the
// line "[ws] Got message type={} accountId={}" (account id as compact JSON).
[[nodiscard]] Result<DxTradeMessage> decode_ws_message(std::string_view text);

}  // namespace quilldesk::dxtrade

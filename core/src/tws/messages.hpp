// The TWS API messages our client sends and reads, as plain records.
//
// Field names follow the TWS API's own names in lower snake case. Only the
// fields our connector uses, or that must be read to keep a decoder in step
// with a message's later fields, are kept. Optional numbers are the ones TWS
// may send as "unset". Plain values; copy and move freely between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quilldesk::tws {

struct Contract {
  std::int64_t con_id = 0;
  std::string symbol;
  std::string sec_type;
  std::string last_trade_date_or_contract_month;
  double strike = 0;
  std::string right;
  std::string multiplier;
  std::string exchange;
  std::string primary_exchange;
  std::string currency;
  std::string local_symbol;
  std::string trading_class;

  bool operator==(const Contract&) const = default;
};

// A stock on the SMART exchange in USD.
Contract stock_contract(std::string symbol);

// ---- Client -> TWS ---------------------------------------------------------

// A plain stock order; every other order attribute stays at the client
// default when it is encoded.
struct OrderRequest {
  std::string action;  // "BUY" or "SELL"
  double total_quantity = 0;
  std::string order_type;           // "MKT" or "LMT"
  std::optional<double> lmt_price;  // LMT only
  std::string tif;                  // "DAY", "GTC", "IOC"
  std::string account;
};

enum class MarketDataType : int { Live = 1, Frozen = 2, Delayed = 3, DelayedFrozen = 4 };

// ---- TWS -> client ---------------------------------------------------------

struct ManagedAccounts {
  std::vector<std::string> accounts;  // in the order sent, empty pieces dropped
};

struct NextValidId {
  std::int32_t order_id = 0;
};

// errMsg: real errors, warnings and plain notices alike.
struct ErrorMessage {
  std::int32_t id = -1;  // -1 for connection notices, else an order or request id
  std::int32_t code = 0;
  std::string message;
  std::string advanced_order_reject_json;

  bool operator==(const ErrorMessage&) const = default;
};

// Codes TWS sends as information: nothing failed.
bool is_informational(std::int32_t code);

struct OrderFields {
  std::string action;  // BUY, SELL, SSHORT, SLONG
  std::optional<double> total_quantity;
  std::string order_type;
  std::optional<double> lmt_price;
  std::optional<double> aux_price;
  std::string tif;
  std::string account;
  std::int32_t client_id = 0;
  std::int64_t perm_id = 0;
  std::int32_t parent_id = 0;

  bool operator==(const OrderFields&) const = default;
};

struct OrderState {
  std::string status;

  bool operator==(const OrderState&) const = default;
};

struct OpenOrder {
  std::int32_t order_id = 0;
  Contract contract;
  OrderFields order;
  OrderState state;

  bool operator==(const OpenOrder&) const = default;
};

struct OrderStatus {
  std::int32_t order_id = 0;
  std::string status;
  std::optional<double> filled;
  std::optional<double> remaining;
  double avg_fill_price = 0;
  std::int64_t perm_id = 0;
  std::int32_t parent_id = 0;
  double last_fill_price = 0;
  std::int32_t client_id = 0;
  std::string why_held;
  double mkt_cap_price = 0;

  bool operator==(const OrderStatus&) const = default;
};

struct OpenOrderEnd {
  bool operator==(const OpenOrderEnd&) const = default;
};

struct PositionMessage {
  std::string account;
  Contract contract;
  std::optional<double> position;  // signed; negative = short
  double avg_cost = 0;

  bool operator==(const PositionMessage&) const = default;
};

struct PositionEnd {
  bool operator==(const PositionEnd&) const = default;
};

struct AccountSummaryEntry {
  std::int32_t req_id = 0;
  std::string account;
  std::string tag;
  std::string value;
  std::string currency;

  bool operator==(const AccountSummaryEntry&) const = default;
};

struct AccountSummaryEnd {
  std::int32_t req_id = 0;

  bool operator==(const AccountSummaryEnd&) const = default;
};

struct PnlMessage {
  std::int32_t req_id = 0;
  std::optional<double> daily_pnl;
  std::optional<double> unrealized_pnl;
  std::optional<double> realized_pnl;

  bool operator==(const PnlMessage&) const = default;
};

// One entry of a matching-symbols answer.
struct SymbolSample {
  Contract contract;  // con_id, symbol, sec_type, primary_exchange, currency
  std::vector<std::string> derivative_sec_types;
  std::string description;
  std::string issuer_id;

  bool operator==(const SymbolSample&) const = default;
};

struct SymbolSamples {
  std::int32_t req_id = 0;
  std::vector<SymbolSample> samples;

  bool operator==(const SymbolSamples&) const = default;
};

struct ContractDetails {
  Contract contract;
  std::string market_name;
  double min_tick = 0;
  std::string order_types;
  std::string valid_exchanges;
  std::string long_name;
  std::string industry;
  std::string category;
  std::string subcategory;
  std::string time_zone_id;
  std::string trading_hours;  // day entries separated by ';'
  std::string liquid_hours;
  std::vector<std::pair<std::string, std::string>> sec_ids;
  std::string stock_type;
  std::optional<double> min_size;
  std::optional<double> size_increment;

  bool operator==(const ContractDetails&) const = default;
};

struct ContractData {
  std::int32_t req_id = 0;
  ContractDetails details;
};

struct ContractDataEnd {
  std::int32_t req_id = 0;
};

struct TickPrice {
  std::int32_t req_id = 0;
  std::int32_t tick_type = 0;
  double price = 0;
  std::optional<double> size;
  std::int32_t attr_mask = 0;
};

struct TickSize {
  std::int32_t req_id = 0;
  std::int32_t tick_type = 0;
  std::optional<double> size;
};

struct MarketDataTypeMessage {
  std::int32_t req_id = 0;
  std::int32_t market_data_type = 0;
};

// One fill of an order (execDetails). `time` is TWS's text as sent
// ("yyyymmdd hh:mm:ss", then a time-zone name when TWS gives one).
struct Execution {
  std::int32_t req_id = 0;  // -1 for a fill as it happens
  std::int32_t order_id = 0;
  Contract contract;
  std::string exec_id;
  std::string time;
  std::string account;
  std::string side;  // "BOT" or "SLD"
  std::optional<double> shares;
  double price = 0;
  std::int64_t perm_id = 0;
  std::int32_t client_id = 0;
  std::optional<double> cum_qty;
  double avg_price = 0;

  bool operator==(const Execution&) const = default;
};

// The commission of one execution (commissionReport), which TWS sends after
// its execDetails. realized_pnl is the fill's realized profit and loss net
// of commission when the fill closed something; TWS sends the unset value
// (absent here) for a fill that only opened.
struct CommissionReport {
  std::string exec_id;
  std::optional<double> commission;
  std::string currency;
  std::optional<double> realized_pnl;

  bool operator==(const CommissionReport&) const = default;
};

// The end of a reqExecutions answer (execDetailsEnd).
struct ExecutionsEnd {
  std::int32_t req_id = 0;

  bool operator==(const ExecutionsEnd&) const = default;
};

// One of the day's orders in a final state (completedOrder). TWS names it by
// permId alone: order.client_id stays 0 and there is no order id.
// total_quantity is the part left unfilled, filled_quantity the part that
// traded (their sum is the size ordered).
struct CompletedOrder {
  Contract contract;
  OrderFields order;
  OrderState state;  // Filled, Cancelled, ApiCancelled, Inactive, ...
  std::optional<double> filled_quantity;
  std::string completed_time;

  bool operator==(const CompletedOrder&) const = default;
};

struct CompletedOrdersEnd {
  bool operator==(const CompletedOrdersEnd&) const = default;
};

// A frame we read to its id only: a message we need not decode (other
// ticks) or one we do not know.
struct SkippedMessage {
  std::int32_t message_id = 0;
};

using InboundMessage =
    std::variant<ManagedAccounts, NextValidId, ErrorMessage, OpenOrder, OrderStatus, OpenOrderEnd,
                 PositionMessage, PositionEnd, AccountSummaryEntry, AccountSummaryEnd, PnlMessage,
                 SymbolSamples, ContractData, ContractDataEnd, TickPrice, TickSize,
                 MarketDataTypeMessage, Execution, CommissionReport, ExecutionsEnd,
                 CompletedOrder, CompletedOrdersEnd, SkippedMessage>;

// What the order-update stream, an open-orders snapshot and the answers to a
// cancel deliver (executions and commission reports: the order-update
// stream only).
using OrderEvent = std::variant<OpenOrder, OrderStatus, ErrorMessage, OpenOrderEnd, Execution,
                                CommissionReport>;

// What a reqExecutions request delivers: the day's fills, the commission
// reports that come while it is open, then its end.
using ExecutionEvent = std::variant<Execution, CommissionReport, ExecutionsEnd>;

// What a reqCompletedOrders request delivers.
using CompletedOrderEvent = std::variant<CompletedOrder, CompletedOrdersEnd>;

// What a positions subscription delivers.
using PositionEvent = std::variant<PositionMessage, PositionEnd>;

// What an account-summary subscription delivers.
using AccountSummaryEvent = std::variant<AccountSummaryEntry, AccountSummaryEnd>;

// The quote line of one market-data request, updated by every tick. Prices
// TWS reports as "no value now" are absent.
struct StockQuote {
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;
  std::optional<double> close;  // previous day
  std::optional<double> bid_size;
  std::optional<double> ask_size;
  std::optional<double> last_size;
  bool delayed = false;  // the stream is delayed (or delayed-frozen) data

  bool operator==(const StockQuote&) const = default;
};

// Folds one tick into the quote; false when the tick type is not part of a
// quote line (the quote is unchanged).
bool apply_tick(StockQuote& quote, const TickPrice& tick);
bool apply_tick(StockQuote& quote, const TickSize& tick);
void apply_market_data_type(StockQuote& quote, std::int32_t market_data_type);

}  // namespace quilldesk::tws

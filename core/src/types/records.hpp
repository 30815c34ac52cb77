// Broker-neutral trading records: what both connectors produce, the
// application state stores, the screens show and the journal writes.
//
// Plain value types: they own their text and lists, copy deeply and move
// between threads inside BrokerEvents. Relations are by id text only.
// Fields named after JSON keys keep the server's camelCase spelling, in the
// order the wire and the journal use. Reading and writing JSON: records_json.hpp.
// A day's orders are the bulk of what the program keeps: an order's side,
// type, status, time in force and a leg's position effect are CodedTexts
// (types/order_codes.hpp: read and written like std::optional<std::string>,
// a one-byte code for the usual words, the text itself for any other).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "json/raw_json.hpp"
#include "types/optional_text.hpp"
#include "types/order_codes.hpp"

namespace quilldesk {

struct OrderLeg {
  OptionalText instrument;
  PositionEffectText positionEffect;  // "OPENING" or "CLOSING"
  std::optional<double> price;
  std::optional<double> legRatio;
  std::optional<double> quantity;
  std::optional<double> filledQuantity;
  std::optional<double> remainingQuantity;
  std::optional<double> averagePrice;

  bool operator==(const OrderLeg&) const = default;
};

struct Order {
  OptionalText account;
  OptionalText orderId;  // string or number on the wire
  OptionalText orderCode;
  std::optional<std::int64_t> version;
  OptionalText clientOrderId;
  OptionalText actionCode;
  std::optional<std::int64_t> legCount;
  OrderTypeText type;       // "MARKET", "LIMIT", "STOP_MARKET", "STOP_LIMIT"
  OptionalText instrument;  // symbol
  OrderStatusText status;   // "WORKING", "FILLED", "CANCELED", ...
  std::optional<bool> finalStatus;
  SideText side;  // "BUY" or "SELL"
  TimeInForceText tif;
  std::optional<std::vector<OrderLeg>> legs;
  OptionalText issueTime;          // UTC "%Y-%m-%dT%H:%M:%SZ" when derived
  OptionalText transactionTime;    // same form
  OptionalText orderChainId;       // string or number; shared by all revisions
  std::optional<double> quantity;  // negative = sell when side is absent
  std::optional<double> limitPrice;
  std::optional<double> averagePrice;
  std::optional<double> filledQuantity;
  std::optional<double> remainingQuantity;
  OptionalText rejectReason;
  TimeInForceText timeInForce;
  std::optional<RawJson> instruments;        // the server's instrument block, kept raw
  std::optional<std::int64_t> createdTime;   // epoch ms
  std::optional<std::int64_t> modifiedTime;  // epoch ms
  std::optional<std::int64_t> lastFillTime;  // epoch ms
  // The broker's own realized P&L of the order's fills, where it states one
  // (IBKR's commission reports, net of commission); absent otherwise.
  std::optional<double> realizedPnl;

  bool operator==(const Order&) const = default;
};

struct PositionKey {
  std::optional<std::string> instrumentId;  // string or number on the wire
  std::optional<std::string> positionCode;  // string or number on the wire

  bool operator==(const PositionKey&) const = default;
};

struct Position {
  std::optional<std::string> uid;
  std::optional<std::string> accountId;
  std::optional<PositionKey> positionKey;
  std::optional<double> quantity;  // signed shares; negative = short
  std::optional<double> cost;
  std::optional<double> costBasis;
  std::optional<double> openCost;
  std::optional<double> marginRate;
  std::optional<std::int64_t> time;          // epoch ms
  std::optional<std::int64_t> modifiedTime;  // epoch ms
  std::optional<std::string> userLogin;
  std::optional<RawJson> takeProfit;
  std::optional<RawJson> stopLoss;
  std::optional<std::string> symbol;

  bool operator==(const Position&) const = default;
};

struct Instrument {
  std::optional<std::string> id;  // string or number on the wire
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::optional<std::string> type;
  std::optional<std::string> subtype;
  std::optional<std::string> currency;
  std::optional<std::int32_t> currencyPrecision;
  std::optional<std::int32_t> precision;
  std::optional<double> pipsSize;
  std::optional<double> quantityIncrement;
  std::optional<std::int32_t> quantityPrecision;
  std::optional<double> priceIncrement;
  std::optional<double> lotSize;
  std::optional<double> multiplier;
  std::optional<bool> open;
  std::optional<std::string> tradingHours;
  std::optional<std::map<std::string, std::string>> additionalFields;

  bool operator==(const Instrument&) const = default;
};

// Built by the connectors, never read from JSON.
struct Account {
  std::string id;  // identity of the account everywhere
  std::optional<std::string> accountCode;
  std::optional<bool> paperMoney;  // absent = the server did not say (not paper)
  std::optional<std::string> cashType;
  std::optional<std::vector<std::string>> tradeAssetTypes;
  std::optional<std::string> currency;

  bool operator==(const Account&) const = default;
};

struct AccountMetrics {
  std::optional<double> availableFunds;
  std::optional<double> openPl;
  std::optional<double> equity;
  std::optional<double> initialMargin;
  std::optional<double> maintenanceMargin;
  std::optional<double> netLiquidation;
  std::optional<double> cashWithoutLoan;
  std::optional<double> stockBuyingPower;
  std::optional<double> settledFunds;
  std::optional<double> dayClosedPl;
  std::optional<double> dayNetPl;
  std::optional<double> dayOpenPl;

  bool operator==(const AccountMetrics&) const = default;
};

struct PriceQuote {
  std::string symbol;
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;
  std::optional<std::int64_t> time;  // epoch ms
  // The previous session's closing price, where the broker gives one (IBKR's
  // close tick, DXtrade's SUMMARY).
  std::optional<double> previousClose;

  bool operator==(const PriceQuote&) const = default;
};

struct SymbolSuggest {
  std::optional<std::string> id;
  std::optional<std::string> name;  // the symbol
  std::optional<std::string> description;
  std::optional<std::string> type;
  std::optional<std::string> exchange;
  std::optional<double> tickSize;

  bool operator==(const SymbolSuggest&) const = default;
};

enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// "Pending", "Quoted", ...
std::string_view display_name(ShortLocateStatus status);
std::string debug_form(ShortLocateStatus status);

struct ShortLocateQuote {
  std::string expires_at;  // UTC "%Y-%m-%dT%H:%M:%SZ"; empty when unknown
  std::int64_t quantity = 0;
  double price_per_share = 0.0;
  double total_cost = 0.0;

  bool operator==(const ShortLocateQuote&) const = default;
};

struct ShortLocateRequest {
  std::string id;  // decimal text of the server id
  std::string symbol;
  std::string destination;  // empty when unknown
  std::string created_at;   // UTC "%Y-%m-%dT%H:%M:%SZ"
  std::optional<ShortLocateQuote> quote;
  std::int64_t requested_quantity = 0;
  ShortLocateStatus status = ShortLocateStatus::Pending;

  bool operator==(const ShortLocateRequest&) const = default;
};

}  // namespace quilldesk

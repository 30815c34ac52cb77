// The DXtrade stream's wire records and their conversion into the
// broker-neutral records of types/records.hpp.
//
// The wire records are what the bodies of the stream messages hold
// (message.hpp reads them); the conversions are the fill-in rules that turn
// them into Account, Order, PriceQuote and ShortLocateRequest values:
//
//   value_to_string        null -> "", a string -> itself, a number -> its
//                          JSON text ("123", "1.5"), anything else -> its
//                          compact JSON text ("true", "[1,2]"); the texts
//                          are ids, cut to kIdTextBytes (bound_text)
//   into_normalized        DxTradeAccount -> Account (id through value_to_string)
//   fill_in_order          the six order fill-ins, each only for an absent field
//                          (an instrument from the block's key cut as an id)
//   quote_from_wire /      items without a symbol give nothing
//   quote_from_trade /
//   quote_from_summary     (a summary without prevDayClose neither)
//   request_from_locate_order / request_from_locate_update
//                          the two short-locate shapes, each with its status
//                          table (locate_order_status / locate_update_status)
//
// Times are written by epoch_ms_to_iso ("%Y-%m-%dT%H:%M:%SZ"). The only clock
// reads are the "created now" fallbacks of the two locate conversions.
//
// Plain values and pure functions (apart from that clock); thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "types/records.hpp"

namespace quilldesk::dxtrade {

[[nodiscard]] std::string value_to_string(const Json& value);

struct DxTradeAccount {
  Json id;  // required; usually a number or a text
  std::optional<std::string> accountCode;
  std::optional<bool> paperMoney;
  std::optional<std::string> cashType;
  std::optional<std::vector<std::string>> tradeAssetTypes;
  std::optional<std::string> currency;

  [[nodiscard]] Account into_normalized() &&;
  bool operator==(const DxTradeAccount&) const = default;
};

struct QuoteWire {
  std::optional<std::string> symbol;
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> markPrice;
  std::optional<std::int64_t> date;  // epoch ms
};

struct TradeWire {
  std::optional<std::string> symbol;
  std::optional<double> last;
  std::optional<std::int64_t> volume;
  std::optional<std::int64_t> quantity;
  std::optional<std::int64_t> time;  // epoch ms
  std::optional<std::int64_t> lastDirection;
};

// Decoded so that a malformed SUMMARY body is noticed; never used otherwise.
struct SummaryWire {
  std::optional<std::string> symbol;
  std::optional<double> dayHigh;
  std::optional<double> dayLow;
  std::optional<double> dayOpen;
  std::optional<double> dayClosePrice;
  std::optional<double> prevDayClose;
  std::optional<std::int64_t> openInterest;
  std::optional<std::int64_t> quantity;
};

// One element of a SHORT_LOCATE_ORDER body. Only orderId is required; the
// other keys default to empty text and zero when absent.
struct ShortLocateOrderWire {
  std::int64_t orderId = 0;
  std::string accountId;
  std::string accountCode;
  std::int64_t createdTime = 0;  // epoch ms
  std::string state;
  std::string symbol;
  std::int64_t requestedQuantity = 0;
  std::int64_t offerQuantity = 0;
  std::int64_t filledQuantity = 0;
  double offerPrice = 0.0;  // per share
  double fillPrice = 0.0;
  double totalPrice = 0.0;
  std::string provider;
  std::int64_t expiresIn = 0;  // epoch ms of the offer's expiry
  std::optional<std::string> rejectReason;
};

// The body of SHORT_LOCATE_UPDATE / _QUOTE / _STATUS / _REQUEST; all optional.
struct ShortLocateUpdateBody {
  std::optional<std::string> id;
  std::optional<std::string> requestId;
  std::optional<std::string> symbol;
  std::optional<std::int64_t> requestedQuantity;
  std::optional<std::int64_t> quantity;
  std::optional<std::string> destination;
  std::optional<std::string> status;
  std::optional<std::int64_t> availableQuantity;
  std::optional<double> rate;
  std::optional<double> ratePerShare;
  std::optional<double> totalCost;
  std::optional<std::string> expiresAt;
  std::optional<std::int64_t> expirationTime;  // epoch ms
  std::optional<std::int64_t> createdTime;     // epoch ms
  std::optional<std::string> message;          // read, not used
};

// Fills the absent fields of an order of an ORDERS message, in this order:
// account (from the envelope's account text, when not empty), instrument
// (first key of an `instruments` object), side (from the quantity's sign),
// tif (from timeInForce), issueTime (createdTime), transactionTime
// (lastFillTime, else modifiedTime). Present fields are never changed.
void fill_in_order(Order& order, std::string_view envelope_account);

[[nodiscard]] std::optional<PriceQuote> quote_from_wire(QuoteWire item);   // last = markPrice
[[nodiscard]] std::optional<PriceQuote> quote_from_trade(TradeWire item);  // no bid or ask
// Only previousClose (prevDayClose): the day's figures are not shown.
[[nodiscard]] std::optional<PriceQuote> quote_from_summary(SummaryWire item);

// "PRICE_INQUIRED" -> Pending, "LOCATE_OFFER_RECEIVED" -> Quoted,
// "LOCATE_OFFER_ACCEPTED" / "LOCATE_FILLED" -> Accepted, "REJECTED" -> Failed,
// "EXPIRED" -> Expired, anything else -> Pending. Exact, case-sensitive.
[[nodiscard]] ShortLocateStatus locate_order_status(std::string_view state);
// The update table; the only one that gives Declined. No status -> Pending.
[[nodiscard]] ShortLocateStatus locate_update_status(const std::optional<std::string>& status);

[[nodiscard]] ShortLocateRequest request_from_locate_order(ShortLocateOrderWire order);
// Absent when the body names neither "id" nor "requestId".
[[nodiscard]] std::optional<ShortLocateRequest> request_from_locate_update(
    ShortLocateUpdateBody body);

}  // namespace quilldesk::dxtrade

#include "tws/request_encoder.hpp"

#include "tws/wire_fields.hpp"

namespace quilldesk::tws {

namespace {

// Outgoing message ids.
enum OutId : int {
  kReqMktData = 1,
  kCancelMktData = 2,
  kPlaceOrder = 3,
  kCancelOrder = 4,
  kReqIds = 8,
  kReqContractData = 9,
  kReqExecutions = 7,
  kReqAllOpenOrders = 16,
  kReqCompletedOrders = 99,
  kReqManagedAccts = 17,
  kReqMarketDataType = 59,
  kReqPositions = 61,
  kReqAccountSummary = 62,
  kCancelAccountSummary = 63,
  kCancelPositions = 64,
  kStartApi = 71,
  kReqMatchingSymbols = 81,
  kReqPnl = 92,
  kCancelPnl = 93,
};

// conId through tradingClass, the block most requests share.
void write_contract(FieldWriter& w, const Contract& c) {
  w.integer(c.con_id)
      .text(c.symbol)
      .text(c.sec_type)
      .text(c.last_trade_date_or_contract_month)
      .decimal(c.strike)
      .text(c.right)
      .text(c.multiplier)
      .text(c.exchange)
      .text(c.primary_exchange)
      .text(c.currency)
      .text(c.local_symbol)
      .text(c.trading_class);
}

void repeat_empty(FieldWriter& w, int count) {
  for (int i = 0; i < count; ++i) w.empty();
}

}  // namespace

std::string encode_start_api(std::int32_t client_id) {
  // The last field is the optional-capabilities text.
  return FieldWriter().integer(kStartApi).integer(2).integer(client_id).empty().payload();
}

std::string encode_req_managed_accounts() {
  return FieldWriter().integer(kReqManagedAccts).integer(1).payload();
}

// TWS ignores the count; it always answers with one id.
std::string encode_req_ids() {
  return FieldWriter().integer(kReqIds).integer(1).integer(1).payload();
}

std::string encode_req_positions() {
  return FieldWriter().integer(kReqPositions).integer(1).payload();
}

std::string encode_cancel_positions() {
  return FieldWriter().integer(kCancelPositions).integer(1).payload();
}

std::string encode_req_all_open_orders() {
  return FieldWriter().integer(kReqAllOpenOrders).integer(1).payload();
}

std::string encode_req_executions(std::int32_t req_id) {
  // version 3, then the filter: clientId 0 (any client), then acctCode,
  // time, symbol, secType, exchange and side all empty (no limit).
  FieldWriter w;
  w.integer(kReqExecutions).integer(3).integer(req_id).integer(0);
  for (int i = 0; i < 6; ++i) w.empty();
  return std::move(w).payload();
}

std::string encode_req_completed_orders(bool api_only) {
  return FieldWriter().integer(kReqCompletedOrders).boolean(api_only).payload();
}

std::string encode_req_account_summary(std::int32_t req_id, std::string_view group,
                                       std::string_view tags) {
  return FieldWriter()
      .integer(kReqAccountSummary)
      .integer(1)
      .integer(req_id)
      .text(group)
      .text(tags)
      .payload();
}

std::string encode_cancel_account_summary(std::int32_t req_id) {
  return FieldWriter().integer(kCancelAccountSummary).integer(1).integer(req_id).payload();
}

Result<std::string> encode_req_pnl(std::int32_t req_id, std::string_view account,
                                   std::string_view model_code) {
  return FieldWriter().integer(kReqPnl).integer(req_id).text(account).text(model_code).checked();
}

std::string encode_cancel_pnl(std::int32_t req_id) {
  return FieldWriter().integer(kCancelPnl).integer(req_id).payload();
}

Result<std::string> encode_place_order(int server_version, std::int32_t order_id,
                                       const Contract& contract, const OrderRequest& order) {
  FieldWriter w;
  w.integer(kPlaceOrder).integer(order_id);
  write_contract(w, contract);
  w.empty().empty();  // secIdType, secId
  w.text(order.action)
      .decimal(order.total_quantity)
      .text(order.order_type)
      .optional_decimal(order.order_type == "LMT" ? order.lmt_price : std::nullopt)
      .empty()  // auxPrice
      .text(order.tif)
      .empty()  // ocaGroup
      .text(order.account)
      .empty()      // openClose
      .integer(0)   // origin: customer
      .empty()      // orderRef
      .integer(1);  // transmit: without it TWS parks the order
  // parentId, blockOrder, sweepToFill, displaySize, triggerMethod, outsideRth, hidden
  for (int i = 0; i < 7; ++i) w.integer(0);
  w.empty();           // deprecated shares allocation
  w.integer(0);        // discretionaryAmt
  repeat_empty(w, 5);  // goodAfterTime, goodTillDate, faGroup, faMethod, faPercentage
  if (server_version < 177) w.empty();  // faProfile, dropped at 177
  w.empty()                             // modelCode
      .integer(0)                       // shortSaleSlot
      .empty()                          // designatedLocation
      .integer(-1)                      // exemptCode
      .integer(0)                       // ocaType
      .empty()                          // rule80A
      .empty()                          // settlingFirm
      .integer(0)                       // allOrNone
      .empty()                          // minQty
      .empty()                          // percentOffset
      .integer(0)                       // eTradeOnly
      .integer(0)                       // firmQuoteOnly
      .empty()                          // nbboPriceCap
      .integer(0);                      // auctionStrategy
  // startingPrice, stockRefPrice, delta, stockRangeLower, stockRangeUpper
  repeat_empty(w, 5);
  w.integer(0);  // overridePercentageConstraints
  // volatility, volatilityType, deltaNeutralOrderType (empty: no block), deltaNeutralAuxPrice
  repeat_empty(w, 4);
  w.integer(0);  // continuousUpdate
  // referencePriceType, trailStopPrice, trailingPercent, scaleInitLevelSize,
  // scaleSubsLevelSize, scalePriceIncrement (empty: no scale block), scaleTable,
  // activeStartTime, activeStopTime, hedgeType (empty: no hedge param)
  repeat_empty(w, 10);
  w.integer(0)      // optOutSmartRouting
      .empty()      // clearingAccount
      .empty()      // clearingIntent
      .integer(0)   // notHeld
      .integer(0)   // no delta-neutral contract
      .empty()      // algoStrategy (empty: no algo params)
      .empty()      // algoId
      .integer(0)   // whatIf
      .empty()      // orderMiscOptions
      .integer(0)   // solicited
      .integer(0)   // randomizeSize
      .integer(0)   // randomizePrice
      .integer(0);  // no conditions
  // adjustedOrderType, triggerPrice, lmtPriceOffset, adjustedStopPrice,
  // adjustedStopLimitPrice, adjustedTrailingAmount
  repeat_empty(w, 6);
  w.integer(0);  // adjustableTrailingUnit
  // extOperator, soft dollar tier name and value, cashQty, the four MiFID II fields
  repeat_empty(w, 8);
  // dontUseAutoPriceForHedge, isOmsContainer, discretionaryUpToLimitPrice
  w.integer(0).integer(0).integer(0);
  repeat_empty(w, 3);  // usePriceMgmtAlgo, duration, postToAts
  w.integer(0);        // autoCancelParent
  repeat_empty(w, 2);  // advancedErrorOverride, manualOrderTime
  return w.checked();
}

std::string encode_cancel_order(std::int32_t order_id, std::string_view manual_cancel_time) {
  return FieldWriter()
      .integer(kCancelOrder)
      .integer(1)
      .integer(order_id)
      .text(manual_cancel_time)
      .payload();
}

Result<std::string> encode_req_matching_symbols(std::int32_t req_id, std::string_view pattern) {
  return FieldWriter().integer(kReqMatchingSymbols).integer(req_id).text(pattern).checked();
}

Result<std::string> encode_req_contract_details(std::int32_t req_id, const Contract& contract) {
  FieldWriter w;
  w.integer(kReqContractData).integer(8).integer(req_id);
  write_contract(w, contract);
  w.integer(0);        // includeExpired
  repeat_empty(w, 3);  // secIdType, secId, issuerId
  return w.checked();
}

std::string encode_req_market_data_type(MarketDataType type) {
  return FieldWriter()
      .integer(kReqMarketDataType)
      .integer(1)
      .integer(static_cast<int>(type))
      .payload();
}

Result<std::string> encode_req_mkt_data(std::int32_t req_id, const Contract& contract) {
  FieldWriter w;
  w.integer(kReqMktData).integer(11).integer(req_id);
  write_contract(w, contract);
  w.integer(0)     // no delta-neutral contract
      .empty()     // genericTickList: the default ticks
      .integer(0)  // snapshot
      .integer(0)  // regulatorySnapshot (billed per request)
      .empty();    // mktDataOptions
  return w.checked();
}

// Version 2, as IB's own clients send it.
std::string encode_cancel_mkt_data(std::int32_t req_id) {
  return FieldWriter().integer(kCancelMktData).integer(2).integer(req_id).payload();
}

}  // namespace quilldesk::tws

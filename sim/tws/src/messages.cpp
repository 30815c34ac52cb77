#include "messages.hpp"

#include <cmath>

#include <fmt/format.h>

namespace quilldesk::twssim::out {
namespace {

std::string i(long long number) { return std::to_string(number); }
const std::string kUnsetD(kUnsetDouble);
const std::string kUnsetI(kUnsetInt);

// A stock contract as openOrder, position and execDetails carry it: conId,
// symbol, secType, lastTradeDate, strike, right, multiplier, exchange,
// currency, localSymbol, tradingClass.
void append_contract(Fields& fields, const Instrument& ins, std::string exchange,
                     std::string trading_class) {
  fields.insert(fields.end(), {i(ins.con_id), ins.symbol, "STK", "", "0.0", "", "",
                               std::move(exchange), "USD", ins.symbol, std::move(trading_class)});
}

}  // namespace

Fields handshake_reply(int server_version, std::string_view connection_time) {
  return {i(server_version), std::string(connection_time)};
}

Fields managed_accounts(const std::vector<std::string>& accounts) {
  std::string list;
  for (const std::string& account : accounts) list += account + ",";  // TWS leaves a trailing comma
  return {i(kManagedAccounts), "1", list};
}

Fields next_valid_id(int order_id) { return {i(kNextValidId), "1", i(order_id)}; }

Fields error(int id, int code, std::string_view text) {
  return {i(kErrMsg), "2", i(id), i(code), std::string(text), ""};
}

Fields position(const Position& held, const Instrument& ins) {
  Fields fields{i(kPosition), "3", held.account};
  append_contract(fields, ins, ins.primary_exchange, ins.symbol == "SPY" ? "SPY" : "NMS");
  fields.insert(fields.end(), {decimal(held.quantity), java_double(held.average_cost)});
  return fields;
}

Fields position_end() { return {i(kPositionEnd), "1"}; }

Fields open_order(const Order& order, const Instrument& ins, int server_version) {
  Fields fields{i(kOpenOrder), i(order.order_id)};
  append_contract(fields, ins, "SMART", "NMS");
  const Fields order_fields{
      order.action,
      decimal(order.quantity),
      order.order_type,
      java_double(order.limit_price.value_or(0.0)),
      "0.0",
      order.tif,
      "",  // ocaGroup
      order.account,
      "",   // openClose
      "0",  // origin
      "",   // orderRef
      i(order.client_id),
      i(order.perm_id),
      order.outside_rth ? "1" : "0",  // outsideRth
      "0",                            // hidden
      "0.0",                          // discretionaryAmt
      "",                             // goodAfterTime
      "",                             // deprecated shares allocation
      "",
      "",
      "",  // faGroup, faMethod, faPercentage
  };
  fields.insert(fields.end(), order_fields.begin(), order_fields.end());
  if (server_version < 177) fields.push_back("");  // faProfile
  const Fields rest{
      "",       // modelCode
      "",       // goodTillDate
      "0",      // rule80A
      kUnsetD,  // percentOffset
      "",       // settlingFirm
      "0",      // shortSaleSlot
      "",       // designatedLocation
      "-1",     // exemptCode
      "0",      // auctionStrategy
      kUnsetD, kUnsetD, kUnsetD, kUnsetD,
      kUnsetD,        // startingPrice, stockRefPrice, delta, stockRange lower/upper
      kUnsetI,        // displaySize
      "0", "0", "0",  // blockOrder, sweepToFill, allOrNone
      kUnsetI,        // minQty
      "3",            // ocaType
      "0", "0",       // eTradeOnly, firmQuoteOnly
      kUnsetD,        // nbboPriceCap
      "0",            // parentId
      "0",            // triggerMethod
      kUnsetD,        // volatility
      "0",            // volatilityType
      "None",         // deltaNeutralOrderType: not empty, so its block follows
      kUnsetD,        // deltaNeutralAuxPrice
      "0", "", "", "", "", "0", "0", "",  // delta-neutral block (8)
      "0",                                // continuousUpdate
      "0",                                // referencePriceType
      kUnsetD, kUnsetD, kUnsetD,          // trailStopPrice, trailingPercent, basisPoints
      kUnsetI,                            // basisPointsType
      "",                                 // comboLegsDescription
      "0",                                // combo leg count
      "0",                                // order combo leg count
      "0",                                // smart combo routing params
      kUnsetI, kUnsetI,                   // scaleInitLevelSize, scaleSubsLevelSize
      kUnsetD,                            // scalePriceIncrement (unset: no scale block)
      "",                                 // hedgeType (empty: no hedgeParam)
      "0",                                // optOutSmartRouting
      "",                                 // clearingAccount
      "IB",                               // clearingIntent
      "0",                                // notHeld
      "0",                                // delta-neutral contract present
      "",                                 // algoStrategy (empty: no params)
      "0",                                // solicited
      "0",                                // whatIf
      order.status, kUnsetD, kUnsetD, kUnsetD, kUnsetD, kUnsetD, kUnsetD, kUnsetD, kUnsetD,
      kUnsetD,                    // margins
      kUnsetD, kUnsetD, kUnsetD,  // commission, min, max
      "",                         // commissionCurrency
      "",                         // warningText
      "0", "0",                   // randomizeSize, randomizePrice
      "0",                        // condition count
      "None",                     // adjustedOrderType
      kUnsetD, kUnsetD, kUnsetD, kUnsetD, kUnsetD,
      kUnsetD,     // triggerPrice … adjustedTrailingAmount
      "0",         // adjustableTrailingUnit
      "", "", "",  // soft dollar tier
      kUnsetD,     // cashQty
      // clang-format off
      "0", "0", "0", "0",  // dontUseAutoPriceForHedge, isOmsContainer, discretionaryUpToLimitPrice, usePriceMgmtAlgo
      // clang-format on
      kUnsetI, kUnsetI,           // duration, postToAts
      "0",                        // autoCancelParent
      kUnsetI, kUnsetI,           // minTradeQty, minCompeteSize
      kUnsetD, kUnsetD, kUnsetD,  // competeAgainstBestOffset, midOffsetAtWhole, midOffsetAtHalf
  };
  fields.insert(fields.end(), rest.begin(), rest.end());
  return fields;
}

Fields order_status(const Order& order) {
  return {i(kOrderStatus),
          i(order.order_id),
          order.status,
          decimal(order.filled),
          decimal(order.remaining()),
          java_double(order.average_fill_price),
          i(order.perm_id),
          "0",
          java_double(order.last_fill_price),
          i(order.client_id),
          "",
          "0.0"};
}

Fields open_order_end() { return {i(kOpenOrderEnd), "1"}; }

Fields exec_details(const Order& order, const Instrument& ins, const Fill& fill,
                    std::string_view time, int server_version, int req_id) {
  Fields fields{i(kExecDetails), i(req_id), i(order.order_id)};
  append_contract(fields, ins, "SMART", "NMS");
  fields.insert(fields.end(),
                {fill.exec_id, std::string(time), order.account, ins.primary_exchange,
                 order.buys() ? "BOT" : "SLD", decimal(fill.quantity), java_double(fill.price),
                 i(order.perm_id), i(order.client_id), "0", decimal(order.filled),
                 java_double(order.average_fill_price), "", "", kUnsetD, "", "1"});
  if (server_version >= 178) fields.push_back("0");  // pendingPriceRevision
  return fields;
}

Fields exec_details_end(int req_id) { return {i(kExecDetailsEnd), "1", i(req_id)}; }

Fields completed_order(const Order& order, const Instrument& ins, int server_version) {
  Fields fields{i(kCompletedOrder)};
  append_contract(fields, ins, "SMART", "NMS");
  const Fields head{
      order.action, decimal(order.remaining()), order.order_type,
      java_double(order.limit_price.value_or(0.0)), "0.0", order.tif,
      "",         // ocaGroup
      order.account,
      "", "0", "",  // openClose, origin, orderRef
      i(order.perm_id),
      order.outside_rth ? "1" : "0", "0", "0.0", "",  // outsideRth, hidden, discretionaryAmt, goodAfterTime
      "", "", "",                                    // faGroup, faMethod, faPercentage
  };
  fields.insert(fields.end(), head.begin(), head.end());
  if (server_version < 177) fields.push_back("");  // faProfile
  const Fields rest{
      "", "", "0", kUnsetD, "", "0", "", "-1",  // modelCode .. exemptCode
      kUnsetD, kUnsetD, kUnsetD, kUnsetD, kUnsetD,  // startingPrice .. stockRangeUpper
      kUnsetI,                                      // displaySize
      "0", "0", kUnsetI, "3", "0", kUnsetD, "0",    // sweepToFill .. volatilityType
      "None", kUnsetD, "0", "0", "0", "",           // delta-neutral type, aux price, block (4)
      "0", "0", kUnsetD, kUnsetD, "",               // continuousUpdate .. comboLegsDescription
      "0", "0", "0",                                // combo legs, leg prices, routing params
      kUnsetI, kUnsetI, kUnsetD,                    // scale sizes, scalePriceIncrement
      "", "", "IB", "0",                            // hedgeType, clearing account/intent, notHeld
      "0", "",                                      // delta-neutral contract, algoStrategy
      "0",                                          // solicited
      order.status, "0", "0",                       // status, randomizeSize, randomizePrice
      "0",                                          // condition count
      kUnsetD, kUnsetD, kUnsetD, "0", "0", "",      // trailStopPrice .. autoCancelDate
      decimal(order.filled), "0", "0", "", "0", "0", "0",  // filledQuantity .. parentPermId
      "", order.status,                             // completedTime, completedStatus
      kUnsetI, kUnsetI, kUnsetD, kUnsetD, kUnsetD,  // minTradeQty .. midOffsetAtHalf
  };
  fields.insert(fields.end(), rest.begin(), rest.end());
  return fields;
}

Fields completed_orders_end() { return {i(kCompletedOrdersEnd)}; }

Fields commission_report(const Fill& fill) {
  return {i(kCommissionReport),
          "1",
          fill.exec_id,
          java_double(fill.commission),
          "USD",
          fill.realized == 0 ? kUnsetD : java_double(fill.realized),
          kUnsetD,
          ""};
}

Fields account_summary(int req_id, const SummaryRow& row) {
  return {i(kAccountSummary), "1", i(req_id), row.account, row.tag, row.value, row.currency};
}

Fields account_summary_end(int req_id) { return {i(kAccountSummaryEnd), "1", i(req_id)}; }

Fields pnl(int req_id, const PnL& figures) {
  auto cents = [](double amount) { return java_double(std::round(amount * 100) / 100); };
  return {i(kPnL), i(req_id), cents(figures.daily), cents(figures.unrealized),
          cents(figures.realized)};
}

Fields symbol_samples(int req_id, const std::vector<const Instrument*>& matches) {
  Fields fields{i(kSymbolSamples), i(req_id), i(static_cast<long long>(matches.size()))};
  for (const Instrument* ins : matches) {
    const Fields entry{i(ins->con_id), ins->symbol, "STK", ins->primary_exchange,
                       "USD",          "2",         "OPT", "CFD",
                       ins->long_name, ""};
    fields.insert(fields.end(), entry.begin(), entry.end());
  }
  return fields;
}

Fields contract_data(int req_id, const Instrument& ins, const std::vector<SessionDay>& days) {
  std::string trading, liquid;
  for (const SessionDay& day : days) {
    if (!trading.empty()) {
      trading += ';';
      liquid += ';';
    }
    trading += day.open ? fmt::format("{0}:0400-{0}:2000", day.date) : day.date + ":CLOSED";
    liquid += day.open ? fmt::format("{0}:0930-{0}:1600", day.date) : day.date + ":CLOSED";
  }
  return {i(kContractData), i(req_id), ins.symbol, "STK", "", "0.0", "", "SMART", "USD", ins.symbol,
          ins.symbol == "SPY" ? "SPY" : "NMS", ins.symbol == "SPY" ? "SPY" : "NMS", i(ins.con_id),
          "0.01", "",
          // clang-format off
          "ACTIVETIM,AD,ADJUST,ALERT,ALLOC,AVGCOST,BASKET,DAY,GTC,IOC,LIT,LMT,MIT,MKT,MOC,REL,STP,STPLMT,TRAIL",
          "SMART,AMEX,NYSE,ARCA,BATS,IEX,NASDAQ," + ins.primary_exchange, "1", "0", ins.long_name,
          // clang-format on
          ins.primary_exchange, "", ins.industry, ins.category, ins.subcategory, "US/Eastern",
          trading, liquid,
          // evRule, then evMultiplier: empty, as TWS sends it for a stock (the
          // official decoder reads it as an integer and gives up on "0.0").
          // clang-format off
          "", "", "1", "ISIN", ins.isin, "1", "", "", "26,26", "", ins.stock_type, "0.0001", "0.0001", "100"};
  // clang-format on
}

Fields contract_data_end(int req_id) { return {i(kContractDataEnd), "1", i(req_id)}; }

Fields tick_price(int req_id, int tick_type, double price, double size) {
  return {i(kTickPrice), "6", i(req_id), i(tick_type), java_double(price), decimal(size), "0"};
}

Fields tick_size(int req_id, int tick_type, double size) {
  return {i(kTickSize), "6", i(req_id), i(tick_type), decimal(size)};
}

Fields market_data_type(int req_id, int type) {
  return {i(kMarketDataType), "1", i(req_id), i(type)};
}

Fields tick_req_params(int req_id) { return {i(kTickReqParams), i(req_id), "0.01", "9c0001", "3"}; }

Fields tick_snapshot_end(int req_id) { return {i(kTickSnapshotEnd), "1", i(req_id)}; }

}  // namespace quilldesk::twssim::out

/*
 * Turns the simulator's models into the JSON a stream client reads. The body builders each map one
 * model to one shape, and make_envelope then wraps a finished body into the text of a message.
 * Orders hold optional prices in whole cents, so these pass through opt_cents and price_or_nan on
 * the way out, while quotes and trades use cents directly. Nothing is stored between calls, and
 * the few values a model does not hold, such as the current time or the traded volume, come in as
 * arguments.
 */
#include "wire_json.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace quilldesk::sim {

using nlohmann::json;

namespace {

// Prices that do not exist go out as the text "NaN", as the server does.
json price_or_nan(std::optional<double> price) { return price ? json(*price) : json("NaN"); }

// Dividing by 100.0 keeps the result a double, so 40005 becomes 400.05 and 40000 is written as
// 400.0, not as an integer.
json cents(std::int64_t amount_cents) { return static_cast<double>(amount_cents) / 100.0; }

// Keeps "no price" apart from a price of zero: an empty input stays empty and later becomes "NaN",
// while 0 cents becomes 0.0.
std::optional<double> opt_cents(std::optional<std::int64_t> amount_cents) {
  if (!amount_cents) return std::nullopt;
  return static_cast<double>(*amount_cents) / 100.0;
}

// The order of the tests matters. An order for 10 that filled 4 and was then canceled has filled >
// 0, yet must give CANCEL, so the end states are tested before the fill. A part fill and a whole
// fill both give FILL.
std::string action_code(const SimOrder& order) {
  if (order.status == "REJECTED") return "REJECT";
  if (order.status == "CANCELED") return "CANCEL";
  if (order.filled > 0) return "FILL";
  return "NEW";
}

}  // namespace

// The text is joined by hand because a json object would sort its keys and put "accountId" first;
// this way "type" leads. Going through json(type).dump() adds the quotes and escapes. dump()
// throws on text that is not valid UTF-8, so a bad string in a body surfaces here and not in the
// builder that put it there.
Envelope make_envelope(std::string_view type, const json& account_id, const json& body) {
  std::string text = R"({"type":)" + json(type).dump();
  if (!account_id.is_null()) text += R"(,"accountId":)" + account_id.dump();
  text += R"(,"body":)" + body.dump() + "}";
  return Envelope{std::string(type), std::move(text)};
}

// Only the id, symbol, description, type and exchange come from the definition; the rest is the
// same for every instrument. Any type other than "ETF" is sent with the subtype COMMON_STOCK. Note
// that "shortable" is the text "true", not a JSON boolean.
json instrument_json(const InstrumentDef& instrument) {
  return {
      {"id", instrument.id},
      {"symbol", instrument.symbol},
      {"description", instrument.description},
      {"type", instrument.type},
      {"subtype", instrument.type == "ETF" ? "ETF" : "COMMON_STOCK"},
      {"currency", "USD"},
      {"currencyPrecision", 2},
      {"precision", 2},
      {"pipsSize", 0.01},
      {"quantityIncrement", 1.0},
      {"quantityPrecision", 0},
      {"priceIncrement", 0.01},
      {"lotSize", 1.0},
      {"multiplier", 1.0},
      {"open", true},
      {"tradingHours", "09:30-16:00 America/New_York"},
      {"additionalFields", {{"exchange", instrument.exchange}, {"shortable", "true"}}},
  };
}

json account_json(const SimAccount& account) {
  return {
      {"id", account.id},
      {"accountCode", account.code},
      {"paperMoney", account.paper},
      {"cashType", account.cash_type},
      {"tradeAssetTypes", json::array({"STOCK", "ETF"})},
      {"currency", account.currency},
  };
}

// The current account is sent twice, once in the list and once under "currentAccount". If no
// account has current_id, that key is absent, not null. The list starts as an explicit array, so
// no accounts gives [].
json accounts_body(const std::vector<SimAccount>& accounts, std::int64_t current_id) {
  json body = {{"availableAccounts", json::array()}};
  for (const SimAccount& account : accounts) {
    body["availableAccounts"].push_back(account_json(account));
    if (account.id == current_id) body["currentAccount"] = account_json(account);
  }
  return body;
}

// The figures go out just as MetricsFigures holds them: unlike order prices they are neither
// converted from cents nor replaced by "NaN" here.
json metrics_body(const MetricsFigures& metrics) {
  return {{"allMetrics",
           {
               {"availableFunds", metrics.availableFunds},
               {"openPl", metrics.openPl},
               {"equity", metrics.equity},
               {"initialMargin", metrics.initialMargin},
               {"maintenanceMargin", metrics.maintenanceMargin},
               {"netLiquidation", metrics.netLiquidation},
               {"cashWithoutLoan", metrics.cashWithoutLoan},
               {"stockBuyingPower", metrics.stockBuyingPower},
               {"settledFunds", metrics.settledFunds},
               {"dayClosedPl", metrics.dayClosedPl},
               {"dayNetPl", metrics.dayNetPl},
               {"dayOpenPl", metrics.dayOpenPl},
           }}};
}

// Direction is carried by the sign of "quantity" alone: a sell of 10 is sent as -10, while the
// filled and remaining quantities are sent without that sign.
json order_json(const SimOrder& order, const Market& market) {
  const std::int64_t sign = order.buy ? 1 : -1;
  // A final order has nothing left open. If 4 of 10 filled before a cancel, this sends 0, not the
  // 6 that were never filled.
  const std::int64_t open_qty = order.final ? 0 : order.remaining();
  const std::optional<double> avg = order.average_price();
  // Fallback for a symbol the market does not know: the block then holds just the symbol, so the
  // order can still be sent.
  json instrument_block = {{"symbol", order.symbol}};
  if (const InstrumentDef* inst = market.find(order.symbol)) {
    instrument_block = {{"id", inst->id},    {"symbol", inst->symbol}, {"type", inst->type},
                        {"currency", "USD"}, {"precision", 2},         {"lotSize", 1.0}};
  }
  // An order has exactly one leg here, so the leg repeats the order's own quantities and prices.
  // The limit price is called "price" in the leg and "limitPrice" in the order; a change to one
  // must be made to the other.
  json leg = {
      {"instrument", order.symbol},
      {"positionEffect", order.position_effect},
      {"price", price_or_nan(opt_cents(order.limit_cents))},
      {"legRatio", 1.0},
      {"quantity", sign * order.quantity},
      {"filledQuantity", order.filled},
      {"remainingQuantity", open_qty},
      {"averagePrice", price_or_nan(avg)},
  };
  json j = {
      {"accountId", order.account_id},
      {"orderId", order.order_id},
      {"orderChainId", order.chain_id},
      {"orderCode", order.order_code},
      {"version", order.version},
      {"clientOrderId", order.client_order_id},
      {"actionCode", action_code(order)},
      {"legCount", 1},
      {"type", order.type},
      {"status", order.status},
      {"finalStatus", order.final},
      {"quantity", sign * order.quantity},
      {"filledQuantity", order.filled},
      {"remainingQuantity", open_qty},
      {"limitPrice", price_or_nan(opt_cents(order.limit_cents))},
      {"stopPrice", price_or_nan(opt_cents(order.stop_cents))},
      {"averagePrice", price_or_nan(avg)},
      {"timeInForce", order.tif},
      {"instruments", {{order.symbol, instrument_block}}},
      {"legs", json::array({leg})},
      {"createdTime", order.created_ms},
      {"modifiedTime", order.modified_ms},
  };
  // These three keys are left out when there is nothing to say, unlike the prices above, which are
  // always present and fall back to "NaN".
  if (order.last_fill_ms) j["lastFillTime"] = *order.last_fill_ms;
  if (!order.reject_reason.empty()) j["rejectReason"] = order.reject_reason;
  if (order.route) j["additionalParameters"] = {{"DXBRO_ROUTING", *order.route}};
  return j;
}

// The account id is text here, while order_json sends the order's own account_id unchanged. "cost"
// and "costBasis" carry the same rounded number. "openCost" is worked out separately as quantity
// times open price, so it takes the sign of the quantity and can differ from "cost".
json position_json(const SimPosition& position, const SimAccount& account, std::string_view user) {
  const double cost = round_cents(position.cost);
  return {
      {"uid", position.code},
      {"accountId", std::to_string(account.id)},
      {"positionKey", {{"instrumentId", position.instrument_id}, {"positionCode", position.code}}},
      {"quantity", static_cast<double>(position.quantity)},
      {"cost", cost},
      {"costBasis", cost},
      {"openCost", round_cents(static_cast<double>(position.quantity) * position.open_price)},
      {"marginRate", account.margin() ? 0.5 : 1.0},
      {"time", position.open_ms},
      {"modifiedTime", position.modified_ms},
      {"userLogin", user},
  };
}

// Bid and ask are converted from cents, so 10005 is sent as 100.05, but mark() is sent as it is
// returned.
json quote_json(const InstrumentDef& instrument, const Quote& quote) {
  return {
      {"symbol", instrument.symbol},   {"bid", cents(quote.bid_cents)},
      {"ask", cents(quote.ask_cents)}, {"markPrice", quote.mark()},
      {"date", quote.time_ms},         {"bidSize", quote.bid_size},
      {"askSize", quote.ask_size},
  };
}

// "quantity" is the size of this one print; "volume" is whatever total the caller passes in, not
// worked out here.
json trade_json(const InstrumentDef& instrument, const TradePrint& trade, std::int64_t volume) {
  return {
      {"symbol", instrument.symbol},
      {"last", cents(trade.price_cents)},
      {"volume", volume},
      {"quantity", trade.quantity},
      {"time", trade.time_ms},
      {"lastDirection", trade.direction},
  };
}

// "quantity" carries the quote's volume here, not a trade size as in trade_json.
json summary_json(const InstrumentDef& instrument, const Quote& quote) {
  return {
      {"symbol", instrument.symbol},
      {"dayHigh", cents(quote.day_high_cents)},
      {"dayLow", cents(quote.day_low_cents)},
      {"dayOpen", cents(quote.day_open_cents)},
      {"prevDayClose", cents(quote.prev_close_cents)},
      {"openInterest", 0},
      {"quantity", quote.volume},
  };
}

// The offer, fill and total prices are sent as the locate holds them, without a conversion from
// cents. "rejectReason" appears only when a reason is set.
json locate_order_json(const SimLocate& locate) {
  json j = {
      {"orderId", locate.id},
      {"accountId", std::to_string(locate.account_id)},
      {"accountCode", locate.account_code},
      {"createdTime", locate.created_ms},
      {"state", locate.state},
      {"symbol", locate.symbol},
      {"requestedQuantity", locate.requested},
      {"offerQuantity", locate.offer_quantity},
      {"filledQuantity", locate.filled},
      {"offerPrice", locate.offer_price},
      {"fillPrice", locate.fill_price},
      {"totalPrice", locate.total_price},
      {"provider", locate.provider},
      {"expiresIn", locate.expires_ms},
  };
  if (!locate.reject_reason.empty()) j["rejectReason"] = locate.reject_reason;
  return j;
}

// Same locate as in locate_order_json but under other keys: the state becomes "status", the
// provider "destination", and the id is text. "message" is always present and is empty unless the
// state is DECLINED.
json locate_update_json(const SimLocate& locate) {
  return {
      {"id", std::to_string(locate.id)},
      {"symbol", locate.symbol},
      {"requestedQuantity", locate.requested},
      {"destination", locate.provider},
      {"status", locate.state},
      {"availableQuantity", locate.offer_quantity},
      {"ratePerShare", locate.offer_price},
      {"totalCost", locate.total_price},
      {"expirationTime", locate.expires_ms},
      {"createdTime", locate.created_ms},
      {"message", locate.state == "DECLINED" ? "Declined by user" : ""},
  };
}

// The status is fixed text and order.status is not looked at, so call this only for an order that
// was rejected. The order code is sent under both "orderKey" and "orderCode". The outer array
// holds this one notice.
json rejection_notice_body(const SimOrder& order, std::int64_t now_ms) {
  return json::array({{
      {"messageCategory", "TRADE_LOG"},
      {"messageType", "ORDER_STATUS"},
      {"timestamp", now_ms},
      {"parametersTO",
       {
           {"orderStatus", "REJECTED"},
           {"rejectReason", order.reject_reason},
           {"symbol", order.symbol},
           {"orderKey", order.order_code},
           {"orderCode", order.order_code},
           {"orderId", order.order_id},
           {"accountId", order.account_id},
       }},
  }});
}

json default_routes_body(const std::vector<SimAccount>& accounts) {
  // Starting from an explicit object makes an empty account list give {} and not null.
  json routes = json::object();
  for (const SimAccount& account : accounts) {
    // JSON keys must be text, hence to_string. A paper account gets a route for both kinds, any
    // other account only for STOCK, with no ETF key at all.
    routes[std::to_string(account.id)] =
        account.paper ? json{{"STOCK", "SMART"}, {"ETF", "SMART"}} : json{{"STOCK", "SMART"}};
  }
  return {{"defaultRoutes", routes}};
}

// The map becomes a JSON object with its keys in sorted order; an empty map gives {}.
json user_settings_body(const std::map<std::string, std::string>& settings) {
  return {{"settings", settings}};
}

}  // namespace quilldesk::sim

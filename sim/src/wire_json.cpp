/*
 * Turns the simulator's accounts, orders, positions, quotes and locates into JSON. The builders
 * return json values and share no state, so they can run in any order. make_envelope is the last
 * step: it wraps a finished body with its type and account and returns the text. Amounts held in
 * whole cents become decimal numbers on the way out, while an order price that is absent becomes
 * text, so a reader must accept both.
 */
#include "wire_json.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace quilldesk::sim {

using nlohmann::json;

namespace {

// Prices that do not exist go out as the text "NaN", as the server does.
json price_or_nan(std::optional<double> v) { return v ? json(*v) : json("NaN"); }

// The cast comes before the division, since integer division would drop the cents: 18520 goes out
// as 185.2.
json cents(std::int64_t c) { return static_cast<double>(c) / 100.0; }

std::optional<double> opt_cents(std::optional<std::int64_t> c) {
  if (!c) return std::nullopt;
  return static_cast<double>(*c) / 100.0;
}

// The order of the tests decides the code. A rejection or cancellation wins over fills, so an
// order canceled after 40 of 100 shares reports CANCEL, while the same order still working reports
// FILL.
std::string action_code(const SimOrder& o) {
  if (o.status == "REJECTED") return "REJECT";
  if (o.status == "CANCELED") return "CANCEL";
  if (o.filled > 0) return "FILL";
  return "NEW";
}

}  // namespace

// Joining the text by hand fixes the key order as type, accountId, body; a nlohmann json object
// would sort its keys and put accountId first. Each part still goes through dump, which does the
// quoting and escaping. A null account_id drops the key, and account 7 with type "X" and an empty
// object gives {"type":"X","accountId":7,"body":{}}.
Envelope make_envelope(std::string_view type, const json& account_id, const json& body) {
  std::string text = R"({"type":)" + json(type).dump();
  if (!account_id.is_null()) text += R"(,"accountId":)" + account_id.dump();
  text += R"(,"body":)" + body.dump() + "}";
  return Envelope{std::string(type), std::move(text)};
}

json instrument_json(const InstrumentDef& s) {
  return {
      {"id", s.id},
      {"symbol", s.symbol},
      {"description", s.description},
      {"type", s.type},
      {"subtype", s.type == "ETF" ? "ETF" : "COMMON_STOCK"},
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
      {"additionalFields", {{"exchange", s.exchange}, {"shortable", "true"}}},
  };
}

json account_json(const SimAccount& a) {
  return {
      {"id", a.id},
      {"accountCode", a.code},
      {"paperMoney", a.paper},
      {"cashType", a.cash_type},
      {"tradeAssetTypes", json::array({"STOCK", "ETF"})},
      {"currency", a.currency},
  };
}

// currentAccount appears only when an account matches current_id; otherwise the key is missing,
// not null. The list starts as an explicit array, so no accounts gives [].
json accounts_body(const std::vector<SimAccount>& accounts, std::int64_t current_id) {
  json body = {{"availableAccounts", json::array()}};
  for (const SimAccount& a : accounts) {
    body["availableAccounts"].push_back(account_json(a));
    if (a.id == current_id) body["currentAccount"] = account_json(a);
  }
  return body;
}

json metrics_body(const MetricsFigures& m) {
  return {{"allMetrics",
           {
               {"availableFunds", m.availableFunds},
               {"openPl", m.openPl},
               {"equity", m.equity},
               {"initialMargin", m.initialMargin},
               {"maintenanceMargin", m.maintenanceMargin},
               {"netLiquidation", m.netLiquidation},
               {"cashWithoutLoan", m.cashWithoutLoan},
               {"stockBuyingPower", m.stockBuyingPower},
               {"settledFunds", m.settledFunds},
               {"dayClosedPl", m.dayClosedPl},
               {"dayNetPl", m.dayNetPl},
               {"dayOpenPl", m.dayOpenPl},
           }}};
}

json order_json(const SimOrder& o, const Market& market) {
  // Only quantity carries the side: a sell of 100 goes out as -100, in the leg and in the order
  // alike. The filled and remaining counts get no sign here.
  const std::int64_t sign = o.buy ? 1 : -1;
  // A final order has nothing left to trade, so one canceled with 60 shares unfilled reports 0
  // remaining, not 60.
  const std::int64_t open_qty = o.final ? 0 : o.remaining();
  const std::optional<double> avg = o.average_price();
  json instrument_block = {{"symbol", o.symbol}};
  // A symbol the market does not list keeps the short block above, without id or type.
  if (const InstrumentDef* inst = market.find(o.symbol)) {
    instrument_block = {{"id", inst->id},    {"symbol", inst->symbol}, {"type", inst->type},
                        {"currency", "USD"}, {"precision", 2},         {"lotSize", 1.0}};
  }
  json leg = {
      {"instrument", o.symbol},
      {"positionEffect", o.position_effect},
      {"price", price_or_nan(opt_cents(o.limit_cents))},
      {"legRatio", 1.0},
      {"quantity", sign * o.quantity},
      {"filledQuantity", o.filled},
      {"remainingQuantity", open_qty},
      {"averagePrice", price_or_nan(avg)},
  };
  json j = {
      {"accountId", o.account_id},
      {"orderId", o.order_id},
      {"orderChainId", o.chain_id},
      {"orderCode", o.order_code},
      {"version", o.version},
      {"clientOrderId", o.client_order_id},
      {"actionCode", action_code(o)},
      {"legCount", 1},
      {"type", o.type},
      {"status", o.status},
      {"finalStatus", o.final},
      {"quantity", sign * o.quantity},
      {"filledQuantity", o.filled},
      {"remainingQuantity", open_qty},
      {"limitPrice", price_or_nan(opt_cents(o.limit_cents))},
      {"stopPrice", price_or_nan(opt_cents(o.stop_cents))},
      {"averagePrice", price_or_nan(avg)},
      {"timeInForce", o.tif},
      {"instruments", {{o.symbol, instrument_block}}},
      {"legs", json::array({leg})},
      {"createdTime", o.created_ms},
      {"modifiedTime", o.modified_ms},
  };
  // These keys are left out when there is no value, so a reader must test for them. The prices
  // above are present either way.
  if (o.last_fill_ms) j["lastFillTime"] = *o.last_fill_ms;
  if (!o.reject_reason.empty()) j["rejectReason"] = o.reject_reason;
  if (o.route) j["additionalParameters"] = {{"DXBRO_ROUTING", *o.route}};
  return j;
}

// cost and costBasis share one rounded figure, while openCost is quantity times open price, so the
// two can differ. A negative quantity makes openCost negative.
json position_json(const SimPosition& p, const SimAccount& a, std::string_view user) {
  const double cost = round_cents(p.cost);
  return {
      {"uid", p.code},
      {"accountId", std::to_string(a.id)},
      {"positionKey", {{"instrumentId", p.instrument_id}, {"positionCode", p.code}}},
      {"quantity", static_cast<double>(p.quantity)},
      {"cost", cost},
      {"costBasis", cost},
      {"openCost", round_cents(static_cast<double>(p.quantity) * p.open_price)},
      {"marginRate", a.margin() ? 0.5 : 1.0},
      {"time", p.open_ms},
      {"modifiedTime", p.modified_ms},
      {"userLogin", user},
  };
}

json quote_json(const InstrumentDef& s, const Quote& q) {
  return {
      {"symbol", s.symbol},    {"bid", cents(q.bid_cents)}, {"ask", cents(q.ask_cents)},
      {"markPrice", q.mark()}, {"date", q.time_ms},         {"bidSize", q.bid_size},
      {"askSize", q.ask_size},
  };
}

json trade_json(const InstrumentDef& s, const TradePrint& t, std::int64_t volume) {
  return {
      {"symbol", s.symbol}, {"last", cents(t.price_cents)},
      {"volume", volume},   {"quantity", t.quantity},
      {"time", t.time_ms},  {"lastDirection", t.direction},
  };
}

json summary_json(const InstrumentDef& s, const Quote& q) {
  return {
      {"symbol", s.symbol},
      {"dayHigh", cents(q.day_high_cents)},
      {"dayLow", cents(q.day_low_cents)},
      {"dayOpen", cents(q.day_open_cents)},
      {"prevDayClose", cents(q.prev_close_cents)},
      {"openInterest", 0},
      {"quantity", q.volume},
  };
}

json locate_order_json(const SimLocate& l) {
  json j = {
      {"orderId", l.id},
      {"accountId", std::to_string(l.account_id)},
      {"accountCode", l.account_code},
      {"createdTime", l.created_ms},
      {"state", l.state},
      {"symbol", l.symbol},
      {"requestedQuantity", l.requested},
      {"offerQuantity", l.offer_quantity},
      {"filledQuantity", l.filled},
      {"offerPrice", l.offer_price},
      {"fillPrice", l.fill_price},
      {"totalPrice", l.total_price},
      {"provider", l.provider},
      {"expiresIn", l.expires_ms},
  };
  if (!l.reject_reason.empty()) j["rejectReason"] = l.reject_reason;
  return j;
}

// Sends the same record as locate_order_json under other keys: state becomes status, provider
// becomes destination, offer_price becomes ratePerShare. The id is text here and a number there.
// message has words only for DECLINED.
json locate_update_json(const SimLocate& l) {
  return {
      {"id", std::to_string(l.id)},
      {"symbol", l.symbol},
      {"requestedQuantity", l.requested},
      {"destination", l.provider},
      {"status", l.state},
      {"availableQuantity", l.offer_quantity},
      {"ratePerShare", l.offer_price},
      {"totalCost", l.total_price},
      {"expirationTime", l.expires_ms},
      {"createdTime", l.created_ms},
      {"message", l.state == "DECLINED" ? "Declined by user" : ""},
  };
}

// Writes REJECTED without looking at o.status, so call it only for a rejected order. The notice is
// a list with one entry.
json rejection_notice_body(const SimOrder& o, std::int64_t now_ms) {
  return json::array({{
      {"messageCategory", "TRADE_LOG"},
      {"messageType", "ORDER_STATUS"},
      {"timestamp", now_ms},
      {"parametersTO",
       {
           {"orderStatus", "REJECTED"},
           {"rejectReason", o.reject_reason},
           {"symbol", o.symbol},
           {"orderKey", o.order_code},
           {"orderCode", o.order_code},
           {"orderId", o.order_id},
           {"accountId", o.account_id},
       }},
  }});
}

// Keys are account ids as text, because JSON object keys must be strings. Only a paper account
// gets an ETF route. Starting from json::object() makes an empty account list give {} and not
// null.
json default_routes_body(const std::vector<SimAccount>& accounts) {
  json routes = json::object();
  for (const SimAccount& a : accounts) {
    routes[std::to_string(a.id)] =
        a.paper ? json{{"STOCK", "SMART"}, {"ETF", "SMART"}} : json{{"STOCK", "SMART"}};
  }
  return {{"defaultRoutes", routes}};
}

json user_settings_body(const std::map<std::string, std::string>& settings) {
  return {{"settings", settings}};
}

}  // namespace quilldesk::sim

#include "tws/message_decoder.hpp"

#include <fmt/format.h>

#include "tws/wire_fields.hpp"

namespace quilldesk::tws {

namespace {

// Counts of repeated blocks must be real counts.
std::size_t count(FieldReader& r) {
  // A negative count marks the reader as failed and yields 0, so the caller's loop or skip does
  // nothing and decode_message reports the frame.
  const auto n = r.int64();
  if (n >= 0) return static_cast<std::size_t>(n);
  r.fail();
  return 0;
}

ManagedAccounts read_managed_accounts(FieldReader& r) {
  r.skip();  // version
  ManagedAccounts out;
  const std::string list = r.text(kWholeText);
  std::size_t start = 0;
  while (start <= list.size()) {
    auto comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) {
      out.accounts.push_back(
          bounded_text(std::string_view(list).substr(start, comma - start), kIdTextBytes));
    }
    start = comma + 1;
  }
  return out;
}

ErrorMessage read_error(FieldReader& r) {
  r.skip();  // version
  ErrorMessage e;
  e.id = r.int32();
  e.code = r.int32();
  e.message = r.text();
  // Absent in some older frames; an empty text either way.
  if (!r.at_end()) e.advanced_order_reject_json = r.text();
  return e;
}

// No version field precedes the order id here, nor the first id in openOrder, pnl, symbolSamples
// and contractData; the skip the other readers begin with would lose it.
OrderStatus read_order_status(FieldReader& r) {
  OrderStatus s;
  s.order_id = r.int32();
  s.status = r.text();
  s.filled = r.quantity();
  s.remaining = r.quantity();
  s.avg_fill_price = r.decimal();
  s.perm_id = r.int64();
  s.parent_id = r.int32();
  s.last_fill_price = r.decimal();
  s.client_id = r.int32();
  s.why_held = r.text();
  s.mkt_cap_price = r.decimal();
  return s;
}

// The contract's eleven fields in the order openOrder and position frames
// carry them (contractData has its own order).
void read_contract_fields(FieldReader& r, Contract& c) {
  c.con_id = r.int64();
  c.symbol = r.text(kIdTextBytes);
  c.sec_type = r.text(kIdTextBytes);
  c.last_trade_date_or_contract_month = r.text(kIdTextBytes);
  c.strike = r.decimal();
  c.right = r.text(kIdTextBytes);
  c.multiplier = r.text(kIdTextBytes);
  c.exchange = r.text(kIdTextBytes);
  c.currency = r.text(kIdTextBytes);
  c.local_symbol = r.text(kIdTextBytes);
  c.trading_class = r.text(kIdTextBytes);
}

// From action to account, as openOrder and completedOrder carry them.
void read_order_terms(FieldReader& r, OrderFields& f) {
  f.action = r.text(kIdTextBytes);
  f.total_quantity = r.quantity();
  f.order_type = r.text(kIdTextBytes);
  f.lmt_price = r.optional_decimal();
  f.aux_price = r.optional_decimal();
  f.tif = r.text(kIdTextBytes);
  r.skip();  // ocaGroup
  f.account = r.text(kIdTextBytes);
}

// The combo legs, scale and hedge blocks, which openOrder and completedOrder
// lay out alike.
void skip_legs_scale_and_hedge(FieldReader& r) {
  r.skip(8 * count(r));  // combo legs
  r.skip(count(r));      // order combo leg prices
  r.skip(2 * count(r));  // smart combo routing params
  r.skip(2);             // scaleInitLevelSize, scaleSubsLevelSize
  if (const auto increment = r.optional_decimal(); increment && *increment > 0) r.skip(7);
  if (!r.raw().empty()) r.skip();  // hedgeType, then its param
}

OpenOrder read_open_order(FieldReader& r, int server_version) {
  OpenOrder o;
  o.order_id = r.int32();
  read_contract_fields(r, o.contract);
  OrderFields& f = o.order;
  read_order_terms(r, f);
  r.skip(3);  // openClose, origin, orderRef
  f.client_id = r.int32();
  f.perm_id = r.int64();
  // outsideRth, hidden, discretionaryAmt, goodAfterTime, shares allocation,
  // faGroup, faMethod, faPercentage
  r.skip(8);
  if (server_version < 177) r.skip();  // faProfile
  // modelCode .. nbboPriceCap
  r.skip(23);
  f.parent_id = r.int32();
  r.skip(3);                                    // triggerMethod, volatility, volatilityType
  const bool delta_neutral = !r.raw().empty();  // TWS usually sends "None"
  r.skip();                                     // deltaNeutralAuxPrice
  if (delta_neutral) r.skip(8);
  // continuousUpdate .. comboLegsDescription
  r.skip(7);
  skip_legs_scale_and_hedge(r);
  r.skip(4);                       // optOutSmartRouting, clearingAccount, clearingIntent, notHeld
  if (r.boolean()) r.skip(3);      // delta-neutral contract
  if (!r.raw().empty()) r.skip(2 * count(r));  // algo strategy and its params
  r.skip(2);                                   // solicited, whatIf
  o.state.status = r.text();
  // Everything after the status is of no use to us; the frame length ends it.
  return o;
}

// One order condition: its type, conjunction and the type's own fields. An
// unknown type cannot be stepped over: the message fails.
void skip_condition(FieldReader& r) {
  const auto type = r.int32();
  r.skip();  // conjunction
  switch (type) {
    case 1: r.skip(5); break;  // price: isMore, value, conId, exchange, triggerMethod
    case 3:                    // time
    case 4: r.skip(2); break;  // margin: isMore, value
    case 5: r.skip(3); break;  // execution: secType, exchange, symbol
    case 6:                    // volume
    case 7: r.skip(4); break;  // percent change: isMore, value, conId, exchange
    default: r.fail();
  }
}

// No version field, no order id and no client id at 176..178; a shorter
// relative of openOrder with fields of its own near the end.
CompletedOrder read_completed_order(FieldReader& r, int server_version) {
  CompletedOrder o;
  read_contract_fields(r, o.contract);
  OrderFields& f = o.order;
  read_order_terms(r, f);
  r.skip(3);  // openClose, origin, orderRef
  f.perm_id = r.int64();
  // outsideRth, hidden, discretionaryAmt, goodAfterTime, faGroup, faMethod,
  // faPercentage
  r.skip(7);
  if (server_version < 177) r.skip();  // faProfile
  r.skip(21);                          // modelCode .. volatilityType
  const bool delta_neutral = !r.raw().empty();
  r.skip();  // deltaNeutralAuxPrice
  if (delta_neutral) r.skip(4);
  r.skip(5);             // continuousUpdate .. comboLegsDescription
  skip_legs_scale_and_hedge(r);
  r.skip(3);                       // clearingAccount, clearingIntent, notHeld
  if (r.boolean()) r.skip(3);      // delta-neutral contract
  if (!r.raw().empty()) r.skip(2 * count(r));  // algo strategy and its params
  r.skip();                                    // solicited
  o.state.status = r.text(kIdTextBytes);
  r.skip(2);  // randomizeSize, randomizePrice
  if (f.order_type == "PEG BENCH") r.skip(5);
  const std::size_t conditions = count(r);
  for (std::size_t i = 0; i < conditions && r.ok(); ++i) skip_condition(r);
  if (conditions > 0) r.skip(2);  // conditionsIgnoreRth, conditionsCancelOrder
  r.skip(6);                      // trailStopPrice .. autoCancelDate
  o.filled_quantity = r.quantity();
  r.skip(6);  // refFuturesConId .. parentPermId
  o.completed_time = r.text(kIdTextBytes);
  // completedStatus and the fields after it are of no use to us.
  return o;
}

PositionMessage read_position(FieldReader& r) {
  r.skip();  // version
  PositionMessage p;
  p.account = r.text(kIdTextBytes);
  read_contract_fields(r, p.contract);
  p.position = r.quantity();
  p.avg_cost = r.decimal();
  return p;
}

// No version field at 176..178; 31 fields, 32 at 178 (pendingPriceRevision).
Execution read_exec_details(FieldReader& r, int server_version) {
  Execution e;
  e.req_id = r.int32();
  e.order_id = r.int32();
  read_contract_fields(r, e.contract);
  e.exec_id = r.text();
  e.time = r.text();
  e.account = r.text();
  r.skip();  // exchange of the execution
  e.side = r.text();
  e.shares = r.quantity();
  e.price = r.decimal();
  e.perm_id = r.int64();
  e.client_id = r.int32();
  r.skip();  // liquidation
  e.cum_qty = r.quantity();
  e.avg_price = r.decimal();
  r.skip(5);                            // orderRef, evRule, evMultiplier, modelCode, lastLiquidity
  if (server_version >= 178) r.skip();  // pendingPriceRevision
  return e;
}

// [59, version, execId, commission, currency, realizedPNL, yield,
// yieldRedemptionDate]; the unset value (DBL_MAX) reads as absent.
CommissionReport read_commission_report(FieldReader& r) {
  r.skip();  // version
  CommissionReport c;
  c.exec_id = r.text(kIdTextBytes);
  c.commission = r.optional_decimal();
  c.currency = r.text(kIdTextBytes);
  c.realized_pnl = r.optional_decimal();
  r.skip(2);  // yield, yieldRedemptionDate
  return c;
}

AccountSummaryEntry read_account_summary(FieldReader& r) {
  r.skip();  // version
  AccountSummaryEntry e;
  e.req_id = r.int32();
  e.account = r.text(kIdTextBytes);
  e.tag = r.text(kIdTextBytes);
  e.value = r.text(kIdTextBytes);
  e.currency = r.text(kIdTextBytes);
  return e;
}

PnlMessage read_pnl(FieldReader& r) {
  PnlMessage p;
  p.req_id = r.int32();
  // Optional, so an unset figure stays distinct from a real zero.
  p.daily_pnl = r.optional_decimal();
  p.unrealized_pnl = r.optional_decimal();
  p.realized_pnl = r.optional_decimal();
  return p;
}

SymbolSamples read_symbol_samples(FieldReader& r) {
  SymbolSamples out;
  out.req_id = r.int32();
  const std::size_t n = count(r);
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    SymbolSample s;
    s.contract.con_id = r.int64();
    s.contract.symbol = r.text(kIdTextBytes);
    s.contract.sec_type = r.text(kIdTextBytes);
    s.contract.primary_exchange = r.text(kIdTextBytes);
    s.contract.currency = r.text(kIdTextBytes);
    const std::size_t k = count(r);
    for (std::size_t j = 0; j < k && r.ok(); ++j)
      s.derivative_sec_types.push_back(r.text(kIdTextBytes));
    s.description = r.text();
    s.issuer_id = r.text(kIdTextBytes);
    if (r.ok()) out.samples.push_back(std::move(s));
  }
  return out;
}

ContractData read_contract_data(FieldReader& r) {
  ContractData out;
  out.req_id = r.int32();
  ContractDetails& d = out.details;
  Contract& c = d.contract;
  c.symbol = r.text(kIdTextBytes);
  c.sec_type = r.text(kIdTextBytes);
  c.last_trade_date_or_contract_month = r.text(kIdTextBytes);
  c.strike = r.decimal();
  c.right = r.text(kIdTextBytes);
  c.exchange = r.text(kIdTextBytes);
  c.currency = r.text(kIdTextBytes);
  c.local_symbol = r.text(kIdTextBytes);
  d.market_name = r.text(kIdTextBytes);
  c.trading_class = r.text(kIdTextBytes);
  c.con_id = r.int64();
  d.min_tick = r.decimal();
  c.multiplier = r.text(kIdTextBytes);
  d.order_types = r.text();
  d.valid_exchanges = r.text();
  r.skip(2);  // priceMagnifier, underConId
  d.long_name = r.text();
  c.primary_exchange = r.text(kIdTextBytes);
  r.skip();  // contractMonth
  d.industry = r.text();
  d.category = r.text();
  d.subcategory = r.text();
  d.time_zone_id = r.text(kIdTextBytes);
  d.trading_hours = r.text();
  d.liquid_hours = r.text();
  r.skip(2);  // evRule, evMultiplier
  const std::size_t n = count(r);
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    std::string tag = r.text(kIdTextBytes);
    std::string value = r.text(kIdTextBytes);
    d.sec_ids.emplace_back(std::move(tag), std::move(value));
  }
  // aggGroup, underSymbol, underSecType, marketRuleIds, realExpirationDate
  r.skip(5);
  d.stock_type = r.text(kIdTextBytes);
  d.min_size = r.quantity();
  d.size_increment = r.quantity();
  return out;
}

TickPrice read_tick_price(FieldReader& r) {
  r.skip();  // version: every field is read whatever it says
  TickPrice t;
  t.req_id = r.int32();
  t.tick_type = r.int32();
  t.price = r.decimal();
  t.size = r.quantity();
  t.attr_mask = r.int32();
  return t;
}

TickSize read_tick_size(FieldReader& r) {
  r.skip();  // version
  TickSize t;
  t.req_id = r.int32();
  t.tick_type = r.int32();
  t.size = r.quantity();
  return t;
}

std::int32_t versioned_id(FieldReader& r) {
  r.skip();  // version
  return r.int32();
}

MarketDataTypeMessage read_market_data_type(FieldReader& r) {
  MarketDataTypeMessage m;
  m.req_id = versioned_id(r);
  m.market_data_type = r.int32();
  return m;
}

// The table's one reader shape, over the readers above: those that need the
// server version, those that do not, the messages that are only a versioned
// request id, and those without fields.
using MessageReader = InboundMessage (*)(FieldReader& r, int server_version);

template <auto Read>
InboundMessage plain(FieldReader& r, int) {
  return Read(r);
}
template <auto Read>
InboundMessage by_version(FieldReader& r, int server_version) {
  return Read(r, server_version);
}
template <typename Message>
InboundMessage id_only(FieldReader& r, int) {
  return Message{versioned_id(r)};
}
template <typename Message>
InboundMessage no_fields(FieldReader&, int) {
  return Message{};
}

// Each incoming message id we read, with the name a malformed one is
// reported by and its reader; any other id is skipped.
struct MessageKind {
  std::int32_t id;
  const char* name;
  MessageReader read;
};

constexpr MessageKind kMessageKinds[] = {
    {1, "tickPrice", plain<read_tick_price>},
    {2, "tickSize", plain<read_tick_size>},
    {3, "orderStatus", plain<read_order_status>},
    {4, "errMsg", plain<read_error>},
    {5, "openOrder", by_version<read_open_order>},
    {9, "nextValidId", id_only<NextValidId>},
    {10, "contractData", plain<read_contract_data>},
    {11, "execDetails", by_version<read_exec_details>},
    {15, "managedAccounts", plain<read_managed_accounts>},
    {52, "contractDataEnd", id_only<ContractDataEnd>},
    {53, "openOrderEnd", no_fields<OpenOrderEnd>},
    {55, "execDetailsEnd", id_only<ExecutionsEnd>},
    {58, "marketDataType", plain<read_market_data_type>},
    {59, "commissionReport", plain<read_commission_report>},
    {61, "position", plain<read_position>},
    {62, "positionEnd", no_fields<PositionEnd>},
    {63, "accountSummary", plain<read_account_summary>},
    {64, "accountSummaryEnd", id_only<AccountSummaryEnd>},
    {79, "symbolSamples", plain<read_symbol_samples>},
    {94, "pnl", plain<read_pnl>},
    {101, "completedOrder", by_version<read_completed_order>},
    {102, "completedOrdersEnd", no_fields<CompletedOrdersEnd>},
};

const MessageKind* find_message_kind(std::int32_t id) {
  for (const MessageKind& kind : kMessageKinds) {
    if (kind.id == id) return &kind;
  }
  return nullptr;
}

}  // namespace

std::expected<ServerHello, std::string> decode_server_hello(std::string_view payload) {
  FieldReader r(payload);
  ServerHello hello;
  const auto version = r.int64();
  hello.connection_time = r.text(kIdTextBytes);
  if (!r.ok() || version <= 0 || version > 100000) {
    return std::unexpected(std::string("malformed server version reply"));
  }
  hello.server_version = static_cast<int>(version);
  return hello;
}

std::expected<InboundMessage, std::string> decode_message(std::string_view payload,
                                                          int server_version) {
  FieldReader r(payload);
  const std::int32_t id = r.int32();
  if (!r.ok()) return std::unexpected(std::string("frame without a readable message id"));

  const MessageKind* kind = find_message_kind(id);
  if (!kind) return SkippedMessage{id};
  InboundMessage message = kind->read(r, server_version);
  if (!r.ok()) return std::unexpected(fmt::format("truncated or malformed {} message", kind->name));
  return message;
}

}  // namespace quilldesk::tws

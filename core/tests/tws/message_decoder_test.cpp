// Decoding what TWS sends: every message we use, the conditional blocks of
// openOrder at each server version, and frames that are cut short.
#include "tws/message_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text_format.hpp"
#include "wire_test_support.hpp"

namespace quilldesk::tws {
namespace {

using testing::payload_from_bars;
using testing::payload_of;

// Decodes a payload and insists on the message type T. A failure is recorded without stopping the
// test, since ASSERT macros cannot be used in a function that returns a value; the caller then
// goes on with a default T, so later mismatches may only be consequences of the first failure.
template <typename T>
T decode_as(const std::string& payload, int version = 178) {
  auto message = decode_message(payload, version);
  EXPECT_TRUE(message.has_value()) << (message ? "" : message.error());
  if (!message || !std::holds_alternative<T>(*message)) {
    ADD_FAILURE() << "decoded to variant " << (message ? message->index() : -1);
    return T{};
  }
  return std::get<T>(*message);
}

// The optional blocks of an openOrder that TWS may include.
struct OpenOrderShape {
  // Below 177 the builder adds the faProfile field; 177 and 178 produce the same list.
  int version = 178;
  bool delta_neutral = true;  // TWS usually writes "None", which brings the block
  int combo_legs = 0;
  // Written with a count of its own, independent of combo_legs, so the two can differ.
  int leg_prices = 0;
  int smart_params = 0;
  bool scale = false;
  bool hedge = false;
  bool delta_neutral_contract = false;
  // 0 and -1 are different shapes: 0 writes a strategy name followed by the count "0", while -1
  // writes an empty name and no count at all.
  int algo_params = -1;  // -1: no algo strategy
};

// An openOrder as TWS writes it for a SELL LMT order 42 of 100 MSFT at
// 410.5, GTC, account DU222, status PreSubmitted.
std::vector<std::string> open_order_fields(const OpenOrderShape& s) {
  // Index 0 is the message id, which puts the symbol at index 3 and the account at index 20. The
  // text-bounds test overwrites fields by these positions, so inserting a field here means
  // changing it too.
  std::vector<std::string> f = {
      "5", "42", "272093", "MSFT", "STK", "", "0.0", "", "", "SMART", "USD",
      // clang-format off
                                "MSFT", "NMS", "SELL", "100", "LMT", "410.5", "0.0", "GTC", "", "DU222",
                                "O", "0", "", "2001", "1376263741", "0", "0", "0", "", "", "", "", ""};
  // clang-format on
  if (s.version < 177) f.push_back("");  // faProfile
  // modelCode .. nbboPriceCap (35..57)
  for (const char* v : {"", "", "0",          "",  "",  "0", "", "-1", "0", "",  "", "",
                        "", "", "2147483647", "0", "0", "0", "", "3",  "0", "0", ""}) {
    f.push_back(v);
  }
  // A value unlike its neighbours, an empty field before it and "0" after it, so a decoder that is
  // one field off cannot read 7 here by chance.
  f.push_back("7");                   // parentId
  f.insert(f.end(), {"0", "", "0"});  // triggerMethod, volatility, volatilityType
  f.push_back(s.delta_neutral ? "None" : "");
  f.push_back("");  // deltaNeutralAuxPrice
  if (s.delta_neutral) f.insert(f.end(), {"0", "", "", "", "", "0", "0", ""});
  f.insert(f.end(), {"0", "0", "", "", "", "", ""});  // continuousUpdate .. comboLegsDescription
  // The count is written even when it is zero; each leg then adds eight fields. The leg prices and
  // smart params below follow the same pattern with one and two fields per entry.
  f.push_back(std::to_string(s.combo_legs));
  for (int i = 0; i < s.combo_legs; ++i)
    f.insert(f.end(), {"1", "1", "BUY", "SMART", "0", "0", "", "-1"});
  f.push_back(std::to_string(s.leg_prices));
  for (int i = 0; i < s.leg_prices; ++i) f.push_back("1.5");
  // Counts tag and value pairs, not fields: a count of 1 is followed by two fields.
  f.push_back(std::to_string(s.smart_params));
  for (int i = 0; i < s.smart_params; ++i) f.insert(f.end(), {"tag", "value"});
  f.insert(f.end(), {"", ""});
  // The scale increment doubles as the switch: an empty field ends the block, a value brings seven
  // more fields. The hedge type below works the same way with one.
  f.push_back(s.scale ? "0.05" : "");
  if (s.scale) f.insert(f.end(), {"0.1", "5", "0.2", "1", "100", "10", "0"});
  f.push_back(s.hedge ? "D" : "");
  if (s.hedge) f.push_back("0.5");
  f.insert(f.end(), {"0", "", "IB", "0"});
  f.push_back(s.delta_neutral_contract ? "1" : "0");
  if (s.delta_neutral_contract) f.insert(f.end(), {"12345", "0.5", "10.25"});
  f.push_back(s.algo_params >= 0 ? "Adaptive" : "");
  if (s.algo_params >= 0) {
    f.push_back(std::to_string(s.algo_params));
    for (int i = 0; i < s.algo_params; ++i) f.insert(f.end(), {"adaptivePriority", "Normal"});
  }
  f.insert(f.end(), {"0", "0"});  // solicited, whatIf
  // The status comes after every optional block, so reading it correctly proves that each block
  // was stepped over by exactly its own length.
  f.push_back("PreSubmitted");
  // What follows the status is not read: a few of its fields.
  f.insert(f.end(), {"1.7976931348623157E308", "", "", "", "", "", "", "", "", "", "", "", "USD",
                     "", "0", "0"});
  return f;
}

TEST(OpenOrderDecodeTest, ConditionalBlocksKeepTheDecoderInStep) {
  // Members that a row does not name keep their defaults, so each row differs from the usual
  // message only in the blocks it names.
  const struct {
    const char* name;
    OpenOrderShape shape;
  } cases[] = {
      {"178 with the usual None block", {}},
      {"177", {.version = 177}},
      {"176 reads the FA profile", {.version = 176}},
      {"no delta-neutral block", {.delta_neutral = false}},
      {"combo legs, leg prices and smart params",
       {.combo_legs = 2, .leg_prices = 2, .smart_params = 1}},
      {"scale block", {.scale = true}},
      {"hedge param", {.hedge = true}},
      {"delta-neutral contract", {.delta_neutral_contract = true}},
      {"algo with params", {.algo_params = 2}},
      {"algo without params", {.algo_params = 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same version goes to the builder and to the decoder, because nothing in the payload
    // itself says which layout it has.
    const auto o = decode_as<OpenOrder>(payload_of(open_order_fields(c.shape)), c.shape.version);
    EXPECT_EQ(o.order_id, 42);
    EXPECT_EQ(o.contract.con_id, 272093);
    EXPECT_EQ(o.contract.symbol, "MSFT");
    EXPECT_EQ(o.contract.sec_type, "STK");
    EXPECT_EQ(o.contract.exchange, "SMART");
    EXPECT_EQ(o.order.action, "SELL");
    EXPECT_EQ(o.order.total_quantity, 100);
    EXPECT_EQ(o.order.order_type, "LMT");
    EXPECT_EQ(o.order.lmt_price, 410.5);
    EXPECT_EQ(o.order.aux_price, 0.0);
    EXPECT_EQ(o.order.tif, "GTC");
    EXPECT_EQ(o.order.account, "DU222");
    EXPECT_EQ(o.order.client_id, 2001);
    EXPECT_EQ(o.order.perm_id, 1376263741);
    // parentId lies behind the FA profile but before the delta-neutral, leg, scale and algo
    // blocks, and the status lies behind them all. Together the two checks show which stretch went
    // out of step.
    EXPECT_EQ(o.order.parent_id, 7);
    EXPECT_EQ(o.state.status, "PreSubmitted");
  }
}

TEST(OpenOrderDecodeTest, WrongVersionIsOutOfStep) {
  // A 176 message read as 178 is one field behind from the FA profile on.
  const auto o = decode_as<OpenOrder>(payload_of(open_order_fields({.version = 176})), 178);
  // The decoder takes the extra empty field for the next one in its layout, so at parentId it
  // meets the empty field that stands before the 7. Decoding still succeeds, which means a wrong
  // version gives wrong values and no error.
  EXPECT_NE(o.order.parent_id, 7);
}

TEST(OpenOrderDecodeTest, HugeCountsInATruncatedFrameFailFast) {
  auto fields = open_order_fields({});
  // Combo leg count: the field after comboLegsDescription.
  const auto legs_at = std::find(fields.begin(), fields.end(), "None") - fields.begin() + 17;
  // Between "None" and the leg count lie the aux price, the eight block fields and seven more up
  // to comboLegsDescription: 1 + 8 + 7 = 16, so the count is 17 further on. The assert stops the
  // test if a change to the builder puts another value there.
  ASSERT_EQ(fields[legs_at], "0");
  // Two billion legs of eight fields each are promised, but only a few dozen fields follow. The
  // decoder has to report an error when they run out.
  fields[legs_at] = "2000000000";
  EXPECT_FALSE(decode_message(payload_of(fields), 178).has_value());
  // A negative count must be an error too, not be taken for an empty list or turned into a huge
  // unsigned number.
  fields[legs_at] = "-3";
  EXPECT_FALSE(decode_message(payload_of(fields), 178).has_value());
}

// The optional blocks of a completedOrder that TWS may include.
struct CompletedOrderShape {
  int version = 178;
  bool delta_neutral = true;
  int combo_legs = 0;
  bool scale = false;
  bool hedge = false;
  bool algo = false;
  // Each entry writes one condition whose length depends on its type; a list that is not empty
  // also brings two closing fields.
  std::vector<int> conditions;  // condition types
  // Changes the message in two places: the order type near the front and five fields after the
  // status. The decoder therefore has to remember the order type until it gets there.
  bool peg_bench = false;
};

// A completedOrder as TWS writes it for a BUY LMT of 100 MSFT at 410.5, DAY,
// account DU222, permId 1376263741: 60 filled, 40 left when it was cancelled.
std::vector<std::string> completed_order_fields(const CompletedOrderShape& s) {
  // Unlike openOrder, no order id follows the message id: the contract starts at index 1.
  std::vector<std::string> f = {
      "101", "272093", "MSFT", "STK", "", "0.0", "", "", "SMART", "USD", "MSFT", "NMS", "BUY",
      "40",  s.peg_bench ? "PEG BENCH" : "LMT", "410.5", "0.0", "DAY", "", "DU222", "", "0", "",
      "1376263741", "0", "0", "0", "", "", "", ""};
  if (s.version < 177) f.push_back("");  // faProfile
  // modelCode .. volatilityType (21)
  for (const char* v : {"", "", "0", "", "", "0", "", "-1", "", "", "", "", "", "", "0", "0", "",
                        "3", "0", "", "0"}) {
    f.push_back(v);
  }
  f.push_back(s.delta_neutral ? "None" : "");
  f.push_back("");
  // Four fields here, where the same block in an openOrder has eight, so the two messages cannot
  // share one reader for it.
  if (s.delta_neutral) f.insert(f.end(), {"0", "0", "0", ""});
  f.insert(f.end(), {"0", "0", "", "", ""});  // continuousUpdate .. comboLegsDescription
  f.push_back(std::to_string(s.combo_legs));
  for (int i = 0; i < s.combo_legs; ++i)
    f.insert(f.end(), {"1", "1", "BUY", "SMART", "0", "0", "", "-1"});
  f.insert(f.end(), {"0", "0", "", ""});  // leg prices, smart params, scale sizes
  f.push_back(s.scale ? "0.05" : "");
  if (s.scale) f.insert(f.end(), {"0.1", "5", "0.2", "1", "100", "10", "0"});
  f.push_back(s.hedge ? "D" : "");
  if (s.hedge) f.push_back("0.5");
  f.insert(f.end(), {"", "IB", "0", "0"});  // clearing account/intent, notHeld, dn contract
  f.push_back(s.algo ? "Adaptive" : "");
  if (s.algo) f.insert(f.end(), {"1", "adaptivePriority", "Normal"});
  f.insert(f.end(), {"0", "Cancelled", "0", "0"});  // solicited, status, randomize x2
  if (s.peg_bench) f.insert(f.end(), {"1", "0", "0.5", "0.5", "ISLAND"});
  f.push_back(std::to_string(s.conditions.size()));
  for (const int type : s.conditions) {
    f.insert(f.end(), {std::to_string(type), "a"});
    // With the type and the field after it already written, type 1 adds five fields, 3 and 4 add
    // two, 5 adds three, and 6 and 7 add four. The message carries no length per condition, so a
    // reader must know the type to find the next one.
    switch (type) {
      case 1: f.insert(f.end(), {"1", "100", "272093", "SMART", "0"}); break;
      case 3:
      case 4: f.insert(f.end(), {"1", "20250106 15:00:00"}); break;
      case 5: f.insert(f.end(), {"STK", "SMART", "MSFT"}); break;
      default: f.insert(f.end(), {"1", "1000", "272093", "SMART"});
    }
  }
  // These two come once after the whole list, not once per condition, and are absent when the
  // count is zero.
  if (!s.conditions.empty()) f.insert(f.end(), {"0", "0"});
  f.insert(f.end(), {"", "", "", "0", "0", ""});         // trailStopPrice .. autoCancelDate
  f.push_back("60");                                     // filledQuantity
  f.insert(f.end(), {"0", "0", "", "0", "0", "0"});      // refFuturesConId .. parentPermId
  f.insert(f.end(), {"20250106 15:01:02 America/New_York", "Cancelled by trader"});
  f.insert(f.end(), {"", "", "", "", ""});               // minTradeQty .. midOffsetAtHalf
  return f;
}

TEST(CompletedOrderDecodeTest, ConditionalBlocksKeepTheDecoderInStep) {
  const struct {
    const char* name;
    CompletedOrderShape shape;
  } cases[] = {
      {"178 with the usual None block", {}},
      {"177", {.version = 177}},
      {"176 reads the FA profile", {.version = 176}},
      {"no delta-neutral block", {.delta_neutral = false}},
      {"combo legs", {.combo_legs = 2}},
      {"scale block", {.scale = true}},
      {"hedge param", {.hedge = true}},
      {"algo with a param", {.algo = true}},
      {"every kind of condition", {.conditions = {1, 3, 4, 5, 6, 7}}},
      {"PEG BENCH block", {.peg_bench = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o =
        decode_as<CompletedOrder>(payload_of(completed_order_fields(c.shape)), c.shape.version);
    EXPECT_EQ(o.contract.con_id, 272093);
    EXPECT_EQ(o.contract.symbol, "MSFT");
    EXPECT_EQ(o.order.action, "BUY");
    // The quantity is what was still open at the cancel, not the original size; that is the sum
    // with the filled quantity, 40 + 60 = 100.
    EXPECT_EQ(o.order.total_quantity, 40);
    EXPECT_EQ(o.order.lmt_price, 410.5);
    EXPECT_EQ(o.order.tif, "DAY");
    EXPECT_EQ(o.order.account, "DU222");
    EXPECT_EQ(o.order.perm_id, 1376263741);
    EXPECT_EQ(o.order.client_id, 0) << "the message names no client";
    EXPECT_EQ(o.state.status, "Cancelled");
    // The status stands before the PEG BENCH and condition blocks here, so it says nothing about
    // them. The filled quantity and the completed time come after both and show that they were
    // stepped over correctly.
    EXPECT_EQ(o.filled_quantity, 60);
    EXPECT_EQ(o.completed_time, "20250106 15:01:02 America/New_York");
  }
}

// Cut after any field, or with a condition type we cannot step over, the
// message is an error, never a crash or a half-read order.
TEST(CompletedOrderDecodeTest, ShortOrOddMessagesFail) {
  const auto fields = completed_order_fields({.conditions = {1}});
  // Up to the completedTime: everything the order needs.
  const auto needed = std::find(fields.begin(), fields.end(), "Cancelled by trader") - fields.begin();
  // Starts at 1 because an empty payload is tested elsewhere. The longest cut, needed - 1 fields,
  // lacks just the completed time, so even an order with everything else present is refused.
  for (std::ptrdiff_t n = 1; n < needed; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(decode_message(payload_of({fields.begin(), fields.begin() + n}), 178));
  }
  auto odd = completed_order_fields({.conditions = {1}});
  const auto condition_at =
      std::find(odd.begin(), odd.end(), "Cancelled") - odd.begin() + 3;  // after randomize x2
  // The count comes three fields after the status, and the type of the first condition directly
  // after the count.
  ASSERT_EQ(odd[condition_at], "1");
  odd[condition_at + 1] = "9";  // no such condition type
  EXPECT_FALSE(decode_message(payload_of(odd), 178));
  odd[condition_at] = "-2";  // a count below zero
  EXPECT_FALSE(decode_message(payload_of(odd), 178));
}

TEST(MessageDecoderTest, EndsOfExecutionsAndCompletedOrders) {
  EXPECT_EQ(decode_as<ExecutionsEnd>(payload_from_bars("55|1|17|")).req_id, 17);
  // The result is dropped on purpose: decode_as itself checks that the message has this type, and
  // there are no fields to compare.
  decode_as<CompletedOrdersEnd>(payload_from_bars("102|"));
  EXPECT_FALSE(decode_message(payload_from_bars("55|1|"), 178)) << "no request id";
}

TEST(MessageDecoderTest, Answers) {
  {
    SCOPED_TRACE("managedAccounts drops empty pieces");
    EXPECT_EQ(decode_as<ManagedAccounts>(payload_from_bars("15|1|DU111,DU222,|")).accounts,
              (std::vector<std::string>{"DU111", "DU222"}));
  }
  {
    SCOPED_TRACE("nextValidId");
    EXPECT_EQ(decode_as<NextValidId>(payload_from_bars("9|1|1001|")).order_id, 1001);
  }
  {
    SCOPED_TRACE("errMsg decodes escapes");
    const auto e =
        decode_as<ErrorMessage>(payload_from_bars("4|2|7|200|No security \\u00e9|{\"x\":1}|"));
    EXPECT_EQ(e, (ErrorMessage{7, 200, "No security \xC3\xA9", "{\"x\":1}"}));
  }
  {
    SCOPED_TRACE("orderStatus");
    // The order id follows the message id directly, whereas errMsg and position have a version
    // number in between. Whether that number is present differs by message, so it cannot be
    // skipped for all of them in one place.
    const auto s = decode_as<OrderStatus>(
        payload_from_bars("3|42|Filled|100|0|410.25|1376263741|0|410.25|2001||0|"));
    EXPECT_EQ(s.order_id, 42);
    EXPECT_EQ(s.status, "Filled");
    EXPECT_EQ(s.filled, 100);
    EXPECT_EQ(s.remaining, 0);
    EXPECT_EQ(s.avg_fill_price, 410.25);
    EXPECT_EQ(s.perm_id, 1376263741);
  }
  {
    SCOPED_TRACE("position: short, fractional");
    const auto p = decode_as<PositionMessage>(
        payload_from_bars("61|3|DU111|265598|AAPL|STK||0.0|||NASDAQ|USD|AAPL|NMS|-50.5|187.125|"));
    EXPECT_EQ(p.account, "DU111");
    EXPECT_EQ(p.contract.con_id, 265598);
    EXPECT_EQ(p.contract.symbol, "AAPL");
    EXPECT_EQ(p.position, -50.5);
    EXPECT_EQ(p.avg_cost, 187.125);
  }
  {
    SCOPED_TRACE("accountSummary");
    // The value stays text, with its trailing zero, and is not turned into a number at this level.
    EXPECT_EQ(decode_as<AccountSummaryEntry>(
                  payload_from_bars("63|1|12|DU111|NetLiquidation|100000.50|USD|")),
              (AccountSummaryEntry{12, "DU111", "NetLiquidation", "100000.50", "USD"}));
    EXPECT_EQ(decode_as<AccountSummaryEnd>(payload_from_bars("64|1|12|")).req_id, 12);
  }
  {
    SCOPED_TRACE("pnl with an unset daily value");
    // TWS sends the largest finite double for a figure it does not have. It becomes nullopt, so
    // that a missing daily value is neither shown as zero nor added up as a huge amount.
    EXPECT_EQ(decode_as<PnlMessage>(payload_from_bars("94|13|1.7976931348623157E308|-12.5|30.0|")),
              (PnlMessage{13, std::nullopt, -12.5, 30.0}));
  }
  {
    SCOPED_TRACE("symbolSamples with derivative types");
    // Two counts are nested here: two samples, with two derivative types in the first and none in
    // the second. The first sample also ends in an empty issuer id, which has to be consumed, or
    // the second contract id would be read one field early.
    const auto s = decode_as<SymbolSamples>(payload_from_bars(
        // clang-format off
        "79|14|2|265598|AAPL|STK|NASDAQ|USD|2|OPT|WAR|APPLE INC||38709539|AAPL|STK|MEXI|MXN|0|APPLE \\u00e9|ISS1|"));
    // clang-format on
    ASSERT_EQ(s.samples.size(), 2u);
    EXPECT_EQ(s.samples[0].contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(s.samples[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));
    EXPECT_EQ(s.samples[0].description, "APPLE INC");
    EXPECT_EQ(s.samples[1].contract.con_id, 38709539);
    EXPECT_EQ(s.samples[1].description, "APPLE \xC3\xA9");
    EXPECT_EQ(s.samples[1].issuer_id, "ISS1");
  }
  {
    SCOPED_TRACE("tickPrice and tickSize");
    const auto p = decode_as<TickPrice>(payload_from_bars("1|6|5|1|195.5|300|3|"));
    EXPECT_EQ(p.req_id, 5);
    EXPECT_EQ(p.tick_type, 1);
    EXPECT_EQ(p.price, 195.5);
    EXPECT_EQ(p.size, 300);
    // A size of 0.5 requires a fractional type; an integer would turn it into zero.
    const auto s = decode_as<TickSize>(payload_from_bars("2|6|5|3|0.5|"));
    EXPECT_EQ(s.tick_type, 3);
    EXPECT_EQ(s.size, 0.5);
    const auto t = decode_as<MarketDataTypeMessage>(payload_from_bars("58|1|5|3|"));
    EXPECT_EQ(t.market_data_type, 3);
  }
}

TEST(MessageDecoderTest, ContractDataWithSecurityIds) {
  const auto d = decode_as<ContractData>(payload_from_bars(
      // clang-format off
      "10|9|AAPL|STK||0||SMART|USD|AAPL|NMS|NMS|265598|0.01||ACTIVETIM,AD,LMT|SMART,NASDAQ|1|0|APPLE INC|NASDAQ||"
      "Technology|Computers|Computers|US/Eastern|20250106:0400-20250106:2000;20250108:CLOSED|"
      "20250106:0930-20250106:1600||0|2|ISIN|US0378331005|CUSIP|037833100|1|||26,26||COMMON|1|1|100|"));
  // clang-format on
  EXPECT_EQ(d.req_id, 9);
  EXPECT_EQ(d.details.contract.symbol, "AAPL");
  EXPECT_EQ(d.details.contract.con_id, 265598);
  EXPECT_EQ(d.details.contract.currency, "USD");
  EXPECT_EQ(d.details.contract.primary_exchange, "NASDAQ");
  EXPECT_EQ(d.details.min_tick, 0.01);
  EXPECT_EQ(d.details.long_name, "APPLE INC");
  EXPECT_EQ(d.details.trading_hours, "20250106:0400-20250106:2000;20250108:CLOSED");
  EXPECT_EQ(d.details.sec_ids.size(), 2u);
  // Stands behind the security ids, whose count of 2 covers two pairs and thus four fields. It
  // reads "COMMON" only if all four were consumed.
  EXPECT_EQ(d.details.stock_type, "COMMON");
  EXPECT_EQ(d.details.size_increment, 1);
}

// A fill: 31 fields at 176..177, 32 at 178 (pendingPriceRevision last).
TEST(MessageDecoderTest, ExecDetailsAtEachVersion) {
  const std::string fields =
      "11|-1|42|265598|AAPL|STK||0.0|||SMART|USD|AAPL|NMS|0000e0d5.6578a1b2.01.01|"
      "20250106 14:30:05 US/Eastern|DU111|ISLAND|SLD|25|189.96|1376263741|2001|0|25|189.96||||"
      "|1|";
  Execution expected{.req_id = -1,
                     .order_id = 42,
                     .contract = {},
                     .exec_id = "0000e0d5.6578a1b2.01.01",
                     .time = "20250106 14:30:05 US/Eastern",
                     .account = "DU111",
                     .side = "SLD",
                     .shares = 25,
                     .price = 189.96,
                     .perm_id = 1376263741,
                     .client_id = 2001,
                     .cum_qty = 25,
                     .avg_price = 189.96};
  // The whole struct is compared below, so members not set here must keep their defaults. A member
  // newly filled by the decoder has to be added here as well.
  expected.contract.con_id = 265598;
  expected.contract.symbol = "AAPL";
  expected.contract.sec_type = "STK";
  expected.contract.exchange = "SMART";
  expected.contract.currency = "USD";
  expected.contract.local_symbol = "AAPL";
  expected.contract.trading_class = "NMS";
  for (const int version : {176, 177, 178}) {
    SCOPED_TRACE(version);
    // The extra field goes at the very end and is not part of the expected result, so all three
    // versions must give an equal Execution.
    const std::string bars = version >= 178 ? fields + "0|" : fields;
    EXPECT_EQ(decode_as<Execution>(payload_from_bars(bars), version), expected);
  }
}

// The realized P&L of a closing fill; the unset value for an opening one.
TEST(MessageDecoderTest, CommissionReports) {
  // The second row has the unset marker where the first has 24.5. It must come out as the empty
  // value, because a single marker added to a P&L sum would swamp every real figure.
  const struct {
    const char* name;
    std::string bars;
    CommissionReport expected;
  } cases[] = {
      {"a closing fill", "59|1|0000e0d5.01|1.0|USD|24.5|1.7976931348623157E308||",
       {.exec_id = "0000e0d5.01", .commission = 1.0, .currency = "USD", .realized_pnl = 24.5}},
      {"an opening fill", "59|1|0000e0d5.02|0.35|USD|1.7976931348623157E308|1.7976931348623157E308||",
       {.exec_id = "0000e0d5.02", .commission = 0.35, .currency = "USD", .realized_pnl = {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_as<CommissionReport>(payload_from_bars(c.bars)), c.expected);
  }
  EXPECT_FALSE(decode_message(payload_from_bars("59|1|e1|"), 178)) << "cut short";
}

TEST(MessageDecoderTest, SkippedAndBrokenFrames) {
  const struct {
    const char* name;
    // The last payload is 3 + 3 + 3 = 9 bytes and ends without a NUL. A field counts only once its
    // NUL is there, so the "1.5" is unfinished and the message is an error.
    std::string payload;
    // A message type that is not used is a success, whether its id is unknown (999) or just of no
    // interest (46), so a caller can tell it from a broken frame and carry on.
    bool decodes;  // to SkippedMessage when true
  } cases[] = {
      {"unknown id", payload_from_bars("999|1|x|"), true},
      {"execDetails cut short", payload_from_bars("11|-1|42|junk|"), false},
      {"tickString", payload_from_bars("46|6|5|45|1700000000|"), true},
      {"empty payload", "", false},
      {"id not a number", payload_from_bars("abc|"), false},
      {"orderStatus cut short", payload_from_bars("3|42|Filled|100|"), false},
      // TWS escapes a NUL as \u0000; decoded, it could only go back out as
      // two fields (a symbol "AB\0SELL" in the next placeOrder).
      {"position whose symbol escapes a NUL",
       payload_from_bars("61|3|DU1|1|AB\\u0000SELL|STK||0|||X|USD|||10|1|"), false},
      {"position with a text quantity", payload_from_bars("61|3|DU1|1|A|STK||0|||X|USD|||lots|1|"),
       false},
      {"pnl without its NUL",
       std::string("94\0"
                   "13\0"
                   "1.5",
                   9),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = decode_message(c.payload, 178);
    EXPECT_EQ(message.has_value(), c.decodes);
    // The expectation above does not stop the test, so the result is checked again before it is
    // dereferenced.
    if (message) {
      EXPECT_TRUE(std::holds_alternative<SkippedMessage>(*message));
    }
  }
}

// A message cut off after its id is reported by its name; the ends of lists
// have no fields and decode from the id alone.
TEST(MessageDecoderTest, EachMessageCutAfterItsIdIsNamed) {
  const struct {
    const char* id;
    const char* name;
  } named[] = {
      {"1", "tickPrice"},         {"2", "tickSize"},
      {"3", "orderStatus"},       {"4", "errMsg"},
      {"5", "openOrder"},         {"9", "nextValidId"},
      {"10", "contractData"},     {"11", "execDetails"},
      {"15", "managedAccounts"},  {"52", "contractDataEnd"},
      {"55", "execDetailsEnd"},   {"58", "marketDataType"},
      {"59", "commissionReport"}, {"61", "position"},
      {"63", "accountSummary"},   {"64", "accountSummaryEnd"},
      {"79", "symbolSamples"},    {"94", "pnl"},
      {"101", "completedOrder"},
  };
  for (const auto& c : named) {
    SCOPED_TRACE(c.id);
    // The bar becomes a NUL, so the id itself is a complete field and the error must come from the
    // first field missing after it.
    const auto message = decode_message(payload_from_bars(std::string(c.id) + "|"), 178);
    // An assert ends the whole test, so the first id that decodes hides the results of those after
    // it in the table.
    ASSERT_FALSE(message.has_value());
    // The full error text is compared, so renaming a message in the decoder means changing its
    // name in this table.
    EXPECT_EQ(message.error(), std::string("truncated or malformed ") + c.name + " message");
  }
  decode_as<OpenOrderEnd>(payload_from_bars("53|"));
  decode_as<PositionEnd>(payload_from_bars("62|"));
  decode_as<CompletedOrdersEnd>(payload_from_bars("102|"));
}

// The sizes that kept a core busy for as long as the order was listed.
TEST(TextBoundsTest, HugeSymbolAndStatusOfAnOpenOrderAreCut) {
  auto fields = open_order_fields({});
  // Guards the fixed index used next: if the field list shifts, the test stops here and does not
  // enlarge some other field.
  ASSERT_EQ(fields[3], "MSFT");
  fields[3] = std::string(7u << 20, 's');
  // Looked up by its value because its index depends on which optional blocks the message has.
  const auto status = std::find(fields.begin(), fields.end(), "PreSubmitted");
  ASSERT_NE(status, fields.end());
  *status = std::string(15u << 20, 'w');
  fields[20] = std::string(1000, 'a');  // the account
  const auto o = decode_as<OpenOrder>(payload_of(fields));
  // Names and account ids keep 61 bytes and the status keeps 1021, each followed by the mark that
  // tells a cut text from a complete one. The bound thus belongs to the kind of field, not to the
  // message.
  EXPECT_EQ(o.contract.symbol, std::string(61, 's') + std::string(kCutMark));
  EXPECT_EQ(o.state.status, std::string(1021, 'w') + std::string(kCutMark));
  EXPECT_EQ(o.order.account, std::string(61, 'a') + std::string(kCutMark));
  EXPECT_EQ(o.order.action, "SELL") << "the decoder stays in step";
  EXPECT_EQ(o.order.parent_id, 7);
}

TEST(TextBoundsTest, AccountListIsSplitBeforeItsIdsAreCut) {
  std::string list;
  // Each id takes ten bytes with its comma, 2000 in all, far more than a single id may have.
  // Cutting the field to 61 bytes before splitting would leave about six accounts.
  for (int i = 0; i < 200; ++i) list += "DU" + std::to_string(1000000 + i) + ",";
  // No comma follows, so the last id ends with the field itself and must still be counted, which
  // makes 200 + 1 = 201.
  list += std::string(100, 'U');
  const auto accounts = decode_as<ManagedAccounts>(payload_of({"15", "1", list}));
  ASSERT_EQ(accounts.accounts.size(), 201u) << "a long list loses no account";
  EXPECT_EQ(accounts.accounts[199], "DU1000199");
  EXPECT_EQ(accounts.accounts[200], std::string(61, 'U') + std::string(kCutMark));
}

TEST(ServerHelloTest, VersionAndTime) {
  // The greeting has no message id: its first field is already the server version, which is why it
  // has a decoder of its own.
  auto hello = decode_server_hello(payload_from_bars("178|20250106 09:30:00 EST|"));
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(hello->server_version, 178);
  EXPECT_EQ(hello->connection_time, "20250106 09:30:00 EST");
  // The version has to be a number from its first character; the "v" is not skipped to reach the
  // 178.
  EXPECT_FALSE(decode_server_hello(payload_from_bars("v178|x|")).has_value());
}

}  // namespace
}  // namespace quilldesk::tws

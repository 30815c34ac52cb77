// TWS records into our trading records, and the texts orders are placed with.
#include "ibkr/types/record_mapping.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quilldesk::ibkr {
namespace {

// The listed texts map to one of our states, and the last three rows show what happens to the
// rest: they come back in upper case instead of being refused. So "PendingCancel" becomes
// "PENDINGCANCEL", and an empty text stays empty.
TEST(RecordMappingTest, NormalizeOrderStatus) {
  const struct {
    const char* tws;
    const char* ours;
  } cases[] = {
      {"ApiPending", "PENDING"},
      {"PendingSubmit", "PENDING"},
      {"PreSubmitted", "PENDING"},
      {"Submitted", "WORKING"},
      {"Filled", "FILLED"},
      {"Cancelled", "CANCELLED"},
      {"ApiCancelled", "CANCELLED"},
      {"Inactive", "REJECTED"},
      {"PendingCancel", "PENDINGCANCEL"},
      {"submitted", "SUBMITTED"},  // exact comparison: other case is "any other text"
      {"", ""},
  };
  for (const auto& c : cases) {
    // The expectation sits on one source line for the whole table, so without this trace a failure
    // would not say which row it came from.
    SCOPED_TRACE(c.tws);
    EXPECT_EQ(normalize_order_status(c.tws), c.ours);
  }
}

// Reading accepts more than placing. Stop and stop-limit orders that already exist in TWS are read
// back by name, while asking for the text to place one gives nothing.
TEST(RecordMappingTest, OrderTypeAndTimeInForceRules) {
  // An unlisted order type passes through unchanged, unlike an unlisted status, which is put in
  // upper case: "lmt" stays "lmt" here, where "submitted" becomes "SUBMITTED".
  const struct {
    const char* tws;
    const char* ours;
  } read_types[] = {{"MKT", "MARKET"},         {"LMT", "LIMIT"},   {"STP", "STOP"},
                    {"STP LMT", "STOP_LIMIT"}, {"TRAIL", "TRAIL"}, {"lmt", "lmt"}};
  for (const auto& c : read_types) {
    SCOPED_TRACE(c.tws);
    EXPECT_EQ(order_type_from_ibkr(c.tws), c.ours);
  }
  EXPECT_EQ(order_type_for_placing(OrderType::Market), "MKT");
  EXPECT_EQ(order_type_for_placing(OrderType::Limit), "LMT");
  // The refusal is an empty optional, so a caller has to test the result before it builds an order
  // from it.
  for (const OrderType refused : {OrderType::StopMarket, OrderType::StopLimit}) {
    SCOPED_TRACE(order_type_name(refused));
    EXPECT_EQ(order_type_for_placing(refused), std::nullopt);
  }
  EXPECT_EQ(tif_for_placing(TimeInForce::Day), "DAY");
  EXPECT_EQ(tif_for_placing(TimeInForce::Gtc), "GTC");
  EXPECT_EQ(action_for_placing(OrderSide::Buy), "BUY");
  EXPECT_EQ(action_for_placing(OrderSide::Sell), "SELL");

  // GTC, IOC and GTD survive in exactly this spelling, and the other texts fall back to DAY. That
  // loses information: after reading, an order sent as FOK or OPG can't be told from a day order.
  const struct {
    const char* in;
    const char* read;  // tif_from_ibkr
  } tifs[] = {
      {"GTC", "GTC"}, {"IOC", "IOC"}, {"GTD", "GTD"}, {"DAY", "DAY"}, {"OPG", "DAY"},
      {"FOK", "DAY"}, {"DTC", "DAY"}, {"gtc", "DAY"}, {"", "DAY"},
  };
  for (const auto& c : tifs) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(tif_from_ibkr(c.in), c.read);
  }
}

// The comparison is by exact code. An unknown code is kept inside quotes in Other("..."), so "stk"
// gives Other("stk") instead of Stock, and even an empty code gives a visible name.
TEST(RecordMappingTest, SecurityTypeNames) {
  const struct {
    const char* code;
    const char* name;
  } cases[] = {
      {"STK", "Stock"},          {"OPT", "Option"},        {"FUT", "Future"},
      {"IND", "Index"},          {"FOP", "FuturesOption"}, {"CASH", "ForexPair"},
      {"BAG", "Spread"},         {"WAR", "Warrant"},       {"BOND", "Bond"},
      {"CMDTY", "Commodity"},    {"NEWS", "News"},         {"FUND", "MutualFund"},
      {"CRYPTO", "Crypto"},      {"CFD", "CFD"},           {"XYZ", "Other(\"XYZ\")"},
      {"stk", "Other(\"stk\")"}, {"", "Other(\"\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(security_type_name(c.code), c.name);
  }
}

// Fills in what the rows share and takes the rest as arguments. The client id and the permId keep
// their defaults, which the expected identity "0/42" depends on. An empty `lmt` is an unset price,
// which is a different input from the 0.0 that some rows pass.
tws::OpenOrder open_order(std::string action, std::string type, std::optional<double> lmt,
                          std::string tif, std::string status) {
  tws::OpenOrder o;
  o.order_id = 42;
  o.contract = tws::stock_contract("MSFT");
  o.order.action = std::move(action);
  o.order.total_quantity = 100;
  o.order.order_type = std::move(type);
  o.order.lmt_price = lmt;
  o.order.tif = std::move(tif);
  o.order.account = "DU222";
  o.state.status = std::move(status);
  return o;
}

// Uses the same order id as open_order, so the two records describe one order. The permId is left
// at its default; the identity test sets it afterwards where it needs one.
tws::OrderStatus status_of(std::string status, double filled, double remaining, double avg) {
  tws::OrderStatus s;
  s.order_id = 42;
  s.status = std::move(status);
  s.filled = filled;
  s.remaining = remaining;
  s.avg_fill_price = avg;
  return s;
}

TEST(RecordMappingTest, OrderFromIbkr) {
  // Holds what the rows have in common. Prices, filled and remaining quantities, side and time in
  // force are not set here, so a row that leaves them out expects them to be absent.
  Order base;
  base.account = "DU222";
  base.orderId = "42";
  base.orderChainId = "0/42";  // no permId yet: client id and order id
  base.clientOrderId = "0/42";
  base.instrument = "MSFT";
  base.quantity = 100;

  // Copies the base order and applies one row's changes to the copy, so rows can't affect each
  // other and each one lists just what its input adds.
  const auto expect = [&](auto change) {
    Order o = base;
    change(o);
    return o;
  };
  const struct {
    const char* name;
    tws::OpenOrder open;
    // Without a value the status comes from the open order's state. With one, the record takes
    // precedence: "PreSubmitted" in the state alone would read as PENDING, but the record's
    // "Submitted" makes the second row WORKING.
    std::optional<tws::OrderStatus> status;
    Order expected;
  } cases[] = {
      {"stop limit read back, status from the order state",
       open_order("BUY", "STP LMT", 410.5, "GTC", "PreSubmitted"), std::nullopt,
       expect([](Order& o) {
         o.type = "STOP_LIMIT";
         o.status = "PENDING";
         o.side = "BUY";
         o.tif = "GTC";
         o.timeInForce = "GTC";
         o.limitPrice = 410.5;
       })},
      {"status record wins; zero average price stays absent",
       open_order("SELL", "LMT", 410.5, "DAY", "PreSubmitted"), status_of("Submitted", 0, 100, 0),
       expect([](Order& o) {
         o.type = "LIMIT";
         o.status = "WORKING";
         o.side = "SELL";
         o.tif = "DAY";
         o.timeInForce = "DAY";
         o.limitPrice = 410.5;
         // A zero quantity is a real value and is kept, while the zero average price beside it
         // means that nothing was filled yet and is left out. Treating both zeros alike would
         // break one of the two expectations.
         o.filledQuantity = 0;
         o.remainingQuantity = 100;
       })},
      {"filled market order: average price, no limit price from TWS's 0.0",
       open_order("BUY", "MKT", 0.0, "IOC", "Submitted"), status_of("Filled", 100, 0, 410.25),
       expect([](Order& o) {
         // No limit price is set here although the input carries 0.0. Copying it would show a
         // market order as one limited to a price of zero. The trailing order further down passes
         // 0.0 as well and expects the same.
         o.type = "MARKET";
         o.status = "FILLED";
         o.side = "BUY";
         o.tif = "IOC";
         o.timeInForce = "IOC";
         o.averagePrice = 410.25;
         o.filledQuantity = 100;
         o.remainingQuantity = 0;
       })},
      {"short sale is a sell; unset limit price; OPG reads as DAY",
       open_order("SSHORT", "STP", std::nullopt, "OPG", "PendingCancel"), std::nullopt,
       expect([](Order& o) {
         // The record has neither a limit price nor a status record, so the price and both
         // quantities stay absent. The status text is outside the known list and comes through in
         // upper case.
         o.type = "STOP";
         o.status = "PENDINGCANCEL";
         o.side = "SELL";
         o.tif = "DAY";
         o.timeInForce = "DAY";
       })},
      {"sell long is a sell; other order types pass through",
       open_order("SLONG", "TRAIL", 0.0, "GTD", "Inactive"), std::nullopt, expect([](Order& o) {
         o.type = "TRAIL";
         o.status = "REJECTED";
         o.side = "SELL";
         o.tif = "GTD";
         o.timeInForce = "GTD";
       })},
      // Anything but the exact action texts is no side, never a sell.
      {"buy followed by escape codes has no side",
       open_order("BUY\x1b[31m", "LMT", 410.5, "DAY", "Submitted"), std::nullopt,
       expect([](Order& o) {
         // Just the side is missing; the other fields are still mapped, so one unreadable action
         // doesn't discard the whole order.
         o.type = "LIMIT";
         o.status = "WORKING";
         o.tif = "DAY";
         o.timeInForce = "DAY";
         o.limitPrice = 410.5;
       })},
      {"a lower-case action has no side",
       open_order("sell", "MKT", std::nullopt, "DAY", "Submitted"), std::nullopt,
       expect([](Order& o) {
         o.type = "MARKET";
         o.status = "WORKING";
         o.tif = "DAY";
         o.timeInForce = "DAY";
       })},
      {"an empty action has no side", open_order("", "MKT", std::nullopt, "DAY", "Submitted"),
       std::nullopt, expect([](Order& o) {
         o.type = "MARKET";
         o.status = "WORKING";
         o.tif = "DAY";
         o.timeInForce = "DAY";
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(order_from_ibkr(c.open, c.status), c.expected);
  }
}

// Orders entered in TWS all have order id 0 and every client counts its own
// ids, so the order id alone merged rows; the permId is the identity.
TEST(RecordMappingTest, TheIdentityIsThePermIdOnceTwsGivesOne) {
  // Starts from a complete open order and replaces the three ids, so the rows differ in nothing
  // but what decides the identity.
  const auto with_ids = [](std::int32_t order_id, std::int32_t client_id, std::int64_t perm_id) {
    tws::OpenOrder o = open_order("BUY", "LMT", 10.0, "DAY", "Submitted");
    o.order_id = order_id;
    o.order.client_id = client_id;
    o.order.perm_id = perm_id;
    return o;
  };
  // Used by the row whose open order has permId 0, to show that the status record is then the
  // second place to look.
  tws::OrderStatus status_with_perm = status_of("Submitted", 0, 100, 0);
  status_with_perm.perm_id = 1376263741;
  // The rows follow the order of choice: the open order's permId, then the status record's, and
  // last the client id and order id joined by a slash, as in "7/42" for client 7 and order 42.
  const struct {
    const char* name;
    tws::OpenOrder open;
    std::optional<tws::OrderStatus> status;
    const char* identity;
    const char* order_id;
  } cases[] = {
      {"permId of the open order", with_ids(42, 7, 2000000001), std::nullopt, "2000000001", "42"},
      {"entered in TWS: order id 0", with_ids(0, 0, 2000000002), std::nullopt, "2000000002", "0"},
      {"permId only in the status record", with_ids(42, 7, 0), status_with_perm, "1376263741",
       "42"},
      {"no permId yet", with_ids(42, 7, 0), std::nullopt, "7/42", "42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Order order = order_from_ibkr(c.open, c.status);
    EXPECT_EQ(order.orderChainId, c.identity);
    // The order id is reported as TWS gave it even when a permId is known, so two orders entered
    // in TWS may both show "0" here and differ in the identity alone.
    EXPECT_EQ(order.orderId, c.order_id);
  }
}

// Execution times come as local time with the zone's name after them.
TEST(RecordMappingTest, TwsTimesReadAsUtc) {
  // The winter rows name the same instant from different zones: 09:30 at UTC-5 and 06:30 at UTC-8
  // are both 14:30 UTC. In July New York is at UTC-4, so 09:30 there is 13:30 UTC, which a fixed
  // offset for the zone name would miss by an hour.
  constexpr std::int64_t k1430Utc = 1736173800000;  // 2025-01-06T14:30:00Z
  const struct {
    const char* text;
    // Empty when the text can't be turned into one certain instant: no zone, an unknown zone,
    // month 13, hour 25, or no time at all.
    std::optional<std::int64_t> epoch_ms;
  } cases[] = {
      {"20250106 14:30:00 UTC", k1430Utc},
      {"20250106  14:30:00 GMT", k1430Utc},  // two blanks
      {"20250106-14:30:00 UTC", k1430Utc},
      {"20250106 09:30:00 EST", k1430Utc},
      {"20250106 09:30:00 US/Eastern", k1430Utc},
      {"20250106 09:30:00 America/New_York", k1430Utc},
      {"20250706 09:30:00 America/New_York", 1751808600000},  // summer time: UTC-4
      {"20250706 09:30:00 EDT", 1751808600000},
      {"20250106 06:30:00 PST", k1430Utc},
      {"20250106 14:30:00", std::nullopt},  // TWS's local time: which zone is not said
      {"20250106 14:30:00 Mars/Olympus", std::nullopt},
      {"20251306 14:30:00 UTC", std::nullopt},
      {"20250106 25:30:00 UTC", std::nullopt},
      {"junk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tws_time_to_epoch_ms(c.text), c.epoch_ms);
  }
}

TEST(RecordMappingTest, AccountFromIbkr) {
  // The first element spells out std::pair because the type of the list is deduced from it; the
  // bare braces after it have no type of their own.
  for (const auto& [id, paper] :
       {std::pair{"DU123", true}, {"U123", false}, {"du123", false}, {"", false}}) {
    SCOPED_TRACE(id);
    const Account a = account_from_ibkr(id);
    // Whether an account is paper follows from its id, case included: "DU123" is, "du123" and an
    // empty id are not. The currency is USD in all four rows, though the id says nothing about it.
    EXPECT_EQ(a, (Account{.id = id, .accountCode = id, .paperMoney = paper, .currency = "USD"}));
  }
}

// The numeric contract id becomes the suggestion's id as text, and the ticker, not the company
// name, becomes its name.
TEST(RecordMappingTest, SuggestionFromMatchingSymbol) {
  tws::SymbolSample sample;
  sample.contract.con_id = 265598;
  sample.contract.symbol = "AAPL";
  sample.contract.sec_type = "STK";
  sample.contract.primary_exchange = "NASDAQ";
  sample.description = "APPLE INC";
  EXPECT_EQ(suggestion_from_ibkr(sample), (SymbolSuggest{.id = "265598",
                                                         .name = "AAPL",
                                                         .description = "APPLE INC",
                                                         .type = "Stock",
                                                         .exchange = "NASDAQ"}));
  // The same sample with its optional texts emptied: description and exchange are then expected at
  // their defaults, and the type name follows the new code.
  sample.description.clear();
  sample.contract.primary_exchange.clear();
  sample.contract.sec_type = "IND";
  EXPECT_EQ(suggestion_from_ibkr(sample),
            (SymbolSuggest{.id = "265598", .name = "AAPL", .type = "Index"}));
}

TEST(RecordMappingTest, InstrumentFromContractDetails) {
  // Varies the three inputs whose reading has special cases. The long name set here is what the
  // instrument shows as its description.
  const auto details = [](std::string multiplier, double min_tick, std::string hours) {
    tws::ContractDetails d;
    d.contract = tws::stock_contract("AAPL");
    d.contract.con_id = 265598;
    d.contract.multiplier = std::move(multiplier);
    d.min_tick = min_tick;
    d.long_name = "APPLE INC";
    d.trading_hours = std::move(hours);
    return d;
  };
  // An empty argument means that the field must be absent, not zero or an empty text.
  const auto instrument = [](std::optional<double> tick, std::optional<double> multiplier,
                             std::optional<std::string> hours) {
    return Instrument{.id = "265598",
                      .symbol = "AAPL",
                      .description = "APPLE INC",
                      .type = "Stock",
                      .currency = "USD",
                      .priceIncrement = tick,
                      .multiplier = multiplier,
                      .tradingHours = hours};
  };
  // Trading hours are split at semicolons and joined again with a blank after each, so "A;B" reads
  // "A; B" and a closing "A;" reads "A". A tick of 0 and a multiplier such as "x1" give no value,
  // which keeps a later calculation from using a made-up number.
  const struct {
    const char* name;
    tws::ContractDetails in;
    Instrument out;
  } cases[] = {
      {"two trading-hours entries, empty multiplier",
       details("", 0.01, "20250106:0400-20250106:2000;20250108:CLOSED"),
       instrument(0.01, std::nullopt, "20250106:0400-20250106:2000; 20250108:CLOSED")},
      {"multiplier read as a number; trailing separator dropped",
       details("100", 0.01, "20250106:0930-20250106:1600;"),
       instrument(0.01, 100.0, "20250106:0930-20250106:1600")},
      {"unreadable multiplier, zero tick, no hours", details("x1", 0, ""),
       instrument(std::nullopt, std::nullopt, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(instrument_from_ibkr(c.in), c.out);
  }
}

}  // namespace
}  // namespace quilldesk::ibkr

// From wire records and decoded messages to records, events and state.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dxtrade/wire/broker_events.hpp"
#include "dxtrade/wire/wire_records.hpp"
#include "types/epoch_time.hpp"
#include "wire_test_support.hpp"

namespace quilldesk::dxtrade {
namespace {

// Gives the current time in the text form that created_at uses. The expected values below show
// whole seconds in UTC, and that fixed width makes string order agree with time order. A test can
// therefore take one value before a call and one after it, and check that a "now" stamp lies
// between them.
std::string now_iso() {
  using namespace std::chrono;
  return epoch_ms_to_iso(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

TEST(ValueToString, FollowsTheJsonText) {
  // Numbers must keep the form they had in the JSON: 12.0 does not shrink to 12, and
  // 18446744073709551615, the largest unsigned 64-bit value, would lose digits if it passed
  // through a double. Null gives empty text and a string loses its quotes. Containers are written
  // compactly with sorted keys, so b before a in the input comes out as a before b.
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {"null", ""},
      {R"("ABC")", "ABC"},
      {"123", "123"},
      {"-7", "-7"},
      {"1.5", "1.5"},
      {"12.0", "12.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"true", "true"},
      {"[1,2]", "[1,2]"},
      {R"({ "b" : 1, "a" : [ ] })", R"({"a":[],"b":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(value_to_string(Json::parse(c.json)), c.text);
  }
}

TEST(OrderFillIn, FillsOnlyAbsentFieldsInOrder) {
  // One row of the table: fill_in_order gets given and envelope_account, and the result is
  // compared with expected as a whole order. For that reason expected repeats the fields set in
  // given and adds the ones filled in; a field filled by mistake also shows up as a difference.
  struct Case {
    const char* name;
    Order given;
    std::string envelope_account;
    Order expected;
  };
  // Starts each order from a default one and lets the row set just the fields it is about, so
  // every other field is absent and rows share no state.
  auto order = [](auto&& set) {
    Order o;
    set(o);
    return o;
  };
  const Case cases[] = {
      {"account from the envelope", Order{}, "A1", order([](Order& o) { o.account = "A1"; })},
      {"empty envelope account leaves it absent", Order{}, "", Order{}},
      {"own account kept", order([](Order& o) { o.account = "own"; }), "A1",
       order([](Order& o) { o.account = "own"; })},
      {"instrument: first key in ascending order",
       order([](Order& o) { o.instruments = Json::parse(R"({"B":{},"A":{}})"); }), "",
       order([](Order& o) {
         // B is written first in the text, yet A is chosen: the key order decides, not the
         // position in the message.
         o.instruments = Json::parse(R"({"B":{},"A":{}})");
         o.instrument = "A";
       })},
      {"instrument: empty object or array gives none",
       order([](Order& o) { o.instruments = Json::array({"A"}); }), "",
       order([](Order& o) { o.instruments = Json::array({"A"}); })},
      {"instrument: an empty object gives none",
       order([](Order& o) { o.instruments = Json::object(); }), "",
       order([](Order& o) { o.instruments = Json::object(); })},
      {"instrument: a text block gives none",
       order([](Order& o) { o.instruments = Json("{\"A\""); }), "",
       order([](Order& o) { o.instruments = Json("{\"A\""); })},
      {"instrument: a first key with escapes is unescaped",
       order([](Order& o) { o.instruments = Json::parse(R"({"Z":1,"A\"\\B\u0001":1})"); }), "",
       order([](Order& o) {
         // Inside the raw string the backslashes belong to JSON, so the parser turns this key into
         // five characters: A, a quote, a backslash, B and the control character 1. The expected
         // instrument spells the same five with C++ escapes. A sorts before Z, so this key is the
         // one chosen although it is written second.
         o.instruments = Json::parse(R"({"Z":1,"A\"\\B\u0001":1})");
         o.instrument = "A\"\\B\x01";
       })},
      {"instrument: a key with non-ASCII letters",
       order([](Order& o) { o.instruments = Json::parse(R"({"Ä1":1,"Ö":2})"); }), "",
       order([](Order& o) {
         // In UTF-8 both letters begin with byte C3, followed by 84 for Ä and 96 for Ö, so byte
         // order puts Ä1 first.
         o.instruments = Json::parse(R"({"Ä1":1,"Ö":2})");
         o.instrument = "Ä1";
       })},
      {"negative quantity sells", order([](Order& o) { o.quantity = -100.0; }), "",
       order([](Order& o) {
         // The sign only decides the side; the quantity itself stays at -100 and is not made
         // positive.
         o.quantity = -100.0;
         o.side = "SELL";
       })},
      {"zero quantity buys", order([](Order& o) { o.quantity = 0.0; }), "", order([](Order& o) {
         // The boundary case: only a quantity below zero sells, so a present 0 still gives BUY. An
         // absent quantity gives no side at all, as the rows without one show.
         o.quantity = 0.0;
         o.side = "BUY";
       })},
      {"side kept", order([](Order& o) {
         // Sign and side disagree on purpose. A side that is already there wins, even when -1
         // would have given SELL.
         o.quantity = -1.0;
         o.side = "BUY";
       }),
       "", order([](Order& o) {
         o.quantity = -1.0;
         o.side = "BUY";
       })},
      {"tif from timeInForce", order([](Order& o) { o.timeInForce = "GTC"; }), "",
       order([](Order& o) {
         o.timeInForce = "GTC";
         // The value is copied, so timeInForce stays set next to tif.
         o.tif = "GTC";
       })},
      {"times: created, last fill before modified", order([](Order& o) {
         // Zero is a present time, the start of 1970, and must not be taken for a missing one.
         o.createdTime = 0;
         o.modifiedTime = 1700000000999;
         // This is 60 seconds after 1700000000000, hence 22:14:20 in the expected text. The
         // modified time would have given 22:13:20, so the row shows which of the two was used.
         o.lastFillTime = 1700000060000;
       }),
       "", order([](Order& o) {
         o.createdTime = 0;
         o.modifiedTime = 1700000000999;
         o.lastFillTime = 1700000060000;
         o.issueTime = "1970-01-01T00:00:00Z";
         o.transactionTime = "2023-11-14T22:14:20Z";
       })},
      {"transaction time from modified", order([](Order& o) { o.modifiedTime = 1700000000999; }),
       "", order([](Order& o) {
         o.modifiedTime = 1700000000999;
         // The 999 milliseconds are cut off, not rounded up to 22:13:21.
         o.transactionTime = "2023-11-14T22:13:20Z";
       })},
      {"present times kept", order([](Order& o) {
         o.createdTime = 0;
         o.lastFillTime = 0;
         // Neither "x" nor "y" is a date, which shows that text already present is kept as it is,
         // without being parsed or rebuilt from the numeric times.
         o.issueTime = "x";
         o.transactionTime = "y";
       }),
       "", order([](Order& o) {
         o.createdTime = 0;
         o.lastFillTime = 0;
         o.issueTime = "x";
         o.transactionTime = "y";
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // fill_in_order changes its argument in place, so each row works on a copy of the const table
    // entry.
    Order got = c.given;
    fill_in_order(got, c.envelope_account);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(OrderFillIn, AppliedToEveryOrderOfAnOrdersMessage) {
  // Goes through the frame decoder to show that the fill-in is part of decoding. The numeric
  // accountId 77 has to become the text "77" before it can serve as the account of the first
  // order; the second order has its own account and ignores it.
  const auto m = decode_one(
      R"({"type":"ORDERS","accountId":77,"body":[{"quantity":-5,"instruments":{"MSFT":{}},
          "timeInForce":"DAY","createdTime":1700000000000},{"account":"x","quantity":5}]})");
  const auto* orders = std::get_if<message::Orders>(&m);
  // The fatal checks come first because the pointer and both elements are used below; a wrong
  // variant or a short list then ends the test instead of reading invalid memory.
  ASSERT_NE(orders, nullptr);
  ASSERT_EQ(orders->orders.size(), 2u);
  const Order& first = orders->orders[0];
  EXPECT_EQ(first.account, "77");
  EXPECT_EQ(first.instrument, "MSFT");
  EXPECT_EQ(first.side, "SELL");
  EXPECT_EQ(first.tif, "DAY");
  EXPECT_EQ(first.issueTime, "2023-11-14T22:13:20Z");
  EXPECT_EQ(orders->orders[1].account, "x");
  EXPECT_EQ(orders->orders[1].side, "BUY");
}

TEST(LocateStatus, BothTables) {
  using S = ShortLocateStatus;
  // Matching is exact and case-sensitive, and text outside the table falls back to Pending.
  // DECLINED is such text here, although the update table further down knows it as Declined.
  const std::pair<const char*, S> order_states[] = {
      {"PRICE_INQUIRED", S::Pending},
      {"LOCATE_OFFER_RECEIVED", S::Quoted},
      {"LOCATE_OFFER_ACCEPTED", S::Accepted},
      {"LOCATE_FILLED", S::Accepted},
      {"REJECTED", S::Failed},
      {"EXPIRED", S::Expired},
      {"DECLINED", S::Pending},
      {"locate_filled", S::Pending},
      {"", S::Pending},
  };
  for (const auto& [text, status] : order_states) {
    SCOPED_TRACE(text);
    EXPECT_EQ(locate_order_status(text), status);
  }
  // The vocabulary of locate updates is separate from that of locate orders: LOCATE_FILLED means
  // Accepted above but is unknown here and gives Pending. Changing one table must not leak into
  // the other.
  const std::pair<const char*, S> update_statuses[] = {
      {"PENDING", S::Pending},
      {"SUBMITTED", S::Pending},
      {"PROCESSING", S::Pending},
      {"QUOTED", S::Quoted},
      {"OFFER", S::Quoted},
      {"AVAILABLE", S::Quoted},
      {"ACCEPTED", S::Accepted},
      {"FILLED", S::Accepted},
      {"CONFIRMED", S::Accepted},
      {"DECLINED", S::Declined},
      {"REJECTED_BY_USER", S::Declined},
      {"EXPIRED", S::Expired},
      {"TIMEOUT", S::Expired},
      {"FAILED", S::Failed},
      {"REJECTED", S::Failed},
      {"ERROR", S::Failed},
      {"LOCATE_FILLED", S::Pending},
      {"quoted", S::Pending},
  };
  for (const auto& [text, status] : update_statuses) {
    SCOPED_TRACE(text);
    EXPECT_EQ(locate_update_status(std::string(text)), status);
  }
  // An update may carry no status at all; that counts as Pending, like unknown text.
  EXPECT_EQ(locate_update_status(std::nullopt), S::Pending);
}

TEST(LocateOrder, QuoteOnlyWithAnOfferAndDefaults) {
  ShortLocateOrderWire offered;
  offered.orderId = -12;
  // The offered quantity is what brings the quote into being; the order built below without it
  // gets none, even with a price.
  offered.offerQuantity = 100;
  offered.offerPrice = 0.02;
  offered.totalPrice = 2.5;
  offered.createdTime = 1700000000000;
  const ShortLocateRequest with_quote = request_from_locate_order(offered);
  EXPECT_EQ(with_quote.id, "-12");
  ASSERT_TRUE(with_quote.quote.has_value());
  // The total is taken from totalPrice: 2.5, not the product 100 * 0.02 = 2.0.
  EXPECT_EQ(*with_quote.quote, (ShortLocateQuote{"", 100, 0.02, 2.5}));  // expiresIn 0: no expiry

  ShortLocateOrderWire no_offer;
  no_offer.orderId = 9;
  no_offer.offerPrice = 0.5;
  no_offer.createdTime = 1700000000000;
  EXPECT_FALSE(request_from_locate_order(no_offer).quote.has_value());

  // Only orderId given: created "now", everything else empty or zero.
  const std::string before = now_iso();
  const auto m = decode_one(R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":9}]})");
  const std::string after = now_iso();
  const auto* list = std::get_if<message::ShortLocateList>(&m);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->requests.size(), 1u);
  // A copy, because created_at is checked as a range and then cleared. What remains is fixed, so
  // one comparison can cover the other fields.
  ShortLocateRequest got = list->requests[0];
  EXPECT_GE(got.created_at, before);
  EXPECT_LE(got.created_at, after);
  got.created_at.clear();
  EXPECT_EQ(got,
            (ShortLocateRequest{"9", "", "", "", std::nullopt, 0, ShortLocateStatus::Pending}));
}

TEST(LocateUpdate, QuoteAndFallbacks) {
  struct Case {
    const char* name;
    ShortLocateUpdateBody body;
    ShortLocateRequest expected;
  };
  // Presets createdTime so that created_at is predictable in every row; without it the translation
  // would use the current time. The setter runs afterwards and may override the preset, as the
  // last row does with 0.
  auto body = [](auto&& set) {
    ShortLocateUpdateBody b;
    b.createdTime = 1700000000000;
    set(b);
    return b;
  };
  constexpr const char* kCreated = "2023-11-14T22:13:20Z";
  using S = ShortLocateStatus;
  const Case cases[] = {
      {"rate and requested quantity only",
       body([](auto& b) {
         b.id = "L1";
         b.rate = 0.02;
         // With no available quantity the requested one fills in for it, both in the quote and as
         // the quantity of the request. No total is given either, so it is computed: 500 * 0.02 =
         // 10.0.
         b.requestedQuantity = 500;
       }),
       {"L1", "", "", kCreated, ShortLocateQuote{"", 500, 0.02, 10.0}, 500, S::Pending}},
      {"id before requestId, ratePerShare before rate, explicit total",
       body([](auto& b) {
         b.id = "L1";
         b.requestId = "R1";
         b.rate = 0.5;
         b.ratePerShare = 0.25;
         // An explicit total is kept over the product, which would be 10 * 0.25 = 2.5. The two
         // quantities also part ways here: the 10 available go into the quote, the 3 into the
         // request.
         b.totalCost = 7.0;
         b.availableQuantity = 10;
         b.quantity = 3;
         b.expirationTime = 1700000060000;
         b.status = "QUOTED";
       }),
       {"L1", "", "", kCreated, ShortLocateQuote{"2023-11-14T22:14:20Z", 10, 0.25, 7.0}, 3,
        S::Quoted}},
      {"expiresAt text before expirationTime",
       body([](auto& b) {
         b.requestId = "R1";
         // An available quantity is enough for a quote; the missing rate and total become 0.0.
         b.availableQuantity = 4;
         // The text is passed on without being read as a date, and it wins over the numeric time
         // set next to it.
         b.expiresAt = "soon";
         b.expirationTime = 1700000060000;
       }),
       {"R1", "", "", kCreated, ShortLocateQuote{"soon", 4, 0.0, 0.0}, 0, S::Pending}},
      {"no quote fields, no quote",
       body([](auto& b) {
         b.id = "L2";
         b.symbol = "XYZ";
         b.destination = "D";
         // A total alone does not make a quote, so the expected request has none.
         b.totalCost = 5.0;
         b.status = "TIMEOUT";
         b.createdTime = 0;
       }),
       {"L2", "XYZ", "D", "1970-01-01T00:00:00Z", std::nullopt, 0, S::Expired}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(request_from_locate_update(c.body), c.expected);
  }
  // With neither id nor requestId there is nothing to identify the request by, so the update
  // yields no request. The preset createdTime does not change that.
  EXPECT_FALSE(request_from_locate_update(body([](auto&) {})).has_value());

  ShortLocateUpdateBody undated;
  undated.id = "L3";
  const std::string before = now_iso();
  const auto request = request_from_locate_update(undated);
  ASSERT_TRUE(request.has_value());
  EXPECT_GE(request->created_at, before);
  // The upper bound is read after the translation has run; both ends are inclusive because the
  // whole test usually fits into one second.
  EXPECT_LE(request->created_at, now_iso());
}

// Which events each message becomes, in order.
TEST(IntoBrokerEvents, OneEventPerMessageOrPerItem) {
  DxTradeAccount account;
  account.id = 7;
  account.accountCode = "A7";
  account.paperMoney = false;
  const auto accounts = into_broker_events(message::Accounts{{account}, account});
  ASSERT_EQ(accounts.size(), 1u);
  // The numeric id 7 must arrive as the text "7", both in the list and in the current account.
  const Account normalized{"7", "A7", false, std::nullopt, std::nullopt, std::nullopt};
  const auto& e = std::get<event::Accounts>(accounts[0]);
  EXPECT_EQ(e.accounts, std::vector<Account>{normalized});
  EXPECT_EQ(e.current, normalized);

  const auto quotes = into_broker_events(
      message::Quotes{{PriceQuote{"A", 1.0}, PriceQuote{"B", std::nullopt, 2.0}}});
  // Each quote becomes an event of its own, in the order of the message. The fatal size check
  // protects the indexing below.
  ASSERT_EQ(quotes.size(), 2u);
  EXPECT_EQ(std::get<event::PriceUpdate>(quotes[0]).quote.symbol, "A");
  EXPECT_EQ(std::get<event::PriceUpdate>(quotes[1]).quote.symbol, "B");
  EXPECT_EQ(into_broker_events(message::Trades{{PriceQuote{"T"}}}).size(), 1u);
  EXPECT_TRUE(into_broker_events(message::Summaries{}).empty());

  ShortLocateRequest r1, r2;
  r1.id = "1";
  r2.id = "2";
  const auto locates = into_broker_events(message::ShortLocateList{{r1, r2}});
  ASSERT_EQ(locates.size(), 2u);
  EXPECT_EQ(std::get<event::ShortLocateUpdate>(locates[1]).request.id, "2");

  const auto rejection = into_broker_events(message::OrderRejected{"K1", "AAPL", "no"});
  ASSERT_EQ(rejection.size(), 1u);
  const auto& rej = std::get<event::OrderRejection>(rejection[0]);
  EXPECT_EQ(std::tie(rej.order_code, rej.symbol, rej.reason),
            std::make_tuple(std::string("K1"), std::string("AAPL"), std::string("no")));

  const auto metrics = into_broker_events(message::Metrics{AccountMetrics{}, ""});
  ASSERT_EQ(metrics.size(), 1u);
  // An empty account id is passed on as it is; no account is looked up or made up for it.
  EXPECT_EQ(std::get<event::MetricsUpdate>(metrics[0]).account_id, "");

  EXPECT_TRUE(into_broker_events(message::Unhandled{"X", Json::parse("[1]")}).empty());
}

// Each single-event variant gives its matching event.
TEST(IntoBrokerEvents, SingleEventVariants) {
  // The expected index is read from a BrokerEvent holding the matching event type, so the table
  // does not depend on the order of alternatives in the variant and survives their being
  // rearranged.
  const std::vector<std::pair<DxTradeMessage, std::size_t>> cases = {
      {message::AccountSwitched{"A"}, BrokerEvent(event::AccountSwitched{}).index()},
      {message::Orders{"A", {Order{}}}, BrokerEvent(event::Orders{}).index()},
      {message::Positions{"A", {}}, BrokerEvent(event::Positions{}).index()},
      {message::Instruments{}, BrokerEvent(event::Instruments{}).index()},
      {message::ShortLocateDestinations{{"D"}},
       BrokerEvent(event::ShortLocateDestinations{}).index()},
      {message::ShortLocate{}, BrokerEvent(event::ShortLocateUpdate{}).index()},
      {message::DefaultRoutes{}, BrokerEvent(event::DefaultRoutes{}).index()},
      {message::UserSettings{}, BrokerEvent(event::UserSettings{}).index()},
  };
  for (const auto& [m, index] : cases) {
    // Uses the PrintTo overload from the support header, so a failure names the variant.
    SCOPED_TRACE(::testing::PrintToString(m));
    const auto events = into_broker_events(m);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].index(), index);
  }
  // Unlike quotes, the orders of one message stay together in a single event, along with the
  // account id of that message.
  const auto orders = into_broker_events(message::Orders{"A9", {Order{}, Order{}}});
  EXPECT_EQ(std::get<event::Orders>(orders[0]).account_id, "A9");
  EXPECT_EQ(std::get<event::Orders>(orders[0]).orders.size(), 2u);
}

// The connect sequence feeds decoded frames straight into its state.
TEST(ApplyMessage, FramesBuildTheSnapshotState) {
  AppState state;
  // The order of the frames matters. ORDERS comes before ACCOUNTS, so its order has to wait until
  // the account is known, and TRADE comes after QUOTE, so it must merge into an existing entry for
  // X. The first frame also carries a "77|" prefix that the frame parser has to strip.
  const char* frames[] = {
      // clang-format off
      R"(77|{"type":"ORDERS","accountId":"A1","body":[{"orderId":1,"instrument":"AAPL"}]})",
      R"({"type":"QUOTE","body":[{"symbol":"X","bid":1.0,"ask":1.2,"markPrice":1.1}]})",
      R"({"type":"TRADE","body":[{"symbol":"X","last":10.5,"time":1700000000000}]})",
      R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":"A1"},"availableAccounts":[{"id":"A1"},{"id":2}]}})",
      R"({"type":"SHORT_LOCATE_UPDATE","body":{"id":"L1","status":"FILLED","createdTime":0}})",
      R"({"type":"UNKNOWN","body":{}})",
      // clang-format on
  };
  for (const char* frame : frames) {
    // The loop runs over a data member of the returned frame, which keeps that temporary alive
    // until the loop ends. Messages can be moved out because nothing reads the frame afterwards.
    for (auto& m : ws::parse_atmosphere_frame(frame).messages)
      ws::apply_message(state, std::move(m));
  }
  ASSERT_TRUE(state.current_account.has_value());
  EXPECT_EQ(state.current_account->id, "A1");
  ASSERT_EQ(state.accounts.size(), 2u);
  // Account ids may be text or numbers in the same list; the number 2 is stored as text.
  EXPECT_EQ(state.accounts[1].id, "2");
  ASSERT_EQ(state.orders.size(), 1u);  // parked for A1, released by ACCOUNTS
  EXPECT_EQ(state.orders[0].account, "A1");
  // The trade sets last and time and leaves bid and ask of the quote alone.
  EXPECT_EQ(state.quotes.at("X"), (PriceQuote{"X", 1.0, 1.2, 10.5, 1700000000000}));
  ASSERT_EQ(state.short_locates.size(), 1u);
  EXPECT_EQ(state.short_locates[0].status, ShortLocateStatus::Accepted);
}

}  // namespace
}  // namespace quilldesk::dxtrade

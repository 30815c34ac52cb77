// The message catalogue: envelope texts in, decoded messages out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dxtrade/wire/message.hpp"
#include "wire_test_support.hpp"

namespace quilldesk::dxtrade {
namespace {

// Tables of wire texts are decoded and compared with whole expected DxTradeMessage values. A text
// takes one of two roads: straight from the frame through decode_one or decode_ws_message, or
// through parse_ws_envelope and then into_message; several tests demand that both agree. Failure
// has two grades: a broken envelope gives an error and no message, while a body that does not fit
// its type gives Unhandled holding that body. into_message is called on a moved envelope, so a
// test copies out beforehand what it still needs. The tests share helpers but no mutable state.
struct Case {
  const char* name;
  std::string envelope;
  DxTradeMessage expected;
};

// The id is Json rather than text because the rows use a number, a string, null and an object as
// ids, and the expected value keeps that form: 7 stays a number while "X-1" stays a string. The
// other fields keep their defaults until the caller sets them.
DxTradeAccount wire_account(Json id) {
  DxTradeAccount account;
  account.id = std::move(id);
  return account;
}

// Builds the rows anew on each call. A field left unset in an expected value states that decoding
// leaves it at its default, so a change that starts to fill a field must also update the rows
// whose text carries it.
std::vector<Case> every_type() {
  std::vector<Case> cases;

  DxTradeAccount a7 = wire_account(7);
  a7.accountCode = "A7";
  a7.paperMoney = true;
  DxTradeAccount x1 = wire_account("X-1");
  x1.cashType = "MARGIN";
  x1.tradeAssetTypes = std::vector<std::string>{"STOCK", "OPTION"};
  x1.currency = "USD";
  // a7 is expected twice, as the first list entry and as the current account, because the text
  // names it in both places. The aggregate takes the list first although the text puts
  // currentAccount first. The key "extra" leaves no trace and must not fail the body.
  cases.push_back(
      {"accounts",
       R"({"type":"ACCOUNTS","body":{"currentAccount":{"id":7,"accountCode":"A7","paperMoney":true},
           "availableAccounts":[{"id":7,"accountCode":"A7","paperMoney":true,"extra":[1]},
             {"id":"X-1","cashType":"MARGIN","tradeAssetTypes":["STOCK","OPTION"],"currency":"USD"}]}})",
       message::Accounts{{a7, x1}, a7}});
  // Neither member is required: without them the list is empty and there is no current account.
  // The body must still be an object, since the malformed table expects Unhandled for [].
  cases.push_back({"accounts with an empty body object", R"({"type":"ACCOUNTS","body":{}})",
                   message::Accounts{}});
  // Presence of the key decides, not its value. An account with no id key at all fails the whole
  // body, as the malformed table shows.
  cases.push_back({"accounts: a null id is still an id",
                   R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"id":null}]}})",
                   message::Accounts{{wire_account(nullptr)}, std::nullopt}});

  cases.push_back({"account switched", R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A2"}})",
                   message::AccountSwitched{"A2"}});
  // Only a string is taken here, unlike the envelope's accountId, where the number 12345 becomes
  // "12345" in the orders row below. This type also tolerates a missing or array body and gives
  // the empty text instead of Unhandled.
  cases.push_back({"account switched: numeric id gives the empty text",
                   R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":42}})",
                   message::AccountSwitched{""}});
  cases.push_back({"account switched: no body", R"({"type":"ACCOUNT_SWITCHED"})",
                   message::AccountSwitched{""}});
  cases.push_back({"account switched: array body", R"({"type":"ACCOUNT_SWITCHED","body":["A2"]})",
                   message::AccountSwitched{""}});

  // The text gives openPl as the integer -3, which must read as the double -3.0. The account id
  // comes from the envelope, not from the body.
  AccountMetrics metrics;
  metrics.equity = 1000.5;
  metrics.openPl = -3.0;
  cases.push_back(
      {"metrics",
       // clang-format off
       R"({"type":"ACCOUNT_METRICS","accountId":"A1","body":{"allMetrics":{"equity":1000.5,"openPl":-3}}})",
       // clang-format on
       message::Metrics{metrics, "A1"}});
  // An empty allMetrics object is enough for a Metrics message, and a missing accountId becomes
  // the empty text. Without the allMetrics key the result is Unhandled, which a later row checks.
  cases.push_back({"metrics without account",
                   R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":{}}})",
                   message::Metrics{AccountMetrics{}, ""}});

  cases.push_back({"orders: numeric account id, empty list",
                   R"({"type":"ORDERS","accountId":12345,"body":[]})",
                   message::Orders{"12345", {}}});
  // The order's own account "own" must win over the envelope's "env", which still appears on the
  // message itself. The numeric orderId 99 becomes the text "99". The quantity "NaN" is accepted
  // and leaves the field unset, so no quantity is assigned here.
  Order order;
  order.account = "own";
  order.orderId = "99";
  order.status = "WORKING";
  order.side = "SELL";
  cases.push_back({"orders keep their own fields",
                   R"({"type":"ORDERS","accountId":"env","body":[{"account":"own","orderId":99,
                       "status":"WORKING","side":"SELL","quantity":"NaN"}]})",
                   message::Orders{"env", {order}}});

  // The numeric instrumentId 7 becomes the text "7" in the key, and the integer -10 becomes a
  // double that keeps its sign.
  Position position;
  position.uid = "p1";
  position.positionKey = PositionKey{"7", "PC"};
  position.quantity = -10.0;
  cases.push_back({"positions",
                   R"({"type":"POSITIONS","accountId":"A1","body":[{"uid":"p1",
                       "positionKey":{"instrumentId":7,"positionCode":"PC"},"quantity":-10}]})",
                   message::Positions{"A1", {position}}});

  Instrument instrument;
  instrument.id = "7";
  instrument.symbol = "AAPL";
  instrument.precision = 2;
  cases.push_back({"instruments",
                   R"({"type":"INSTRUMENTS","body":[{"id":7,"symbol":"AAPL","precision":2}]})",
                   message::Instruments{{instrument}}});

  // PriceQuote is filled by position: symbol, bid, ask, last price, time. So markPrice 1.25 lands
  // in the fourth place and date in the fifth. The item with only a bid is dropped without failing
  // its neighbours, and B's null ask reads like an absent one.
  cases.push_back(
      {"quotes: markPrice is the last price, items without symbol dropped",
       R"({"type":"QUOTE","body":[{"symbol":"A","bid":1,"ask":1.5,"markPrice":1.25,"date":1700000000000},
           {"bid":1.0},{"symbol":"B","ask":null}]})",
       message::Quotes{{PriceQuote{"A", 1.0, 1.5, 1.25, 1700000000000}, PriceQuote{"B"}}}});
  // Dropping the last remaining item still leaves a Quotes message with an empty list. It must not
  // turn into Unhandled, which is kept for bodies of the wrong shape.
  cases.push_back({"quotes: none with a symbol", R"({"type":"QUOTE","body":[{"bid":1.0}]})",
                   message::Quotes{}});
  // The two empty optionals are bid and ask, which a trade does not carry. Volume, quantity and
  // lastDirection do not reach the result, and the item without a symbol is dropped.
  cases.push_back(
      {"trades: only last and time",
       R"({"type":"TRADE","body":[{"symbol":"X","last":10.5,"time":1700000000000,"volume":100,
           "quantity":5,"lastDirection":-1},{"last":1}]})",
       message::Trades{{PriceQuote{"X", std::nullopt, std::nullopt, 10.5, 1700000000000}}}});
  // Of three items one survives. X gives 1.6 from prevDayClose, not 1.75 from dayClosePrice; Y has
  // no prevDayClose and is dropped; the last has a close but no symbol and is dropped too.
  cases.push_back({"summaries give the previous close alone",
                   R"({"type":"SUMMARY","body":[{"symbol":"X","dayHigh":2,"dayLow":1,"dayOpen":1.5,
                       "dayClosePrice":1.75,"prevDayClose":1.6,"openInterest":3,"quantity":4},
                       {"symbol":"Y","dayHigh":2},{"prevDayClose":1}]})",
                   message::Summaries{{PriceQuote{.symbol = "X", .previousClose = 1.6}}}});

  cases.push_back(
      {"locate destinations",
       R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{"destinationCodes":["LOC1","LOC2"]}})",
       message::ShortLocateDestinations{{"LOC1", "LOC2"}}});
  // The body must be an object, but its list may be missing. A list holding anything other than
  // texts is malformed, as [1] in the next test shows.
  cases.push_back({"locate destinations: absent list is empty",
                   R"({"type":"SHORT_LOCATE_DESTINATIONS","body":{}})",
                   message::ShortLocateDestinations{}});

  // expiresIn is read as a point in time, not as a duration: 1700001000000 is 1,000,000 ms, or 16
  // min 40 s, after the created time 22:13:20, which gives 22:30:00. The quote carries the offered
  // 100 while the request keeps the 150 asked for. The state LOCATE_OFFER_RECEIVED maps to Quoted.
  ShortLocateRequest from_order{"9",
                                "XYZ",
                                "PROV",
                                "2023-11-14T22:13:20Z",
                                ShortLocateQuote{"2023-11-14T22:30:00Z", 100, 0.05, 5.0},
                                150,
                                ShortLocateStatus::Quoted};
  cases.push_back(
      {"locate orders",
       R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":9,"accountId":"A1","accountCode":"C",
           "createdTime":1700000000000,"state":"LOCATE_OFFER_RECEIVED","symbol":"XYZ",
           "requestedQuantity":150,"offerQuantity":100,"filledQuantity":0,"offerPrice":0.05,
           "fillPrice":0,"totalPrice":5,"provider":"PROV","expiresIn":1700001000000,
           "rejectReason":null}]})",
       message::ShortLocateList{{from_order}}});

  // The body of these rows has no total price: the expected 2.4 is the available 80 times the rate
  // 0.03, not the requested 100 times the rate, which would be 3. expiresAt is already text and
  // passes through unchanged, while createdTime is converted from milliseconds. REJECTED_BY_USER
  // maps to Declined.
  ShortLocateRequest from_update{"R1",
                                 "XYZ",
                                 "LOC1",
                                 "2023-11-14T22:13:20Z",
                                 ShortLocateQuote{"2024-01-01T00:00:00Z", 80, 0.03, 2.4},
                                 100,
                                 ShortLocateStatus::Declined};
  // Four type names share one body shape and must give the same message, so the name is spliced
  // into a single text and also serves as the row's name.
  for (const char* type : {"SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE", "SHORT_LOCATE_STATUS",
                           "SHORT_LOCATE_REQUEST"}) {
    cases.push_back(
        {type,
         std::string(R"({"type":")") + type +
             R"(","body":{"requestId":"R1","symbol":"XYZ","quantity":100,"destination":"LOC1",
                 "status":"REJECTED_BY_USER","availableQuantity":80,"rate":0.03,
                 "expiresAt":"2024-01-01T00:00:00Z","createdTime":1700000000000,"message":"m"}})",
         message::ShortLocate{from_update}});
  }

  // A2 has no routes but keeps its entry with an empty map, so an account known to have none
  // differs from one that was not sent.
  cases.push_back(
      {"default routes",
       R"({"type":"VARO_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":
                       {"A1":{"STOCK":"SMART","OPTION":"CBOE"},"A2":{}}}})",
       message::DefaultRoutes{{{"A1", {{"OPTION", "CBOE"}, {"STOCK", "SMART"}}}, {"A2", {}}}}});
  // Settings are plain key and value texts. The key is kept whole, with its space and account
  // part, and an empty value is kept rather than dropped.
  cases.push_back(
      {"user settings",
       // clang-format off
       R"({"type":"USER_SETTINGS","body":{"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART","k":""}}})",
       // clang-format on
       message::UserSettings{{{"DEFAULT_ORDER_ROUTE_A1 STOCK", "SMART"}, {"k", ""}}}});

  // Reading in order, the first notice has the wrong category, the second an empty reason and the
  // third the status FILLED. The fourth meets all three conditions and wins, so the fifth, which
  // also qualifies, is not reported. orderKey K1 is preferred to orderCode C1.
  cases.push_back({"message: the first rejection with a reason wins",
                   R"({"type":"MESSAGE","body":[
           {"messageCategory":"INFO","parametersTO":{"orderStatus":"REJECTED","rejectReason":"info"}},
           {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":""}},
           {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"FILLED","rejectReason":"no"}},
           {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",
             "rejectReason":"Not enough buying power","symbol":"AAPL","orderKey":"K1","orderCode":"C1"}},
           {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"later"}}]})",
                   message::OrderRejected{"K1", "AAPL", "Not enough buying power"}});
  // A number is not converted here: orderKey 5 makes the decoder fall back to "C1", and symbol 7
  // becomes the empty text. Neither stops the rejection from being reported.
  cases.push_back({"message: orderCode when orderKey is not a string",
                   R"({"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG","parametersTO":
           {"orderStatus":"REJECTED","rejectReason":"r","orderKey":5,"orderCode":"C1","symbol":7}}]})",
                   message::OrderRejected{"C1", "", "r"}});
  // Notices of an odd shape are passed over: a text for parametersTO, a list for the category, a
  // bare 7. With none left to report, the whole list is handed on as Unhandled.
  cases.push_back(
      {"message: no qualifying notice",
       R"({"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG","parametersTO":"REJECTED"},
           {"messageCategory":["TRADE_LOG"]},7]})",
       message::Unhandled{"MESSAGE", Json::parse(R"([{"messageCategory":"TRADE_LOG",
           "parametersTO":"REJECTED"},{"messageCategory":["TRADE_LOG"]},7])")}});

  // Unhandled carries the type and the body only, so the envelope's accountId does not show in the
  // result.
  cases.push_back({"unknown type", R"({"type":"HEARTBEAT","accountId":1,"body":{"a":[1]}})",
                   message::Unhandled{"HEARTBEAT", Json::parse(R"({"a":[1]})")}});
  cases.push_back({"type names are case-sensitive", R"({"type":"orders","body":[]})",
                   message::Unhandled{"orders", Json::array()}});
  cases.push_back({"metrics without allMetrics", R"({"type":"ACCOUNT_METRICS","body":{}})",
                   message::Unhandled{"ACCOUNT_METRICS", Json::object()}});
  // The status alone would be readable, but an update that names no request cannot be matched to
  // one, so the body is handed on untouched.
  cases.push_back(
      {"locate update naming no id", R"({"type":"SHORT_LOCATE_STATUS","body":{"status":"FILLED"}})",
       message::Unhandled{"SHORT_LOCATE_STATUS", Json::parse(R"({"status":"FILLED"})")}});

  // The array form is positional: type, account id, body. The number 5 becomes the text "5", just
  // as in the object form.
  cases.push_back({"array envelope", R"(["ORDERS", 5, []])", message::Orders{"5", {}}});
  // Trailing elements may be left out. A missing body then acts like the object form without a
  // body key.
  cases.push_back(
      {"array envelope without body", R"(["ACCOUNT_SWITCHED"])", message::AccountSwitched{""}});
  cases.push_back({"white space around the envelope",
                   " \n{\"type\":\"USER_SETTINGS\",\"body\":{\"settings\":{}}}\t ",
                   message::UserSettings{}});
  return cases;
}

// The table is a temporary bound by the range-for, so it lives until the loop ends and the
// references into it stay valid. EXPECT rather than ASSERT lets the remaining rows run after a
// mismatch, with the trace naming the row.
TEST(MessageCatalogue, DecodesEveryTypeFromItsEnvelope) {
  for (const Case& c : every_type()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_one(c.envelope), c.expected);
  }
}

// A body that does not have its type's shape becomes Unhandled carrying
// the body unchanged, even where the decoder had started moving data out.
TEST(MessageCatalogue, MalformedBodiesBecomeUnhandledWithTheWholeBody) {
  // The two parts stay apart because the test needs each twice: once to build the envelope and
  // once to build the expected Unhandled.
  struct Bad {
    const char* type;
    const char* body;
  };
  // One bad item fails the whole list, even after good ones. Type checks also cover fields that
  // never reach the result, such as a trade's volume given as 1e3 where an integer is wanted.
  // Range limits count as well: the precision 3000000000 exceeds 2147483647, and the time
  // 9223372036854775808 is one past the largest signed 64-bit integer. The second ORDERS row puts
  // a readable order with an instrument block before the failing one, so data already taken from
  // the first would be missed in the reported body.
  const Bad cases[] = {
      {"ORDERS", R"({})"},
      {"ORDERS", R"([{"orderId":1,"instrument":"AAPL","instruments":{"AAPL":{"id":1}}},
                     {"status":"A","version":1.5}])"},
      {"ORDERS", R"([{"orderId":1},null])"},
      {"POSITIONS", R"({"uid":"p"})"},
      {"POSITIONS", R"([{"uid":"p1"},{"uid":"p2","quantity":"5"}])"},
      {"INSTRUMENTS", R"([{"symbol":"A"},{"precision":3000000000}])"},
      {"INSTRUMENTS", R"([{"additionalFields":{"k":1}}])"},
      {"QUOTE", R"({"symbol":"A"})"},
      {"QUOTE", R"([{"symbol":"A","bid":"1.0"}])"},
      {"QUOTE", R"([{"symbol":"A","date":1.5}])"},
      {"QUOTE", R"([{"symbol":1}])"},
      {"TRADE", R"([{"symbol":"X","volume":1e3}])"},
      {"TRADE", R"([{"symbol":"X","time":9223372036854775808}])"},
      {"TRADE", R"([[]])"},
      {"SUMMARY", R"([{"dayHigh":"x"}])"},
      {"SUMMARY", R"(null)"},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":1},{"symbol":"X"}])"},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":"1"}])"},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":1,"offerPrice":"0.1"}])"},
      {"SHORT_LOCATE_UPDATE", R"({"id":5})"},
      {"SHORT_LOCATE_QUOTE", R"({"requestId":"R","availableQuantity":1.5})"},
      {"SHORT_LOCATE_REQUEST", R"([])"},
      {"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":[1]})"},
      {"SHORT_LOCATE_DESTINATIONS", R"(["LOC1"])"},
      {"ACCOUNTS", R"({"availableAccounts":[{"accountCode":"no id"}]})"},
      {"ACCOUNTS", R"({"currentAccount":{"id":1,"paperMoney":"yes"}})"},
      {"ACCOUNTS", R"([])"},
      {"ACCOUNT_METRICS", R"({"allMetrics":{"equity":"1"}})"},
      {"ACCOUNT_METRICS", R"([])"},
      {"VARO_DEFAULT_BROKERAGE_ROUTING", R"({})"},
      {"VARO_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":1}}})"},
      {"VARO_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":"SMART"}})"},
      {"USER_SETTINGS", R"({"settings":{"X":1}})"},
      {"USER_SETTINGS", R"({"settings":null})"},
      {"MESSAGE",
       // clang-format off
       R"({"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"r"}})"},
      // clang-format on
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.body);
    // The body is spliced in as raw text, so number forms such as 1e3 reach the parser exactly as
    // written in the table.
    const std::string envelope =
        std::string(R"({"type":")") + c.type + R"(","accountId":"A1","body":)" + c.body + "}";
    // The expected body is parsed separately from the same text, so it cannot share a loss with
    // the decoder. The accountId A1 in the envelope is not part of Unhandled.
    EXPECT_EQ(decode_one(envelope),
              DxTradeMessage(message::Unhandled{c.type, Json::parse(c.body)}));
  }
}

// A key twice inside a body never spoils the envelope. It fails the body
// (Unhandled, holding the later value) only where the body's reader reads
// that key; inside a raw block, an account id, an ignored key or a plain
// MESSAGE notice the later value simply stands.
TEST(MessageCatalogue, RepeatedKeysInsideABody) {
  // The later value 2 stands inside the raw block, and the repeat does not disturb the symbol,
  // which is still taken from the block's key.
  Order kept_raw;
  kept_raw.orderChainId = "1";
  kept_raw.instruments = Json::parse(R"({"AAPL":{"id":2}})");
  kept_raw.instrument = "AAPL";  // filled in from the raw block
  // Shared by the two rows with an ignored key: nothing of "extra" may show, whether the key
  // itself repeats or a key inside it does.
  Order plain;
  plain.orderChainId = "1";
  Position position;
  position.uid = "p";
  position.takeProfit = Json::parse(R"({"a":2})");

  // The first group fails although each value alone would be valid, and its expected bodies hold
  // the later value, as a parse of the text without the earlier one gives. In the second group the
  // message decodes normally. When a reader starts to read a key that it ignored, the matching row
  // moves from the second group to the first.
  const std::vector<Case> cases = {
      // Repeats of keys the readers read.
      {"order field", R"({"type":"ORDERS","body":[{"status":"A","status":"B"}]})",
       message::Unhandled{"ORDERS", Json::parse(R"([{"status":"B"}])")}},
      {"leg field", R"({"type":"ORDERS","body":[{"legs":[{"price":1,"price":2}]}]})",
       message::Unhandled{"ORDERS", Json::parse(R"([{"legs":[{"price":2}]}])")}},
      {"key of an instrument's additional fields",
       R"({"type":"INSTRUMENTS","body":[{"additionalFields":{"k":"a","k":"b"}}]})",
       message::Unhandled{"INSTRUMENTS", Json::parse(R"([{"additionalFields":{"k":"b"}}])")}},
      {"quote field", R"({"type":"QUOTE","body":[{"symbol":"A","symbol":"B"}]})",
       message::Unhandled{"QUOTE", Json::parse(R"([{"symbol":"B"}])")}},
      {"metrics field",
       R"({"type":"ACCOUNT_METRICS","body":{"allMetrics":{"equity":1,"equity":2}}})",
       message::Unhandled{"ACCOUNT_METRICS", Json::parse(R"({"allMetrics":{"equity":2}})")}},
      {"user setting", R"({"type":"USER_SETTINGS","body":{"settings":{"X":"1","X":"2"}}})",
       message::Unhandled{"USER_SETTINGS", Json::parse(R"({"settings":{"X":"2"}})")}},
      {"route",
       // clang-format off
       R"({"type":"VARO_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"A1":{"S":"X","S":"Y"}}}})",
       // clang-format on
       message::Unhandled{"VARO_DEFAULT_BROKERAGE_ROUTING",
                          Json::parse(R"({"defaultRoutes":{"A1":{"S":"Y"}}})")}},
      {"locate order id", R"({"type":"SHORT_LOCATE_ORDER","body":[{"orderId":1,"orderId":2}]})",
       message::Unhandled{"SHORT_LOCATE_ORDER", Json::parse(R"([{"orderId":2}])")}},
      // Repeats nobody reads.
      {"inside an order's instruments",
       R"({"type":"ORDERS","body":[{"orderChainId":"1","instruments":{"AAPL":{"id":1,"id":2}}}]})",
       message::Orders{"", {kept_raw}}},
      {"an order key the reader ignores",
       R"({"type":"ORDERS","body":[{"orderChainId":"1","extra":1,"extra":2}]})",
       message::Orders{"", {plain}}},
      {"inside an order key the reader ignores",
       R"({"type":"ORDERS","body":[{"orderChainId":"1","extra":{"k":1,"k":2}}]})",
       message::Orders{"", {plain}}},
      {"inside a quote key the reader ignores",
       R"({"type":"QUOTE","body":[{"symbol":"A","x":{"k":1,"k":2}}]})",
       message::Quotes{{PriceQuote{.symbol = "A"}}}},
      {"inside a position's take-profit block",
       R"({"type":"POSITIONS","body":[{"uid":"p","takeProfit":{"a":1,"a":2}}]})",
       message::Positions{"", {position}}},
      {"inside an account id",
       R"({"type":"ACCOUNTS","body":{"availableAccounts":[{"id":{"n":1,"n":2}}]}})",
       message::Accounts{{wire_account(Json::parse(R"({"n":2})"))}, std::nullopt}},
      {"in a MESSAGE notice",
       R"({"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG","note":1,"note":2,
           "parametersTO":{"orderStatus":"REJECTED","rejectReason":"x","rejectReason":"No funds",
                           "symbol":"AAPL","orderKey":"K1"}}]})",
       message::OrderRejected{"K1", "AAPL", "No funds"}},
      {"in an ACCOUNT_SWITCHED body",
       R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"A","accountId":"B"}})",
       message::AccountSwitched{"B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();  // the rejection line
    // The same text goes down both roads, since each has to notice repeats by itself: one works
    // from the frame, the other only from what the parsed envelope remembers.
    const DxTradeMessage from_frame = decode_one(c.envelope);
    // No ASSERT may stand between the two capture calls. It would leave the test with the capture
    // still open, and GoogleTest allows only one stderr capture at a time. The result is therefore
    // held in an optional and checked after the capture ends.
    auto envelope = parse_ws_envelope(c.envelope);
    std::optional<DxTradeMessage> from_envelope;
    if (envelope) from_envelope = std::move(*envelope).into_message();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(from_frame, c.expected) << "from the frame";
    // The error text is evaluated only when the assertion fails, which is just when the envelope
    // holds an error. The check also has to come before the dereference below.
    ASSERT_TRUE(from_envelope.has_value()) << envelope.error().display();
    EXPECT_EQ(*from_envelope, c.expected) << "from the envelope alone";
  }
}

// Every field read asks whether its key was repeated: a body full of
// repeats under an ignored key, with a long list after it, still decodes
// (a lookup that scanned every repeat for every field would take minutes).
TEST(MessageCatalogue, ManyIgnoredRepeatsBeforeALongList) {
  // With 50,000 repeats and 50,000 orders, a scan of every repeat for a single field of each order
  // would already take 2.5 billion steps. Lower the count and a slow lookup may pass unnoticed.
  constexpr std::size_t kCount = 50'000;
  std::string body = R"([{"orderChainId":"0","extra":{)";
  for (std::size_t i = 0; i < kCount; ++i) body += R"("k":0,)";
  // This last "k" has no trailing comma and closes both the ignored object and the first order.
  // That order counts towards kCount, so the next loop starts at 1.
  body += R"("k":0}})";
  for (std::size_t i = 1; i < kCount; ++i)
    body += R"(,{"orderChainId":")" + std::to_string(i) + R"("})";
  body += "]";
  const DxTradeMessage decoded = decode_one(R"({"type":"ORDERS","body":)" + body + "}");
  const auto* orders = std::get_if<message::Orders>(&decoded);
  // Fatal checks are needed here, because the lines below dereference the pointer and call back(),
  // which is undefined on an empty list.
  ASSERT_NE(orders, nullptr);
  ASSERT_EQ(orders->orders.size(), kCount);
  // The last id must be "49999", which shows that the orders keep their sequence as well as their
  // number.
  EXPECT_EQ(orders->orders.back().orderChainId, std::to_string(kCount - 1));
}

TEST(MessageCatalogue, EnvelopeShapeErrors) {
  struct Bad {
    const char* name;
    const char* text;
    const char* error;
  };
  // At envelope level a repeated key is an error even when nobody reads it, and so is one inside
  // the account id; inside the body it is not. The array form is limited to 1 to 3 elements, so
  // lengths 0 and 4 sit just outside. Texts are compared exactly, so rewording a parser error
  // means changing this table.
  const Bad cases[] = {
      {"no type", R"({"accountId":1})", "missing field `type`"},
      {"type not a string", R"({"type":7})",
       "invalid type: integer `7`, expected a string in field `type`"},
      {"null type", R"({"type":null})", "invalid type: null, expected a string in field `type`"},
      {"type twice", R"({"type":"A","type":"B"})", "duplicate field `type`"},
      {"unknown envelope key twice", R"({"type":"A","x":1,"x":2})", "duplicate field `x`"},
      {"key twice inside the account id", R"({"type":"A","accountId":{"k":1,"k":2}})",
       "duplicate field `k`"},
      {"empty array", R"([])", "invalid length 0, expected an envelope of 1 to 3 elements"},
      {"long array", R"(["A",1,2,3])", "invalid length 4, expected an envelope of 1 to 3 elements"},
      {"array type not a string", R"([1,2,3])",
       "invalid type: integer `1`, expected a string in field `type`"},
      {"scalar", R"("ORDERS")",
       "invalid type: string \"ORDERS\", expected an envelope object or array"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    auto envelope = parse_ws_envelope(c.text);
    ASSERT_FALSE(envelope.has_value());
    // std::get throws if the error is of another kind, and GoogleTest reports that as a failure of
    // this test. The ASSERT above makes sure that there is an error to look at.
    EXPECT_EQ(std::get<JsonError>(envelope.error().value()).text, c.error);
  }
  // Only the refusal matters for these: text after the envelope, an unclosed object, nothing at
  // all, and white space alone.
  for (const char* text : {R"({"type":"A"} x)", R"({"type":"A")", "", "  "}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_ws_envelope(text).has_value());
  }
}

// Nesting is bounded so that printing a value (debug lines, account ids)
// can never recurse without limit.
TEST(MessageCatalogue, NestingDepthIsBounded) {
  auto nested = [](std::size_t depth) {
    // The envelope object is itself one level, so a body of depth arrays makes depth + 1 levels in
    // total.
    return R"({"type":"X","body":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // The two calls pin the bound from both sides: kMaxEnvelopeDepth - 1 arrays plus the envelope
  // reach it exactly and pass, while one array more is refused.
  EXPECT_TRUE(parse_ws_envelope(nested(kMaxEnvelopeDepth - 1)).has_value());
  EXPECT_FALSE(parse_ws_envelope(nested(kMaxEnvelopeDepth)).has_value());
}

// The direct call copies where the frame parser moves; both agree.
TEST(MessageCatalogue, IntoMessageWithoutSourceLeavesFailedBodyWhole) {
  // The first order reads well and the second fails on its text version. If the first had been
  // moved out by then, its account or instrument block would be missing from the reported body.
  const std::string text =
      // clang-format off
      R"({"type":"ORDERS","body":[{"account":"a long account name","instruments":{"X":{}}},{"version":"1"}]})";
  // clang-format on
  auto envelope = parse_ws_envelope(text);
  ASSERT_TRUE(envelope.has_value());
  // Must be copied before into_message, which is called on the moved envelope and may take its
  // body away.
  const Json body = envelope->body;
  EXPECT_EQ(std::move(*envelope).into_message(),
            DxTradeMessage(message::Unhandled{"ORDERS", body}));
}

// decode_ws_message reads an ORDERS body order by order as the parser meets
// it; every envelope gives the same message, or the same error, as the
// envelope parsed whole and then decoded.
TEST(MessageCatalogue, OrdersReadItemByItemMatchTheWholeBody) {
  // `levels` arrays under `key` of the only order, after the members `before`.
  auto deep = [](std::size_t levels, std::string_view key = "instruments",
                 std::string_view before = "") {
    // Three levels surround the arrays: the envelope, the body list and the order. So
    // kMaxEnvelopeDepth - 3 arrays reach the bound exactly and kMaxEnvelopeDepth - 2 go one past
    // it.
    return R"({"type":"ORDERS","body":[{)" + std::string(before) + '"' + std::string(key) +
           "\":" + std::string(levels, '[') + std::string(levels, ']') + "}]}";
  };
  // There is no expected value: the road through the whole envelope is the reference. This table
  // therefore shows agreement only, and what the result should be is checked by the tests above.
  struct Same {
    const char* name;
    std::string text;
  };
  const std::vector<Same> cases = {
      {"account after the body",
       R"({"type":"ORDERS","body":[{"orderId":1,"quantity":-5,"createdTime":1700000000000}],)"
       R"("accountId":12345})"},
      {"account after the body, one order naming its own",
       R"({"type":"ORDERS","body":[{"orderId":1},{"orderId":2,"account":"own"}],"accountId":"A"})"},
      {"array envelope", R"(["ORDERS","A-1",[{"orderId":2,"instruments":{"AAPL":{}}}]])"},
      {"body before the type", R"({"body":[{"orderId":3}],"type":"ORDERS"})"},
      {"empty list", R"({"type":"ORDERS","accountId":7,"body":[]})"},
      {"an order that does not read",
       R"({"type":"ORDERS","body":[{"orderId":1},{"version":"1"}]})"},
      {"an item that is not an object", R"({"type":"ORDERS","body":[{},5]})"},
      {"body not a list", R"({"type":"ORDERS","body":{}})"},
      {"repeat inside a raw block", R"({"type":"ORDERS","body":[{"instruments":{"X":1,"X":2}}]})"},
      {"repeat of an ignored key", R"({"type":"ORDERS","body":[{"zz":1,"zz":2,"orderId":4}]})"},
      {"repeat of a read key", R"({"type":"ORDERS","body":[{"status":"A","status":"B"}]})"},
      {"nesting at the bound", deep(kMaxEnvelopeDepth - 3)},
      {"nesting past the bound", deep(kMaxEnvelopeDepth - 2)},
      {"nesting at the bound under an ignored key", deep(kMaxEnvelopeDepth - 3, "zz")},
      {"nesting past the bound under an ignored key", deep(kMaxEnvelopeDepth - 2, "zz")},
      {"nesting past the bound in an order that does not read",
       deep(kMaxEnvelopeDepth - 2, "zz", R"("version":"1",)")},
      {"nesting past the bound under a read key", deep(kMaxEnvelopeDepth - 2, "legs")},
      {"malformed after an order that does not read",
       R"({"type":"ORDERS","body":[{"version":"1"},{"a":}]})"},
      {"envelope too long", R"(["ORDERS",1,[{"orderId":1}],4])"},
      {"body twice", R"({"type":"ORDERS","body":[],"body":[]})"},
      {"another type", R"({"type":"POSITIONS","body":[{"quantity":1}]})"},
      // Members read straight into the record: every rule, and values that
      // are arrays or objects.
      {"every field of an order",
       R"({"type":"ORDERS","accountId":4471,"body":[{"account":"default:4471","orderId":630000001,)"
       R"("orderCode":"00A1","version":3,"clientOrderId":"web-1","actionCode":"BUY","legCount":1,)"
       R"("type":"LIMIT","instrument":"AAPL","status":"WORKING","finalStatus":false,"side":"BUY",)"
       R"("tif":"DAY","legs":[{"instrument":"AAPL","positionEffect":"OPENING","price":187.25,)"
       R"("legRatio":1,"quantity":100,"filledQuantity":0,"remainingQuantity":100,)"
       R"("averagePrice":"NaN"}],"issueTime":"2023-11-14T22:13:20Z","transactionTime":"t",)"
       R"("orderChainId":"630000000","quantity":100,"limitPrice":187.25,"averagePrice":"NaN",)"
       R"("filledQuantity":0,"remainingQuantity":100,"rejectReason":null,"timeInForce":"DAY",)"
       R"("instruments":{"AAPL":{"id":1001}},"createdTime":1700000000000,)"
       R"("modifiedTime":1700000000350,"lastFillTime":null,"executions":[],"marginRate":0.25}]})"},
      {"ids and prices given as arrays, objects and booleans",
       R"({"type":"ORDERS","body":[{"orderId":{"b":1,"a":[2]},"orderChainId":true,)"
       R"("quantity":[1],"limitPrice":{"p":1},"averagePrice":false,"legs":null,"status":null}]})"},
      {"orders giving their keys in different orders",
       R"({"type":"ORDERS","body":[{"status":"A","side":"BUY"},{"side":"SELL","status":"B"},)"
       R"({"side":"BUY","x":1,"status":"C"},{"status":"D"}]})"},
      {"an ignored key twice, with nested values",
       R"({"type":"ORDERS","body":[{"x":{"a":1},"x":[{"a":1,"a":2}],"orderId":5}]})"},
      {"a read key twice, the first nested",
       R"({"type":"ORDERS","body":[{"legs":[],"legs":[{}]}]})"},
      {"a leg field twice", R"({"type":"ORDERS","body":[{"legs":[{"price":1,"price":2}]}]})"},
      {"a leg field of the wrong type",
       R"({"type":"ORDERS","body":[{"legs":[{"instrument":1}]}]})"},
      {"legs not a list", R"({"type":"ORDERS","body":[{"legs":{"instrument":"A"}}]})"},
      {"the symbol taken from the instrument block",
       R"({"type":"ORDERS","body":[{"orderId":1,"instruments":{"MSFT":{},"AAPL":{"id":1}}},)"
       R"({"orderId":2,"instruments":{"A\u0042C":{}}},{"orderId":3,"instruments":{}},)"
       R"({"orderId":4,"instruments":["AAPL"]},{"orderId":5,"instruments":"AAPL"},)"
       R"({"orderId":6,"instruments":null},{"orderId":7,"instruments":{"X":1},"instrument":"Y"},)"
       R"({"orderId":8,"instrument":null,"instruments":{"Z":{}}},)"
       R"({"orderId":9,"instruments":{"\u00e9t\u00e9":{},"\"q\"":2}},)"
       R"({"orderId":10,"instruments":{"M":{"A":1},"N":[{"B":2}]}}]})"},
      {"an integer out of range", R"({"type":"ORDERS","body":[{"version":18446744073709551615}]})"},
      {"a fraction for an integer", R"({"type":"ORDERS","body":[{"createdTime":1.5}]})"},
      {"items that are lists, texts or null",
       R"({"type":"ORDERS","body":[{"orderId":1},[{"orderId":2}],"x",null]})"},
      {"nesting past the bound inside a leg", R"({"type":"ORDERS","body":[{"legs":[{"ignored":)" +
                                                  std::string(kMaxEnvelopeDepth - 4, '[') +
                                                  std::string(kMaxEnvelopeDepth - 4, ']') +
                                                  "}]}]}"},
      {"nesting at the bound inside a leg", R"({"type":"ORDERS","body":[{"legs":[{"ignored":)" +
                                                std::string(kMaxEnvelopeDepth - 5, '[') +
                                                std::string(kMaxEnvelopeDepth - 5, ']') + "}]}]}"},
  };
  for (const Same& c : cases) {
    SCOPED_TRACE(c.name);
    const auto streamed = decode_ws_message(c.text);
    auto envelope = parse_ws_envelope(c.text);
    // Fatal, because the branches below rely on it: one check of envelope then decides for both
    // whether a value or an error may be read.
    ASSERT_EQ(streamed.has_value(), envelope.has_value());
    if (envelope) {
      EXPECT_EQ(*streamed, std::move(*envelope).into_message());
    } else {
      // The displayed texts are compared, so both roads must fail for the same stated reason, not
      // merely both fail.
      EXPECT_EQ(streamed.error().display(), envelope.error().display());
    }
  }
}

}  // namespace
}  // namespace quilldesk::dxtrade

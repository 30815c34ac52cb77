/*
 * Checks how orders, positions, instruments, account metrics and symbol suggestions are read from
 * JSON text and how records are written back. Most tests run a table of short texts through a
 * parse function, then compare the record by way of expect_ok() or the message by way of
 * error_text(). The order tables are used twice: directly, and again as list items to show that
 * the streaming list reader agrees with reading a whole tree. Error messages are compared letter
 * for letter, so rewording one in the parser means changing it here as well.
 */
#include "types/records_json.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quilldesk {
namespace {

// The parsed value, or a test failure showing the error text.
template <typename T>
T expect_ok(Result<T> result) {
  // The streamed error() is evaluated only when the check fails, so a good result is never asked
  // for an error it does not have.
  EXPECT_TRUE(result.has_value()) << result.error().display();
  // ASSERT macros return void and cannot be used in a function with a result. After a failed parse
  // the caller therefore goes on with an empty T, and more of its checks may fail as a
  // consequence.
  return result ? std::move(*result) : T{};
}

// Gives the bare message, without the "JSON error: " that display() puts in front.
template <typename T>
std::string error_text(const Result<T>& result) {
  // A parse that should have failed but did not shows up as this marker in the comparison, instead
  // of reading an error that is not there.
  if (result) return "<no error>";
  EXPECT_TRUE(result.error().template is<JsonError>()) << result.error().display();
  return std::get<JsonError>(result.error().value()).text;
}

// Sets the field behind each key in kOrderKeys except realizedPnl. The round trip covers a new
// field with a real value only if it is set here too.
Order full_order() {
  Order o;
  o.account = "default:77";
  o.orderId = "12345678901";
  o.orderCode = "00A1";
  o.version = 3;
  o.clientOrderId = "web-1";
  o.actionCode = "NEW";
  o.legCount = 1;
  o.type = "LIMIT";
  o.instrument = "AAPL";
  o.status = "WORKING";
  o.finalStatus = false;
  o.side = "BUY";
  o.tif = "DAY";
  // The values go by position: instrument, positionEffect, price, legRatio, quantity,
  // filledQuantity, remainingQuantity, averagePrice. The closing {} leaves averagePrice absent.
  o.legs = std::vector<OrderLeg>{OrderLeg{"AAPL", "OPENING", 187.25, 1.0, 100.0, 0.0, 100.0, {}}};
  o.issueTime = "2023-11-14T22:13:20Z";
  o.transactionTime = "2023-11-14T22:13:21Z";
  o.orderChainId = "A-1";
  o.quantity = -100.0;
  o.limitPrice = 187.25;
  o.averagePrice = 0.1;
  o.filledQuantity = 0.0;
  o.remainingQuantity = 100.0;
  o.rejectReason = "none";
  o.timeInForce = "DAY";
  o.instruments = Json::parse(R"({"AAPL":{"id":1234,"lotSize":1}})");
  o.createdTime = 1700000000000;
  o.modifiedTime = -1;
  o.lastFillTime = 1700000000999;
  return o;
}

// The sequence matters as much as the names, because the writer's keys are compared with this
// vector element by element.
const std::vector<std::string> kOrderKeys = {"account",
                                             "orderId",
                                             "orderCode",
                                             "version",
                                             "clientOrderId",
                                             "actionCode",
                                             "legCount",
                                             "type",
                                             "instrument",
                                             "status",
                                             "finalStatus",
                                             "side",
                                             "tif",
                                             "legs",
                                             "issueTime",
                                             "transactionTime",
                                             "orderChainId",
                                             "quantity",
                                             "limitPrice",
                                             "averagePrice",
                                             "filledQuantity",
                                             "remainingQuantity",
                                             "rejectReason",
                                             "timeInForce",
                                             "instruments",
                                             "createdTime",
                                             "modifiedTime",
                                             "lastFillTime",
                                             "realizedPnl"};

// Keys come in the object's own iteration order, which for OrderedJson is the order they were
// written in.
template <typename JsonT>
std::vector<std::string> keys_of(const JsonT& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

struct IdCase {
  const char* name;
  const char* text;
  std::optional<std::string> expected;
};
// A value that is not a string turns into its JSON spelling, so 1.25 gives "1.25" and true gives
// "true". Null and a missing key both give an absent id, not the text "null".
const std::vector<IdCase> kIdCases = {
    {"large integer", R"({"orderId":12345678901})", "12345678901"},
    {"string", R"({"orderId":"A-1"})", "A-1"},
    {"null", R"({"orderId":null})", std::nullopt},
    {"missing", R"({})", std::nullopt},
    {"true", R"({"orderId":true})", "true"},
    {"float", R"({"orderId":1.25})", "1.25"},
};

TEST(OrderJson, IdsReadAsStringOrNumber) {
  for (const auto& c : kIdCases) {
    SCOPED_TRACE(c.name);
    const Order order = expect_ok(parse_order(c.text));
    EXPECT_EQ(order.orderId, c.expected);
  }
  // The chain id and the position key ids follow the same rule.
  EXPECT_EQ(expect_ok(parse_order(R"({"orderChainId":-7})")).orderChainId, "-7");
  const auto key = expect_ok(parse_position_key(R"({"instrumentId":42,"positionCode":"P-9"})"));
  EXPECT_EQ(key, (PositionKey{"42", "P-9"}));
}

// The quantity stands both in the order and in its single leg, and the one expected value is
// checked against both.
struct QuantityCase {
  const char* name;
  const char* text;
  std::optional<double> quantity;
};
// In an order a quantity of the wrong type reads as absent and the parse still succeeds. Even the
// string "5" is not converted. Positions are stricter and report the same input as an error.
const std::vector<QuantityCase> kQuantityCases = {
    {"NaN string", R"({"quantity":"NaN","legs":[{"quantity":"NaN"}]})", std::nullopt},
    {"numeric string", R"({"quantity":"5","legs":[{"quantity":"5"}]})", std::nullopt},
    {"integer", R"({"quantity":5,"legs":[{"quantity":5}]})", 5.0},
    {"negative float", R"({"quantity":-2.5,"legs":[{"quantity":-2.5}]})", -2.5},
    {"boolean", R"({"quantity":true,"legs":[{"quantity":false}]})", std::nullopt},
    {"object", R"({"quantity":{},"legs":[{"quantity":[]}]})", std::nullopt},
};

TEST(OrderJson, PricesAndQuantitiesReadNanAsNone) {
  for (const auto& c : kQuantityCases) {
    SCOPED_TRACE(c.name);
    const Order order = expect_ok(parse_order(c.text));
    EXPECT_EQ(order.quantity, c.quantity);
    // Stops the test here if the leg is missing, since front() on an empty or absent list would be
    // undefined.
    ASSERT_TRUE(order.legs && order.legs->size() == 1);
    EXPECT_EQ(order.legs->front().quantity, c.quantity);
  }
}

TEST(OrderJson, EmptyObjectHasEveryFieldAbsent) {
  const Order order = expect_ok(parse_order("{}"));
  EXPECT_EQ(order, Order{});
  EXPECT_FALSE(order.finalStatus.has_value());

  // The writer puts null under each key, so this pass covers null values where the one above
  // covers missing keys.
  const Order all_null = expect_ok(parse_order(to_json(Order{}).dump()));
  EXPECT_EQ(all_null, Order{});
}

TEST(OrderJson, ReadsARealisticOrder) {
  // unknownLegKey, priceOffset, executions and zzz have no field to go to and are ignored,
  // whatever they hold. The ids come as numbers, and averagePrice as the string "NaN".
  const char* text = R"({
    "account": "default:77", "orderId": 901, "orderCode": "00A1", "version": 3,
    "clientOrderId": "web-1", "actionCode": "NEW", "legCount": 1, "type": "LIMIT",
    "status": "WORKING", "finalStatus": false, "timeInForce": "GTC",
    "legs": [{"instrument": "AAPL", "positionEffect": "OPENING", "price": 187.25,
              "legRatio": 1, "quantity": 100, "filledQuantity": 0,
              "remainingQuantity": 100, "averagePrice": "NaN", "unknownLegKey": 1}],
    "orderChainId": 900, "quantity": 100, "limitPrice": 187.25, "averagePrice": "NaN",
    "instruments": {"AAPL": {"id": 1234, "symbol": "AAPL"}},
    "createdTime": 1700000000000, "modifiedTime": 1700000000123, "lastFillTime": null,
    "priceOffset": 0.5, "executions": [{"id": 1}], "zzz": {"deep": [1, 2]}
  })";
  const Order order = expect_ok(parse_order(text));
  EXPECT_EQ(order.account, "default:77");
  EXPECT_EQ(order.orderId, "901");
  EXPECT_EQ(order.version, 3);
  EXPECT_EQ(order.legCount, 1);
  EXPECT_EQ(order.finalStatus, false);
  EXPECT_EQ(order.orderChainId, "900");
  EXPECT_EQ(order.timeInForce, "GTC");
  EXPECT_FALSE(order.tif.has_value()) << "copying timeInForce into tif is the connector's job";
  EXPECT_EQ(order.limitPrice, 187.25);
  EXPECT_FALSE(order.averagePrice.has_value());
  EXPECT_EQ(order.createdTime, 1700000000000);
  EXPECT_FALSE(order.lastFillTime.has_value());
  // The block is kept as a JSON tree, so keys such as symbol inside it survive without a field of
  // their own.
  EXPECT_EQ(order.instruments, Json::parse(R"({"AAPL": {"id": 1234, "symbol": "AAPL"}})"));
  ASSERT_TRUE(order.legs.has_value());
  const OrderLeg leg{"AAPL", "OPENING", 187.25, 1.0, 100.0, 0.0, 100.0, std::nullopt};
  EXPECT_EQ(*order.legs, std::vector<OrderLeg>{leg});
}

// An order text and the error it gives.
struct ErrorCase {
  const char* name;
  const char* text;
  const char* error;  // nullptr: parses
};
// Keys count as repeated within one object only. Siblings and nested objects may share a name, but
// closing a nested object must not make the reader forget the outer keys, as the second row shows
// with status before and after legs. An ignored key given twice is still an error.
const std::vector<ErrorCase> kDuplicateCases = {
    {"twice in the order", R"({"status":"WORKING","status":"FILLED"})", "duplicate field `status`"},
    {"again after a nested object closed", R"({"status":"A","legs":[{"price":1}],"status":"B"})",
     "duplicate field `status`"},
    {"twice in one leg", R"({"legs":[{"price":1},{"price":1,"quantity":2,"price":3}]})",
     "duplicate field `price`"},
    {"an ignored key twice", R"({"extra":1,"extra":2})", "duplicate field `extra`"},
    {"same key in order, legs and raw block",
     R"({"instrument":"A","legs":[{"instrument":"B"},{"instrument":"C"}],
         "instruments":{"instrument":{"instrument":1}}})",
     nullptr},
    {"same key in sibling objects", R"({"legs":[{"price":1},{"price":2}]})", nullptr},
};

TEST(OrderJson, DuplicateKeys) {
  for (const auto& c : kDuplicateCases) {
    SCOPED_TRACE(c.name);
    const auto order = parse_order(c.text);
    if (c.error) {
      EXPECT_EQ(error_text(order), c.error);
    } else {
      EXPECT_TRUE(order.has_value()) << order.error().display();
    }
  }
  EXPECT_EQ(parse_order(R"({"status":"A","status":"B"})").error().display(),
            "JSON error: duplicate field `status`");
  // The check belongs to the plain parser too, so it works at depth and without a record type.
  EXPECT_EQ(error_text(parse_json(R"([{"a":1},{"b":{"c":1,"c":2}}])")), "duplicate field `c`");
}

// The place in the message is built from keys and indexes counted from 0, so the second leg's
// instrument is legs[1].instrument. A named value is called a field and an array element an item;
// an error at the root names no place. 18446744073709551615 has the right type but exceeds the
// signed 64-bit maximum of 9223372036854775807, hence "invalid value" and not "invalid type".
const std::vector<ErrorCase> kWrongTypeCases = {
    {"text field", R"({"status":5})",
     "invalid type: integer `5`, expected a string in field `status`"},
    {"boolean field", R"({"finalStatus":"true"})",
     R"(invalid type: string "true", expected a boolean in field `finalStatus`)"},
    {"integer field given a float", R"({"version":1.5})",
     "invalid type: floating point `1.5`, expected a 64-bit integer in field `version`"},
    {"integer field above 64 bits", R"({"createdTime":18446744073709551615})",
     "invalid value: integer `18446744073709551615`, expected a 64-bit integer in field "
     "`createdTime`"},
    {"legs not an array", R"({"legs":{}})",
     "invalid type: an object, expected an array in field `legs`"},
    {"inside a leg", R"({"legs":[{},{"instrument":1}]})",
     "invalid type: integer `1`, expected a string in field `legs[1].instrument`"},
    {"a null leg", R"({"legs":[null]})",
     "invalid type: null, expected an object in item `legs[0]`"},
    {"not an object", "[]", "invalid type: an array, expected an object"},
    {"null document", "null", "invalid type: null, expected an object"},
};

TEST(OrderJson, WrongTypesNameTheField) {
  for (const auto& c : kWrongTypeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(parse_order(c.text)), c.error);
  }
}

TEST(OrderJson, MalformedTextIsAnErrorNotAnException) {
  // The sixth text holds the byte FF, which cannot occur in UTF-8. The last is a bare NaN, which
  // is not JSON, whereas the quoted "NaN" of the quantity cases is an ordinary string.
  const std::vector<std::string> texts = {
      "", "{", R"({"status":})", R"({"status":"A"} x)", "[1,]", "{\"status\":\"\xff\"}", "NaN",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // Starts out as an error, so that if parse_order() throws, the checks below still have
    // something to read, and "not run" fails the search for "parse error".
    Result<Order> order = fail(Error::json("not run"));
    EXPECT_NO_THROW(order = parse_order(text));
    const std::string error = error_text(order);
    EXPECT_NE(error.find("parse error"), std::string::npos) << error;
    // The library's own exception prefix must not leak into the message.
    EXPECT_EQ(error.find("[json.exception"), std::string::npos) << error;
  }
}

// Answers from outside are bounded in depth: past the bound the parse stops
// at once with the ordinary JSON error, however much text follows.
TEST(ParseJson, NestingIsBounded) {
  // arrays(3) gives "[[[]]]": the innermost array is empty, so the depth equals the number of
  // opening brackets.
  auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  // The mixed row adds up to the bound of 256: 128 arrays, one object and 127 more arrays. This
  // shows that both kinds count toward the same depth. The unclosed row must give the depth error
  // and not a parse error, because reading stops at the first level too many, long before the
  // missing brackets would be noticed.
  const std::vector<Case> cases = {
      {"arrays at the bound", arrays(kMaxJsonDepth), true},
      {"objects and arrays at the bound",
       std::string(kMaxJsonDepth / 2, '[') + R"({"a":)" + std::string(kMaxJsonDepth / 2 - 1, '[') +
           std::string(kMaxJsonDepth / 2 - 1, ']') + "}" + std::string(kMaxJsonDepth / 2, ']'),
       true},
      {"one level past the bound", arrays(kMaxJsonDepth + 1), false},
      {"300000 balanced levels", arrays(300'000), false},
      {"300000 unclosed levels", std::string(300'000, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto value = parse_json(c.text);
    if (c.parses) {
      EXPECT_TRUE(value.has_value()) << value.error().display();
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().display(), "JSON error: nesting deeper than 256 levels");
    }
  }
  // The record readers share the bound.
  EXPECT_EQ(error_text(parse_order(R"({"instruments":)" + arrays(kMaxJsonDepth) + "}")),
            "nesting deeper than 256 levels");
  // A caller can pass a bound of its own, and the message then names that bound: three arrays do
  // not fit into 2 levels.
  EXPECT_EQ(error_text(parse_json("[[[1]]]", 2)), "nesting deeper than 2 levels");
}

TEST(OrderJson, Lists) {
  const auto orders = expect_ok(parse_orders(R"([{"orderId":1},{},{"orderId":"x"}])"));
  // Stops the test on a wrong count, as the lines below index into the list.
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[0].orderId, "1");
  EXPECT_EQ(orders[1], Order{});
  EXPECT_EQ(orders[2].orderId, "x");

  EXPECT_TRUE(expect_ok(parse_orders("[]")).empty());
  EXPECT_EQ(error_text(parse_orders("{}")), "invalid type: an object, expected an array");
  EXPECT_EQ(error_text(parse_orders(R"([{}, 5])")),
            "invalid type: integer `5`, expected an object in item `[1]`");
  // A duplicate key is reported by name alone, while the wrong type below gets a full path that
  // begins with the item's index in the list.
  EXPECT_EQ(error_text(parse_orders(R"([{}, {"legs":[{"price":1,"price":2}]}])")),
            "duplicate field `price`");
  EXPECT_EQ(error_text(parse_orders(R"([{}, {"legs":[{"instrument":[]}]}])")),
            "invalid type: an array, expected a string in field `[1].legs[0].instrument`");
}

// parse_orders reads a list item by item from the parser's events. The
// order cases above, each as the second item of a list, give the same
// records and the same error texts that way as read from a whole tree; so
// do lists whose text fails after an item that does not read.
TEST(OrderJson, ListReadItemByItemMatchesTheWholeTree) {
  std::vector<std::string> lists;
  // Doubled braces are how fmt writes literal ones, so each list starts with an empty order and
  // the case follows as item 1. Its errors therefore carry the index [1].
  auto add = [&](std::string_view order) { lists.push_back(fmt::format("[{{}},{}]", order)); };
  // These are the tables of the tests above, so a row added to one of them is checked in list form
  // as well.
  for (const auto& c : kIdCases) add(c.text);
  for (const auto& c : kQuantityCases) add(c.text);
  for (const auto& c : kDuplicateCases) add(c.text);
  for (const auto& c : kWrongTypeCases) add(c.text);
  add(to_json(full_order()).dump());
  const std::string too_deep = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  // In the first four texts an item with a bad status comes before a fault in the text itself. The
  // tree way parses everything first and so reports the later fault. To agree, the streaming
  // reader must hold back the item's error until the rest of the text has parsed. The last two are
  // a bare object in place of a list, and an empty list.
  lists.insert(lists.end(), {
                                R"([{"status":5},{"status":})",
                                R"([{"status":5}] x)",
                                R"([{"status":5},)" + too_deep + "]",
                                R"([{"status":5},{"a":1,"a":2}])",
                                R"({"status":5})",
                                "[]",
                            });
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    const auto streamed = parse_orders(list);
    auto tree = parse_json(list);
    // A text that does not parse passes its error on unchanged, and no record is read from it.
    const Result<std::vector<Order>> whole =
        tree ? record_list_from_json<Order>(std::move(*tree)) : fail(std::move(tree.error()));
    // Must stop on a mismatch, since the branches below read the value or the error of both
    // results.
    ASSERT_EQ(streamed.has_value(), whole.has_value()) << error_text(streamed);
    if (whole) {
      EXPECT_EQ(*streamed, *whole);
    } else {
      EXPECT_EQ(error_text(streamed), error_text(whole));
    }
  }
}

// The connector reads records out of a larger message it has parsed already.
TEST(OrderJson, FromAParsedValueByCopyOrByMove) {
  auto message = expect_ok(parse_json(
      R"({"type":"ORDERS","body":[{"orderId":5,"status":"FILLED","instruments":{"X":[1,2]}}]})"));
  const Json original = message;

  // The copying read has to come before the moving one, which may take the contents out of
  // message.
  const auto copied = expect_ok(record_list_from_json<Order>(message["body"]));
  EXPECT_EQ(message, original) << "reading from a const value leaves it unchanged";

  const auto moved = expect_ok(record_list_from_json<Order>(std::move(message["body"])));
  EXPECT_EQ(copied, moved);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].status, "FILLED");
  EXPECT_EQ(moved[0].instruments, Json::parse(R"({"X":[1,2]})"));

  // A tree built by the caller (so not checked by our parser) still cannot throw.
  Json odd = {{"status", 1}};
  EXPECT_EQ(error_text(record_from_json<Order>(odd)),
            "invalid type: integer `1`, expected a string in field `status`");
}

TEST(OrderJson, WriterKeepsRecordOrderAndRules) {
  const OrderedJson empty = to_json(Order{});
  // An empty order still writes its complete set of keys, so readers can rely on the key being
  // there and test for null.
  EXPECT_EQ(keys_of(empty), kOrderKeys);
  for (const auto& [key, value] : empty.items()) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(value.is_null());
  }

  Order order = full_order();
  // JSON has no spelling for NaN or infinity, so both of these are written as null.
  order.limitPrice = std::nan("");
  order.averagePrice = -INFINITY;
  const OrderedJson written = to_json(order);
  EXPECT_EQ(keys_of(written), kOrderKeys);
  EXPECT_TRUE(written["limitPrice"].is_null());
  EXPECT_TRUE(written["averagePrice"].is_null());
  // Comparing the dumped text shows what a value comparison would hide: the id keeps its quotes
  // although it is all digits, and a whole double keeps its ".0".
  EXPECT_EQ(written["orderId"].dump(), R"("12345678901")");
  EXPECT_EQ(written["quantity"].dump(), "-100.0");
  EXPECT_EQ(
      written["legs"].dump(),
      // clang-format off
            R"([{"instrument":"AAPL","positionEffect":"OPENING","price":187.25,"legRatio":1.0,)"
            R"("quantity":100.0,"filledQuantity":0.0,"remainingQuantity":100.0,"averagePrice":null}])");
  // clang-format on
  EXPECT_EQ(written["instruments"].dump(), R"({"AAPL":{"id":1234,"lotSize":1}})");
}

TEST(OrderJson, RoundTripThroughTheWriter) {
  const Order order = full_order();
  const std::string text = to_json(order).dump();
  const Order back = expect_ok(parse_order(text));
  EXPECT_EQ(back, order);
  EXPECT_EQ(keys_of(to_json(back)), kOrderKeys);
  // Equal records could still be written differently. Comparing the texts also holds the key order
  // and the spelling of the numbers steady over a second pass.
  EXPECT_EQ(to_json(back).dump(), text);
}

TEST(PositionJson, ReadsPlainNumbersOnly) {
  const char* text = R"({
    "uid": "p1", "accountId": "default:77",
    "positionKey": {"instrumentId": 1234, "positionCode": 55},
    "quantity": -200, "cost": 37450.5, "costBasis": 187.25, "openCost": 37450.5,
    "marginRate": 0.25, "time": 1700000000000, "modifiedTime": 1700000000123,
    "userLogin": "trader", "takeProfit": {"price": 190}, "stopLoss": null
  })";
  const Position position = expect_ok(parse_position(text));
  // The key's ids arrive as numbers and are kept as texts, by the same rule as order ids.
  EXPECT_EQ(position.positionKey, (PositionKey{"1234", "55"}));
  EXPECT_EQ(position.quantity, -200.0);
  EXPECT_EQ(position.marginRate, 0.25);
  EXPECT_EQ(position.time, 1700000000000);
  EXPECT_EQ(position.takeProfit, Json::parse(R"({"price":190})"));
  // Null leaves the field absent, not holding a JSON null.
  EXPECT_FALSE(position.stopLoss.has_value());
  EXPECT_FALSE(position.symbol.has_value());
  EXPECT_EQ(expect_ok(parse_position(to_json(position).dump())), position);

  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // Both strings would read as absent in an order. A position reports them, and the whole parse
  // fails.
  const std::vector<Case> cases = {
      {"quantity as string", R"({"quantity":"5"})",
       R"(invalid type: string "5", expected a number in field `quantity`)"},
      {"NaN cost", R"({"cost":"NaN"})",
       R"(invalid type: string "NaN", expected a number in field `cost`)"},
      {"key not an object", R"({"positionKey":[]})",
       "invalid type: an array, expected an object in field `positionKey`"},
      {"duplicate inside the key", R"({"positionKey":{"positionCode":1,"positionCode":2}})",
       "duplicate field `positionCode`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(parse_position(c.text)), c.error);
  }
}

TEST(InstrumentJson, ReadsAllFields) {
  // precision and quantityPrecision sit exactly on the two ends of the 32-bit range, so both must
  // still be accepted. The whole numbers given for quantityIncrement, lotSize and multiplier carry
  // no decimal point.
  const char* text = R"({
    "id": 1234, "symbol": "AAPL", "description": "Apple Inc.", "type": "STOCK",
    "subtype": "COMMON", "currency": "USD", "currencyPrecision": 2, "precision": -2147483648,
    "pipsSize": 0.01, "quantityIncrement": 1, "quantityPrecision": 2147483647,
    "priceIncrement": 0.01, "lotSize": 1, "multiplier": 1, "open": true,
    "tradingHours": "09:30-16:00", "additionalFields": {"isin": "US0378331005", "cusip": ""}
  })";
  const Instrument instrument = expect_ok(parse_instrument(text));
  EXPECT_EQ(instrument.id, "1234");
  EXPECT_EQ(instrument.currencyPrecision, 2);
  EXPECT_EQ(instrument.precision, -2147483648);
  EXPECT_EQ(instrument.quantityPrecision, 2147483647);
  EXPECT_EQ(instrument.quantityIncrement, 1.0);
  EXPECT_EQ(instrument.open, true);
  // An empty string is kept as an entry of the map and not taken for a missing one.
  EXPECT_EQ(instrument.additionalFields,
            (std::map<std::string, std::string>{{"isin", "US0378331005"}, {"cusip", ""}}));
  EXPECT_EQ(expect_ok(parse_instrument(to_json(instrument).dump())), instrument);
}

TEST(InstrumentJson, Rejects) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // The values 3000000000 and -2147483649 are integers that do not fit 32 bits, the second by just
  // one, so they are invalid values. 2.0 is refused for its type although it is whole. For the
  // map, the path ends in the entry's own key, as in additionalFields.lot, and null is refused
  // there although it means absent elsewhere.
  const std::vector<Case> cases = {
      {"precision above int32", R"({"precision":3000000000})",
       "invalid value: integer `3000000000`, expected a 32-bit integer in field `precision`"},
      {"precision below int32", R"({"currencyPrecision":-2147483649})",
       "invalid value: integer `-2147483649`, expected a 32-bit integer in field "
       "`currencyPrecision`"},
      {"precision as float", R"({"quantityPrecision":2.0})",
       // clang-format off
       "invalid type: floating point `2.0`, expected a 32-bit integer in field `quantityPrecision`"},
      // clang-format on
      {"numeric additional field", R"({"additionalFields":{"isin":"X","lot":1}})",
       "invalid type: integer `1`, expected a string in field `additionalFields.lot`"},
      {"null additional field", R"({"additionalFields":{"isin":null}})",
       "invalid type: null, expected a string in field `additionalFields.isin`"},
      {"additional fields not a map", R"({"additionalFields":["a"]})",
       "invalid type: an array, expected a map of strings in field `additionalFields`"},
      {"price increment as string", R"({"priceIncrement":"0.01"})",
       R"(invalid type: string "0.01", expected a number in field `priceIncrement`)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(parse_instrument(c.text)), c.error);
  }
}

TEST(AccountMetricsJson, PlainNumbers) {
  // The unknown key "other" is skipped even though its value is a string among numbers.
  const auto metrics = expect_ok(
      parse_account_metrics(R"({"equity":100,"openPl":-12.5,"dayNetPl":null,"other":"x"})"));
  EXPECT_EQ(metrics.equity, 100.0);
  EXPECT_EQ(metrics.openPl, -12.5);
  EXPECT_FALSE(metrics.dayNetPl.has_value());
  // As with positions, the string "NaN" is an error here and not an absent value.
  EXPECT_EQ(error_text(parse_account_metrics(R"({"equity":"NaN"})")),
            R"(invalid type: string "NaN", expected a number in field `equity`)");
}

TEST(SymbolSuggestJson, List) {
  const auto suggests = expect_ok(parse_symbol_suggests(
      // clang-format off
      R"([{"id":"7","name":"AAPL","description":"Apple","type":"STOCK","exchange":"XNAS","tickSize":0.01}])"));
  // clang-format on
  ASSERT_EQ(suggests.size(), 1u);
  // The expected values go by position, in the same order as the keys of the text above.
  EXPECT_EQ(suggests[0], (SymbolSuggest{"7", "AAPL", "Apple", "STOCK", "XNAS", 0.01}));
}

}  // namespace
}  // namespace quilldesk

// Texts of a record cut where they are read: a server cannot make a record
// hold, and the screen draw, more than a line's worth of any one text.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text_format.hpp"
#include "types/records_json.hpp"

namespace quilldesk {
namespace {

// A text of `bytes` bytes that is not one repeated byte, so a cut in the
// wrong place shows.
std::string long_text(char first, std::size_t bytes) {
  std::string text(bytes, first);
  for (std::size_t i = 7; i < bytes; i += 7) text[i] = '-';
  return text;
}

// What a text of `bytes` bytes is cut to under `max_bytes`: its first
// max_bytes - 3 bytes and the mark.
std::string cut(char first, std::size_t bytes, std::size_t max_bytes) {
  return long_text(first, bytes).substr(0, max_bytes - kCutMark.size()) + std::string(kCutMark);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// One order of long texts: ids and names cut at 64 bytes, status and reason
// at 1 KiB, through both readers of a list and the reader of one record.
TEST(RecordTextBounds, OrderTextsAreCutAtDecode) {
  constexpr std::size_t kLong = 300'000;
  const std::string object = fmt::format(
      R"({{"account":{},"orderId":{},"orderChainId":{},"instrument":{},"type":{},"side":{},)"
      R"("status":{},"rejectReason":{},"legs":[{{"instrument":{}}}],"quantity":5}})",
      quoted(long_text('a', kLong)), quoted(long_text('o', kLong)), quoted(long_text('c', kLong)),
      quoted(long_text('s', kLong)), quoted(long_text('t', kLong)), quoted(long_text('b', kLong)),
      quoted(long_text('w', kLong)), quoted(long_text('r', kLong)), quoted(long_text('l', kLong)));
  Order expected;
  expected.account = cut('a', kLong, kIdTextBytes);
  expected.orderId = cut('o', kLong, kIdTextBytes);
  expected.orderChainId = cut('c', kLong, kIdTextBytes);
  expected.instrument = cut('s', kLong, kIdTextBytes);
  expected.type = cut('t', kLong, kIdTextBytes);
  expected.side = cut('b', kLong, kIdTextBytes);
  expected.status = cut('w', kLong, kProseTextBytes);
  expected.rejectReason = cut('r', kLong, kProseTextBytes);
  expected.legs = std::vector<OrderLeg>{OrderLeg{.instrument = cut('l', kLong, kIdTextBytes)}};
  expected.quantity = 5;

  auto one = parse_order(object);
  ASSERT_TRUE(one) << one.error().display();
  EXPECT_EQ(*one, expected);
  // Two items: the list reader takes a different road after the first.
  auto list = parse_orders("[" + object + "," + object + "]");
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_EQ(*list, (std::vector<Order>{expected, expected}));
}

TEST(RecordTextBounds, PositionInstrumentAndSuggestionTexts) {
  constexpr std::size_t kLong = 100'000;
  const std::string big_id = long_text('i', kLong);
  auto position = parse_position(fmt::format(
      R"({{"symbol":{},"accountId":{},"positionKey":{{"instrumentId":{},"positionCode":{}}}}})",
      quoted(long_text('s', kLong)), quoted(long_text('a', kLong)), quoted(big_id),
      quoted(long_text('p', kLong))));
  ASSERT_TRUE(position) << position.error().display();
  EXPECT_EQ(position->symbol, cut('s', kLong, kIdTextBytes));
  EXPECT_EQ(position->accountId, cut('a', kLong, kIdTextBytes));
  EXPECT_EQ(position->positionKey->instrumentId, cut('i', kLong, kIdTextBytes));
  EXPECT_EQ(position->positionKey->positionCode, cut('p', kLong, kIdTextBytes));

  auto instrument = parse_instrument(fmt::format(
      R"({{"symbol":{},"description":{},"tradingHours":{},"additionalFields":{{{}:{}}}}})",
      quoted(long_text('s', kLong)), quoted(long_text('d', kLong)), quoted(long_text('h', kLong)),
      quoted(long_text('k', kLong)), quoted(long_text('v', kLong))));
  ASSERT_TRUE(instrument) << instrument.error().display();
  EXPECT_EQ(instrument->symbol, cut('s', kLong, kIdTextBytes));
  EXPECT_EQ(instrument->description, cut('d', kLong, kProseTextBytes));
  EXPECT_EQ(instrument->tradingHours, cut('h', kLong, kProseTextBytes));
  EXPECT_EQ(instrument->additionalFields,
            (std::map<std::string, std::string>{
                {cut('k', kLong, kIdTextBytes), cut('v', kLong, kProseTextBytes)}}));

  auto suggestion = parse_symbol_suggest(fmt::format(R"({{"name":{},"description":{}}})",
                                                     quoted(long_text('n', kLong)),
                                                     quoted(long_text('d', kLong))));
  ASSERT_TRUE(suggestion) << suggestion.error().display();
  EXPECT_EQ(suggestion->name, cut('n', kLong, kIdTextBytes));
  EXPECT_EQ(suggestion->description, cut('d', kLong, kProseTextBytes));
}

// A text within its bound is kept whole, to the last byte.
TEST(RecordTextBounds, TextsWithinTheBoundAreKept) {
  const std::string id(kIdTextBytes, 'i');
  const std::string status(kProseTextBytes, 'w');
  auto order = parse_order(fmt::format(R"({{"orderId":{},"instrument":{},"status":{}}})",
                                       quoted(id), quoted(id), quoted(status)));
  ASSERT_TRUE(order) << order.error().display();
  EXPECT_EQ(order->orderId, id);
  EXPECT_EQ(order->instrument, id);
  EXPECT_EQ(order->status, status);
}

}  // namespace
}  // namespace quilldesk

// Long server texts on the DXtrade stream: cut where the message is read, on
// the order-by-order road and the whole-body road alike.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text_format.hpp"
#include "wire_test_support.hpp"

namespace quilldesk::dxtrade {
namespace {

// Texts far beyond the limits are sent through the decoder and must come out shortened to the
// length and form that cut builds. Its result is exactly max_bytes long with the mark counted in,
// so max_bytes must be at least the mark's size or the unsigned subtraction wraps. Ids and symbols
// are held to kIdTextBytes, statuses and reasons to kProseTextBytes.
std::string cut(char c, std::size_t max_bytes) {
  return std::string(max_bytes - kCutMark.size(), c) + std::string(kCutMark);
}

// The sizes that kept a core busy while the order was listed.
constexpr std::size_t kHugeSymbol = 7u << 20;
// 15 times 1,048,576, or 15,728,640 bytes; also used for the long reject reason below.
constexpr std::size_t kHugeStatus = 15u << 20;

TEST(StreamTextBounds, HugeSymbolAndStatusOfAnOrderAreCut) {
  // Doubled braces are fmt's escape for single ones. The second order has no instrument, so its
  // symbol must come from the key of its block.
  const std::string text =
      fmt::format(R"({{"type":"ORDERS","accountId":"{}","body":[{{"orderId":1,"instrument":"{}",)"
                  R"("status":"{}"}},{{"orderId":2,"instruments":{{"{}":{{}}}}}}]}})",
                  std::string(100'000, 'a'), std::string(kHugeSymbol, 's'),
                  std::string(kHugeStatus, 'w'), std::string(100'000, 'k'));
  auto streamed = decode_ws_message(text);
  ASSERT_TRUE(streamed) << streamed.error().display();
  const auto* orders = std::get_if<message::Orders>(&*streamed);
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->account_id, cut('a', kIdTextBytes));
  ASSERT_EQ(orders->orders.size(), 2u);
  EXPECT_EQ(orders->orders[0].instrument, cut('s', kIdTextBytes));
  EXPECT_EQ(orders->orders[0].status, cut('w', kProseTextBytes));
  // The order names no account, so it takes the envelope's, already shortened.
  EXPECT_EQ(orders->orders[0].account, cut('a', kIdTextBytes));
  // The symbol taken from the instrument block's key is an id like any other.
  EXPECT_EQ(orders->orders[1].instrument, cut('k', kIdTextBytes));

  // The text is parsed afresh, so this road cannot profit from cuts made by the first.
  auto envelope = parse_ws_envelope(text);
  ASSERT_TRUE(envelope);
  EXPECT_EQ(*streamed, std::move(*envelope).into_message()) << "the whole-body road cuts the same";
}

TEST(StreamTextBounds, QuotesRejectionsAndAccountSwitches) {
  const std::string long_symbol(kHugeSymbol, 's');
  struct Case {
    const char* name;
    std::string text;
    DxTradeMessage expected;
  };
  // The rejection has no orderKey, so its id comes from orderCode. Its three texts check both
  // limits within one message.
  const std::vector<Case> cases = {
      {"quote",
       fmt::format(R"({{"type":"QUOTE","body":[{{"symbol":"{}","bid":1}}]}})", long_symbol),
       message::Quotes{{PriceQuote{.symbol = cut('s', kIdTextBytes), .bid = 1.0}}}},
      {"rejection",
       fmt::format(R"({{"type":"MESSAGE","body":[{{"messageCategory":"TRADE_LOG",)"
                   R"("parametersTO":{{"orderStatus":"REJECTED","rejectReason":"{}",)"
                   R"("symbol":"{}","orderCode":"{}"}}}}]}})",
                   std::string(kHugeStatus, 'r'), long_symbol, std::string(1000, 'c')),
       message::OrderRejected{cut('c', kIdTextBytes), cut('s', kIdTextBytes),
                              cut('r', kProseTextBytes)}},
      {"account switch",
       fmt::format(R"({{"type":"ACCOUNT_SWITCHED","body":{{"accountId":"{}"}}}})",
                   std::string(1000, 'a')),
       message::AccountSwitched{cut('a', kIdTextBytes)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_ws_message(c.text);
    // Fatal, since the next line dereferences the result.
    ASSERT_TRUE(decoded) << decoded.error().display();
    EXPECT_EQ(*decoded, c.expected);
  }
}

}  // namespace
}  // namespace quilldesk::dxtrade

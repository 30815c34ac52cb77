// The exact payloads of our requests, checked against the field lists TWS
// reads (written with '|' for NUL).
#include "tws/request_encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "tws/frame_cutter.hpp"
#include "wire_test_support.hpp"

namespace quilldesk::tws {
namespace {

using testing::bars_of;

// The valid order the tests start from. They copy it and change single fields, so a difference in
// the payload or a refusal can be traced to that change.
OrderRequest limit_buy() {
  return {.action = "BUY",
          .total_quantity = 10,
          .order_type = "LMT",
          .lmt_price = 195.5,
          .tif = "DAY",
          .account = "DU111"};
}

// The LMT BUY 10 AAPL at 195.5 example for server version 178: 114 fields
// joined with '|' (the payload ends each of them with NUL).
constexpr const char* kLimitBuy178 =
    // clang-format off
    "3|5|0|AAPL|STK||0|||SMART||USD|||||BUY|10|LMT|195.5||DAY||DU111||0||1|0|0|0|0|0|0|0||0|||||||0||-1|0|"
    "||0|||0|0||0||||||0|||||0|||||||||||0|||0|0|||0||0|0|0|0|||||||0|||||||||0|0|0||||0||";
// clang-format on

std::size_t field_count(const std::string& payload) {
  // Each field ends with a NUL, so counting NULs counts the fields, empty ones included.
  return static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '\0'));
}

TEST(RequestEncoderTest, PlaceOrderFieldForField) {
  const std::string at178 = encode_place_order(178, 5, stock_contract("AAPL"), limit_buy()).value();
  // The constant has bars only between its fields, while the payload also ends the last one, hence
  // the added bar.
  EXPECT_EQ(bars_of(at178), std::string(kLimitBuy178) + "|");
  EXPECT_EQ(field_count(at178), 114u);
  // Versions 177 and 178 must give the same bytes.
  EXPECT_EQ(encode_place_order(177, 5, stock_contract("AAPL"), limit_buy()).value(), at178);

  // 176 still reads the FA profile after faPercentage (field 42).
  const std::string at176 = encode_place_order(176, 5, stock_contract("AAPL"), limit_buy()).value();
  EXPECT_EQ(field_count(at176), 115u);
  std::string expected176 = kLimitBuy178;
  std::size_t pos = 0;
  // Each turn moves pos just past the next bar, so after 42 turns it stands at the start of the
  // field with index 42, counting from 0. A bar inserted there adds one empty field and shifts the
  // later ones by one, which gives the 115 counted above.
  for (int field = 0; field < 42; ++field) pos = expected176.find('|', pos) + 1;
  expected176.insert(pos, "|");
  EXPECT_EQ(bars_of(at176), expected176 + "|");
}

TEST(RequestEncoderTest, MarketOrderSendsNoLimitPrice) {
  // The copy still carries lmt_price 195.5, which is the stray price this test needs.
  OrderRequest order = limit_buy();
  order.order_type = "MKT";
  order.action = "SELL";
  order.tif = "GTC";
  order.total_quantity = 0.5;
  // A stray limit price on a market order must not reach TWS.
  const std::string bars =
      bars_of(encode_place_order(178, 7, stock_contract("MSFT"), order).value());
  // Where the limit order has "LMT|195.5||DAY", this one must have "MKT|||GTC": the price field
  // stays in place but empty, so the fields after it don't shift. Only the start of the payload is
  // compared.
  EXPECT_TRUE(
      bars.starts_with("3|7|0|MSFT|STK||0|||SMART||USD|||||SELL|0.5|MKT|||GTC||DU111||0||1|"))
      << bars;
}

TEST(RequestEncoderTest, OtherRequests) {
  // In the expected texts a doubled bar is an empty field that still has to be sent: "71|2|2001||"
  // is four fields, the last one empty.
  const struct {
    const char* name;
    std::string payload;
    const char* bars;
  } cases[] = {
      {"startApi", encode_start_api(2001), "71|2|2001||"},
      {"reqMktData", encode_req_mkt_data(5, stock_contract("AAPL")).value(),
       "1|11|5|0|AAPL|STK||0|||SMART||USD|||0||0|0||"},
      {"cancelMktData", encode_cancel_mkt_data(5), "2|2|5|"},
      {"reqMarketDataType", encode_req_market_data_type(MarketDataType::Delayed), "59|1|3|"},
      {"reqContractDetails", encode_req_contract_details(9, stock_contract("AAPL")).value(),
       "9|8|9|0|AAPL|STK||0|||SMART||USD|||0||||"},
      {"cancelOrder", encode_cancel_order(42, ""), "4|1|42||"},
      {"reqManagedAccts", encode_req_managed_accounts(), "17|1|"},
      {"reqIds", encode_req_ids(), "8|1|1|"},
      {"reqPositions", encode_req_positions(), "61|1|"},
      {"cancelPositions", encode_cancel_positions(), "64|1|"},
      {"reqAllOpenOrders", encode_req_all_open_orders(), "16|1|"},
      {"reqExecutions with an empty filter", encode_req_executions(9), "7|3|9|0|||||||"},
      {"reqCompletedOrders with TWS-entered orders", encode_req_completed_orders(false), "99|0|"},
      {"reqAccountSummary", encode_req_account_summary(3, "All", "NetLiquidation,$LEDGER:ALL"),
       "62|1|3|All|NetLiquidation,$LEDGER:ALL|"},
      {"cancelAccountSummary", encode_cancel_account_summary(3), "63|1|3|"},
      {"reqPnL", encode_req_pnl(4, "DU111", "").value(), "92|4|DU111||"},
      {"cancelPnL", encode_cancel_pnl(4), "93|4|"},
      {"reqMatchingSymbols", encode_req_matching_symbols(6, "AAP").value(), "81|6|AAP|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bars_of(c.payload), c.bars);
  }
}

// A NUL inside a text would split it into two fields and shift every later
// field; a NaN or infinite price has no spelling TWS reads as meant (it used
// to go out as "0", a limit that fills at any price). Each refuses the
// request.
TEST(RequestEncoderTest, RefusesTextsWithNulAndNumbersThatAreNotFinite) {
  // The length has to be given, because a string built from the bare literal would stop at the NUL
  // and hold just "AB". The 7 is two letters, the NUL and four letters.
  const std::string symbol_with_nul("AB\0SELL", 7);
  OrderRequest nan_limit = limit_buy();
  nan_limit.lmt_price = std::numeric_limits<double>::quiet_NaN();
  OrderRequest infinite_quantity = limit_buy();
  infinite_quantity.total_quantity = std::numeric_limits<double>::infinity();
  OrderRequest account_with_nul = limit_buy();
  // Here the NUL is the last character of the text. Length 4 keeps it; without the length the
  // account would be a plain "DU1" and nothing would be refused.
  account_with_nul.account = std::string("DU1\0", 4);
  // The results are stored without being unwrapped, so that a refusal is the value under test.
  const struct {
    const char* name;
    Result<std::string> payload;
    const char* fault;
  } cases[] = {
      {"placeOrder symbol",
       encode_place_order(178, 5, stock_contract(symbol_with_nul), limit_buy()),
       "text field \"AB\\0SELL\" holds a NUL"},
      {"placeOrder account", encode_place_order(178, 5, stock_contract("AAPL"), account_with_nul),
       "text field \"DU1\\0\" holds a NUL"},
      {"placeOrder NaN limit", encode_place_order(178, 5, stock_contract("AAPL"), nan_limit),
       "number field nan is not finite"},
      {"placeOrder infinite quantity",
       encode_place_order(178, 5, stock_contract("AAPL"), infinite_quantity),
       "number field inf is not finite"},
      {"reqMktData", encode_req_mkt_data(5, stock_contract(symbol_with_nul)),
       "text field \"AB\\0SELL\" holds a NUL"},
      {"reqContractDetails", encode_req_contract_details(9, stock_contract(symbol_with_nul)),
       "text field \"AB\\0SELL\" holds a NUL"},
      {"reqMatchingSymbols", encode_req_matching_symbols(6, symbol_with_nul),
       "text field \"AB\\0SELL\" holds a NUL"},
      {"reqPnL", encode_req_pnl(4, std::string("DU\0", 3), ""), "text field \"DU\\0\" holds a NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must stop here if the request was encoded after all, since error() may be read only on a
    // failed result.
    ASSERT_FALSE(c.payload.has_value());
    // Compares the kind of error as well as its text. The text shows the NUL as a backslash and a
    // 0, so the message itself holds no NUL.
    EXPECT_EQ(c.payload.error(), Error::config(c.fault));
  }
}

TEST(RequestEncoderTest, StartApiFrameBytes) {
  // Four length bytes, high byte first, then 11 bytes of payload: 3 for "71", 2 for "2", 5 for
  // "2001" and 1 for the empty last field, each with its NUL. The pieces are separate literals
  // because an escape would otherwise run on into the digits after it, as \x0b would into 71. The
  // 15 leaves out the terminator the compiler adds.
  const std::string expected(
      "\x00\x00\x00\x0b"
      "71\0"
      "2\0"
      "2001\0\0",
      15);
  EXPECT_EQ(encode_frame(encode_start_api(2001)), expected);
}

}  // namespace
}  // namespace quilldesk::tws

// The exact payloads of our requests, checked against the field lists TWS
// reads (written with '|' for NUL).
#include "tws/request_encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tws/frame_cutter.hpp"
#include "wire_test_support.hpp"

namespace quilldesk::tws {
namespace {

using testing::bars_of;

// These values are the ones spelled out in kLimitBuy178, so a change to one needs the same change
// in the other.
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
  // NUL ends each field rather than separating two, so empty fields at the end are counted as
  // well.
  return static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '\0'));
}

TEST(RequestEncoderTest, PlaceOrderFieldForField) {
  const std::string at178 = encode_place_order(178, 5, stock_contract("AAPL"), limit_buy());
  // kLimitBuy178 stops short of the last terminator, which is why one more bar is added.
  EXPECT_EQ(bars_of(at178), std::string(kLimitBuy178) + "|");
  EXPECT_EQ(field_count(at178), 114u);
  EXPECT_EQ(encode_place_order(177, 5, stock_contract("AAPL"), limit_buy()), at178);

  // 176 still reads the FA profile after faPercentage (field 42).
  const std::string at176 = encode_place_order(176, 5, stock_contract("AAPL"), limit_buy());
  EXPECT_EQ(field_count(at176), 115u);
  std::string expected176 = kLimitBuy178;
  std::size_t pos = 0;
  // Each pass moves pos just past the next bar. After 42 passes it stands at the start of the 43rd
  // field, and a single bar inserted there adds one empty field, which takes the count from 114 to
  // 115.
  for (int field = 0; field < 42; ++field) pos = expected176.find('|', pos) + 1;
  expected176.insert(pos, "|");
  EXPECT_EQ(bars_of(at176), expected176 + "|");
}

TEST(RequestEncoderTest, MarketOrderSendsNoLimitPrice) {
  // limit_buy leaves lmt_price at 195.5 and nothing below clears it, so the encoder has to drop it
  // on the strength of the order type.
  OrderRequest order = limit_buy();
  order.order_type = "MKT";
  order.action = "SELL";
  order.tif = "GTC";
  order.total_quantity = 0.5;
  // A stray limit price on a market order must not reach TWS.
  const std::string bars = bars_of(encode_place_order(178, 7, stock_contract("MSFT"), order));
  // The field after MKT, where the limit order has 195.5, must be present but empty: leaving it
  // out would shift GTC and all that follows.
  EXPECT_TRUE(
      bars.starts_with("3|7|0|MSFT|STK||0|||SMART||USD|||||SELL|0.5|MKT|||GTC||DU111||0||1|"))
      << bars;
}

TEST(RequestEncoderTest, OtherRequests) {
  const struct {
    const char* name;
    std::string payload;
    const char* bars;
  } cases[] = {
      {"startApi", encode_start_api(2001), "71|2|2001||"},
      {"reqMktData", encode_req_mkt_data(5, stock_contract("AAPL")),
       "1|11|5|0|AAPL|STK||0|||SMART||USD|||0||0|0||"},
      {"cancelMktData", encode_cancel_mkt_data(5), "2|2|5|"},
      {"reqMarketDataType", encode_req_market_data_type(MarketDataType::Delayed), "59|1|3|"},
      {"reqContractDetails", encode_req_contract_details(9, stock_contract("AAPL")),
       "9|8|9|0|AAPL|STK||0|||SMART||USD|||0||||"},
      {"cancelOrder", encode_cancel_order(42, ""), "4|1|42||"},
      {"reqManagedAccts", encode_req_managed_accounts(), "17|1|"},
      {"reqIds", encode_req_ids(), "8|1|1|"},
      {"reqPositions", encode_req_positions(), "61|1|"},
      {"cancelPositions", encode_cancel_positions(), "64|1|"},
      {"reqAllOpenOrders", encode_req_all_open_orders(), "16|1|"},
      {"reqAccountSummary", encode_req_account_summary(3, "All", "NetLiquidation,$LEDGER:ALL"),
       "62|1|3|All|NetLiquidation,$LEDGER:ALL|"},
      {"cancelAccountSummary", encode_cancel_account_summary(3), "63|1|3|"},
      {"reqPnL", encode_req_pnl(4, "DU111", ""), "92|4|DU111||"},
      {"cancelPnL", encode_cancel_pnl(4), "93|4|"},
      {"reqMatchingSymbols", encode_req_matching_symbols(6, "AAP"), "81|6|AAP|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole payload is compared, last terminator included, so a missing or extra empty field
    // at the end fails too.
    EXPECT_EQ(bars_of(c.payload), c.bars);
  }
}

TEST(RequestEncoderTest, StartApiFrameBytes) {
  // The length is passed because the text holds NULs and would otherwise end at the first one. The
  // prefix 0x0b is 11: 3 bytes for 71, 2 for the version and 6 for 2001 with its own NUL and the
  // empty last field. The literals are split so that the digits after an escape are not read as
  // part of it.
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

// Account summary, PnL, matching symbols and contract details.
#include <map>

#include <gtest/gtest.h>

#include "tws_test_client.hpp"

namespace quilldesk::twssim::test {
namespace {

// UnrealizedPnL and RealizedPnL are not named here although the first test requires them;
// $LEDGER:ALL is the entry that brings them in.
const char* const kConnectorTags =
    // clang-format off
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";
// clang-format on

std::vector<Fields> summary(TwsClient& c, int req_id, std::string tags = kConnectorTags) {
  // Collects the rows up to the end message (64) or an error (4). An error is appended as the last
  // row, so a refused request shows up as a single row starting with "4"; the end message is left
  // out. After a timeout the rows received so far are returned. The subscription stays open,
  // because nothing here cancels it.
  c.send({"62", "1", std::to_string(req_id), "All", std::move(tags)});
  std::vector<Fields> rows;
  auto end = c.wait_for([&](const Fields& f) { return f[0] == "64" || f[0] == "4"; }, 3s, &rows);
  if (end && (*end)[0] == "4") rows.push_back(*end);
  return rows;
}

TEST(TwssimAccountSummary, EveryAccountGetsTheConnectorTagsThenTheEnd) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  // Clears what is left over from opening the session; an error-type notice among it would
  // otherwise end the wait in summary() too early.
  s->client->drain(100ms);
  const auto rows = summary(*s->client, 70);
  // Account, then tag, then value. A tag that comes more than once for an account, as ledger tags
  // do for several currencies, keeps only its last value.
  std::map<std::string, std::map<std::string, std::string>> by_account;
  for (auto& r : rows) {
    ASSERT_EQ(r[0], "63");
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[2], "70");
    by_account[r[3]][r[4]] = r[5];
  }
  ASSERT_EQ(by_account.size(), 2u);
  for (auto& [account, tags] : by_account) {
    SCOPED_TRACE(account);
    for (const char* tag :
         {"NetLiquidation", "BuyingPower", "AvailableFunds", "EquityWithLoanValue",
          // clang-format off
                            "InitMarginReq", "MaintMarginReq", "TotalCashValue", "UnrealizedPnL", "RealizedPnL"}) {
      // clang-format on
      ASSERT_TRUE(tags.contains(tag)) << tag;
      EXPECT_NO_THROW(std::stod(tags[tag])) << tag;
    }
    EXPECT_EQ(tags["AccountType"], "INDIVIDUAL");
  }
  auto& paper = by_account["DU1234567"];
  EXPECT_EQ(paper["RealizedPnL"], "125.50");
  EXPECT_EQ(paper["TotalCashValue"], "80000.00");
  // Margin figures differ, so a client that mixes them up is caught.
  EXPECT_NE(paper["InitMarginReq"], paper["MaintMarginReq"]);
  EXPECT_EQ(by_account["U7654321"]["NetLiquidation"], "25000.00");
}

TEST(TwssimAccountSummary, AThirdOpenSummaryIsRefusedUntilOneIsCancelled) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->drain(100ms);
  // The last row being a 63 shows that the request was served and not refused. Requests 1 and 2
  // both stay open afterwards, which is what makes the third one too many.
  EXPECT_EQ(summary(*s->client, 1, "NetLiquidation").back()[0], "63");
  EXPECT_EQ(summary(*s->client, 2, "NetLiquidation").back()[0], "63");
  const auto refused = summary(*s->client, 3, "NetLiquidation");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0][2], "3");
  EXPECT_EQ(refused[0][3], "322");
  // From the client, 63 cancels a summary; from the server the same number is a summary row.
  // Cancelling request 1 frees the place that request 4 then takes.
  s->client->send({"63", "1", "1"});
  EXPECT_EQ(summary(*s->client, 4, "NetLiquidation").size(), 2u);  // one row per account
}

TEST(TwssimPnL, FirstValuesAtOnceThenEveryIntervalUntilCancelled) {
  RunningSim sim(quiet_options());  // interval 50 ms
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->send({"92", "80", "DU1234567", ""});
  auto first = s->client->wait_for_id(94);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 5u);
  EXPECT_EQ((*first)[1], "80");
  // The same figure that the account summary spells "125.50" for this account.
  EXPECT_DOUBLE_EQ(double_at(*first, 4), 125.5);  // realised today
  const auto start = std::chrono::steady_clock::now();
  int more = 0;
  // 400 ms holds about eight intervals of 50 ms, yet only two updates are required, so a slow
  // machine does not fail the test.
  while (std::chrono::steady_clock::now() - start < 400ms) {
    if (s->client->wait_for_id(94, 200ms)) ++more;
  }
  EXPECT_GE(more, 2);
  s->client->send({"93", "80"});
  // Throws away updates that were already on their way when the cancel was sent. The 200 ms of
  // silence checked next would have held about four more updates.
  s->client->drain(100ms);
  EXPECT_FALSE(s->client->wait_for_id(94, 200ms));
}

TEST(TwssimPnL, UnknownAccountIsRefused) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->send({"92", "81", "DU000", ""});
  // The 4 is the message type, not a request id. Notices use the same type with id -1 and are
  // skipped until the error for request 81 arrives or a wait times out.
  auto err = s->client->wait_for_id(4, 3s);
  while (err && (*err)[2] == "-1") err = s->client->wait_for_id(4, 3s);
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)[2], "81");
  EXPECT_EQ((*err)[3], "321");
}

// symbolSamples entries: conId, symbol, secType, primaryExchange, currency,
// k, k derivative types, description, issuerId.
std::vector<std::pair<std::string, std::string>> samples(const Fields& f) {
  std::vector<std::pair<std::string, std::string>> out;
  // Skips the message type, the request id and the entry count, which is read from field 2.
  std::size_t at = 3;
  for (long long n = int_at(f, 2); n > 0; --n) {
    const std::string symbol = f.at(at + 1);
    at += 5;
    // Steps over k itself and the k derivative types. For a first entry with k = 2, the symbol is
    // field 4, k is field 8, the description is field 11 and the next entry starts at 13.
    at += 1 + static_cast<std::size_t>(int_at(f, at));
    out.emplace_back(symbol, f.at(at));
    at += 2;
  }
  // Ending exactly on the last field proves that the count and every k agree with what was sent.
  EXPECT_EQ(at, f.size());
  return out;
}

TEST(TwssimMatchingSymbols, MatchesBySymbolPrefixOrDescription) {
  struct Case {
    std::string pattern;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  // "aap" shows that case does not matter, and "nestl" can only match the description, since the
  // symbol is NSRGY. Its expected text holds a literal backslash and "u00c9", not the accented
  // letter. A pattern without a match still gets an answer, with no entries.
  const Case cases[] = {
      {"aap", {{"AAPL", "APPLE INC"}}},
      {"MS", {{"MSFT", "MICROSOFT CORP"}}},
      {"nestl", {{"NSRGY", "NESTL\\u00c9 SA-SPONS ADR"}}},  // escaped as TWS escapes it
      {"QQQQ", {}},
  };
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  int id = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    s->client->send({"81", std::to_string(++id), c.pattern});
    auto f = s->client->wait_for_id(79);
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)[1], std::to_string(id));
    EXPECT_EQ(samples(*f), c.expected);
  }
}

// A stock request in which only the request id, contract id and symbol vary. Contract id "0"
// leaves the choice to the symbol, and an empty symbol leaves it to the id. The tests read the
// request id back from index 2.
Fields contract_request(int req_id, std::string con_id, std::string symbol) {
  return {"9",
          "8",
          std::to_string(req_id),
          std::move(con_id),
          std::move(symbol),
          "STK",
          "",
          "0",
          "",
          "",
          "SMART",
          "",
          "USD",
          "",
          "",
          "0",
          "",
          "",
          ""};
}

TEST(TwssimContractDetails, KnownContractsAnswerDataThenEndUnknownOnly200) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  // The cases below take frames strictly in order with next(), so nothing from opening the session
  // may remain.
  s->client->drain(100ms);
  struct Case {
    std::string name;
    Fields request;
    std::string symbol;  // empty: unknown
  };
  // When both an id and a symbol are given they have to agree: 756733 is SPY, so together with
  // AAPL it counts as unknown.
  const Case cases[] = {
      {"by symbol", contract_request(60, "0", "AAPL"), "AAPL"},
      {"by contract id", contract_request(61, "756733", ""), "SPY"},
      {"unknown symbol", contract_request(62, "0", "ZZZZ"), ""},
      {"contract id of another symbol", contract_request(63, "756733", "AAPL"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->client->send(c.request);
    auto f = s->client->next();
    ASSERT_TRUE(f);
    if (c.symbol.empty()) {
      EXPECT_EQ((*f)[0], "4");
      EXPECT_EQ((*f)[2], c.request[2]);
      EXPECT_EQ((*f)[3], "200");
      EXPECT_TRUE(s->client->drain(100ms).empty());  // no end message
      continue;
    }
    ASSERT_EQ((*f)[0], "10");
    const Fields& d = *f;
    // Field 30 is a count, and each unit of it adds two fields to the 40 fixed ones: 0 gives 40
    // fields, 1 gives 42. A wrong count therefore fails here, before the later indexes are
    // trusted.
    ASSERT_EQ(d.size(), 40u + 2 * static_cast<std::size_t>(int_at(d, 30)));
    EXPECT_EQ(d[1], c.request[2]);
    EXPECT_EQ(d[2], c.symbol);
    EXPECT_EQ(d[3], "STK");
    EXPECT_EQ(d[8], "USD");
    EXPECT_DOUBLE_EQ(double_at(d, 13), 0.01);  // minTick
    EXPECT_EQ(d[14], "");                      // multiplier
    EXPECT_FALSE(d[19].empty());               // longName
    EXPECT_EQ(d[25], "US/Eastern");
    EXPECT_EQ(std::count(d[26].begin(), d[26].end(), ';'), 2);  // three days of trading hours
    EXPECT_EQ(d[29], "");  // evMultiplier: an integer field, empty for a stock
    auto end = s->client->next();
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, (Fields{"52", "1", c.request[2]}));
  }
}

}  // namespace
}  // namespace quilldesk::twssim::test

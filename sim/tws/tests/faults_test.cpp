// Fault switches (from the options and at run time) and the request log.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/scratch_files.hpp"
#include "tws_test_client.hpp"

namespace quilldesk::twssim::test {
namespace {

// Throws on a rule that does not parse, so a typing error in a test's rule cannot pass for a
// server that ignores the fault.
TwsSimOptions with_fault(std::string_view rule_text) {
  TwsSimOptions o = quiet_options();
  auto rule = parse_fault(rule_text);
  if (!rule) throw std::runtime_error(rule.error());
  o.faults.push_back(*rule);
  return o;
}

// The rule reads as kind, error code, request name and count. With a count of 1 the first order is
// refused and the second one is accepted.
TEST(TwssimFaults, ErrorAnswersTheRequestWithTheCodeForCountTimes) {
  RunningSim sim(with_fault("error:201:placeOrder:1"));
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->drain(100ms);
  const int id = s->next_order_id;
  s->client->send(place_order({.order_id = id}, 178));
  auto err = s->client->next();
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)[0], "4");
  EXPECT_EQ((*err)[2], std::to_string(id));
  EXPECT_EQ((*err)[3], "201");
  // Silence after the error shows that the order was not processed as well: no open order or
  // status message follows.
  EXPECT_TRUE(s->client->drain(100ms).empty());
  // Spent: the next order goes through.
  s->client->send(place_order({.order_id = id + 1}, 178));
  auto open = s->client->next();
  ASSERT_TRUE(open);
  EXPECT_EQ((*open)[0], "5");
}

TEST(TwssimFaults, ErrorOnStartApiRefusesTheSession) {
  RunningSim sim(with_fault("error:502:startApi"));
  auto client = TwsClient::connect(sim.port);
  ASSERT_TRUE(client);
  client->send_handshake("v176..178");
  // The handshake is still answered, since the fault names startApi only; the session fails one
  // step later.
  ASSERT_TRUE(client->next());
  client->send({"71", "2", "9", ""});
  std::vector<Fields> got;
  EXPECT_TRUE(client->closed(3s, &got));
  // Exactly one frame before the close: the error, without any of the messages that would start a
  // session.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][3], "502");
}

TEST(TwssimFaults, DropAfterClosesTheConnectionInsteadOfAnswering) {
  struct Case {
    std::string spec;
    int requests_before_drop;  // reqPositions answered before the drop
  };
  // The count names the request that triggers the drop: with 3, two requests are answered and the
  // third closes the connection. A request can be given by name or by its message number, and
  // without a count the first one triggers.
  const Case cases[] = {{"drop-after:reqPositions", 0}, {"drop-after:61:3", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    RunningSim sim(with_fault(c.spec));
    auto s = open_session(sim.port, 1);
    ASSERT_TRUE(s);
    for (int i = 0; i < c.requests_before_drop; ++i) {
      s->client->send({"61", "1"});
      ASSERT_TRUE(s->client->wait_for_id(62));
      // Cancels the positions subscription so that the next round starts afresh.
      s->client->send({"64", "1"});
    }
    s->client->send({"61", "1"});
    std::vector<Fields> got;
    EXPECT_TRUE(s->client->closed(3s, &got));
    // The session was not drained, so other frames may have arrived before the close. Only a
    // position row, which has the number 61 just like the request, would mean that the last
    // request was answered.
    for (auto& f : got) EXPECT_NE(f[0], "61");
    // It fires once: a new session is served.
    auto again = open_session(sim.port, 1);
    ASSERT_TRUE(again);
    again->client->send({"61", "1"});
    EXPECT_TRUE(again->client->wait_for_id(62));
  }
}

// A connect that sends its handshake and is closed without a word.
void expect_turned_away(const RunningSim& sim) {
  // The TCP connect itself succeeds even when the simulator turns the client away. The refusal
  // shows as a close without a single frame, not even the handshake answer.
  auto client = TwsClient::connect(sim.port);
  ASSERT_TRUE(client);
  client->send_handshake("v176..178");
  std::vector<Fields> got;
  EXPECT_TRUE(client->closed(3s, &got));
  EXPECT_TRUE(got.empty());
}

TEST(TwssimFaults, DropAfterHandshakeLooksLikeARefusedConnection) {
  RunningSim sim(with_fault("drop-after:handshake"));
  expect_turned_away(sim);
}

TEST(TwssimFaults, RefuseTurnsAwayTheNextConnectsThenServesAgain) {
  RunningSim sim(with_fault("refuse:2"));
  // Each attempt uses up one of the two refusals, so the order matters: the served connect has to
  // be the third.
  for (int refused = 0; refused < 2; ++refused) {
    SCOPED_TRACE(refused);
    expect_turned_away(sim);
  }
  EXPECT_TRUE(open_session(sim.port, 1)) << "the third connect is served";
}

TEST(TwssimFaults, DelayHoldsTheAnswersOfTheNamedRequestOnly) {
  RunningSim sim(with_fault("delay:500:reqPositions"));
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->drain(100ms);
  auto t0 = std::chrono::steady_clock::now();
  // A request the rule does not name serves as the control: its answer must come within 400 ms,
  // clearly below the 500 ms delay.
  s->client->send({"17", "1"});
  ASSERT_TRUE(s->client->wait_for_id(15));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 400ms);
  // The clock restarts right before the delayed request, so time spent on the first one cannot
  // help to reach the 500 ms.
  t0 = std::chrono::steady_clock::now();
  s->client->send({"61", "1"});
  ASSERT_TRUE(s->client->wait_for_id(62));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 500ms);
}

TEST(TwssimFaults, PaceSpreadsTheAnswerFramesOfTheNamedRequest) {
  RunningSim sim(with_fault("pace:100:reqPositions"));
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->drain(100ms);
  const auto t0 = std::chrono::steady_clock::now();
  s->client->send({"61", "1"});
  // Three positions of the first paper account, then the end: four frames
  // 100 ms apart.
  auto first = s->client->wait_for_id(61);
  ASSERT_TRUE(first);
  // Even the first frame waits for its 100 ms. That is why four frames take at least 400 ms and
  // not 300.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
  ASSERT_TRUE(s->client->wait_for_id(62));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
}

TEST(TwssimFaults, SilentHoldsEveryFrameWithTheSocketOpenUntilCleared) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->drain(100ms);
  ASSERT_TRUE(sim.server->control("fault silent"));
  s->client->send({"17", "1"});
  std::vector<Fields> before;
  // closed() returns false when the time runs out with the socket still open, and hands over any
  // frames received meanwhile, of which there must be none.
  EXPECT_FALSE(s->client->closed(500ms, &before));
  EXPECT_TRUE(before.empty());
  ASSERT_TRUE(sim.server->control("clear-faults"));
  // The request is not sent again: the answer held back during the silence is delivered once the
  // fault is cleared.
  EXPECT_TRUE(s->client->wait_for_id(15));
}

TEST(TwssimFaults, LieLengthClaimsTheLargestPayloadAndSendsOnlyTheFrame) {
  RunningSim sim(with_fault("lie-length:reqManagedAccts"));
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->drain(100ms);
  s->client->send({"17", "1"});
  // Read as raw bytes, because a frame reader would wait for the 16 MB that the length announces.
  // Taking everything off the socket also puts the stream back at a frame boundary for the normal
  // exchange at the end.
  const std::string bytes = s->client->drain_bytes(300ms);
  ASSERT_GE(bytes.size(), 4u);
  // 0x00FFFFFF is 16777215, the same as kMaxPayload. The explicit size 4 is needed because the
  // text starts with a NUL, where a plain literal would end.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\xFF\xFF\xFF", 4));
  // The managedAccounts frame itself follows: far fewer bytes than claimed.
  EXPECT_EQ(bytes.substr(4, 3), std::string("15\0", 3));
  EXPECT_LT(bytes.size(), 100u);
  // Fired once: the next answer is framed truly.
  s->client->send({"17", "1"});
  EXPECT_TRUE(s->client->wait_for_id(15));
}

TEST(TwssimControl, DropClosesTheChosenConnectionsNow) {
  RunningSim sim(quiet_options());
  auto a = open_session(sim.port, 1);
  auto b = open_session(sim.port, 2);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(sim.server->control("drop 2"));
  // control() returns after the loop has carried out the command, so the close is already under
  // way. Connection a then has to answer a request, which shows that the drop went by client id.
  EXPECT_TRUE(b->client->closed());
  a->client->send({"17", "1"});
  EXPECT_TRUE(a->client->wait_for_id(15));
  ASSERT_TRUE(sim.server->control("drop"));
  EXPECT_TRUE(a->client->closed());
}

TEST(TwssimControl, FaultsCanBeAddedAndClearedAtRunTime) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->drain(100ms);
  // Because control() waits for the loop, the request sent next is sure to meet the new rule; the
  // same holds for clear-faults and the second request.
  ASSERT_TRUE(sim.server->control("fault error:1100:reqManagedAccts"));
  s->client->send({"17", "1"});
  auto err = s->client->next();
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)[3], "1100");
  ASSERT_TRUE(sim.server->control("clear-faults"));
  s->client->send({"17", "1"});
  auto accounts = s->client->next();
  ASSERT_TRUE(accounts);
  EXPECT_EQ((*accounts)[0], "15");
}

TEST(TwssimControl, NoticesRejectionsAndWithdrawnQuotesOnDemand) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->drain(100ms);

  ASSERT_TRUE(sim.server->control("notice 1100"));
  auto lost = s->client->next();
  ASSERT_TRUE(lost);
  EXPECT_EQ(*lost, (Fields{"4", "2", "-1", "1100",
                           "Connectivity between IB and Trader Workstation has been lost.", ""}));

  // A resting order, then TWS turns it down: 201 with its id, then Inactive.
  const int id = s->next_order_id;
  // A buy limit of 1.00 lies far below the market, so the order rests and is still open when it is
  // rejected.
  s->client->send(place_order({.order_id = id, .type = "LMT", .limit = "1.00"}, 178));
  // Waiting for the order's status first takes its opening messages off the stream, so that next()
  // returns the rejection.
  ASSERT_TRUE(s->client->wait_for([&](const Fields& f) { return f[0] == "3"; }));
  ASSERT_TRUE(sim.server->control("reject " + std::to_string(id) + " No trading permissions"));
  auto rejected = s->client->next();
  ASSERT_TRUE(rejected);
  EXPECT_EQ(*rejected, (Fields{"4", "2", std::to_string(id), "201",
                               "Order rejected - reason:No trading permissions", ""}));
  auto inactive = s->client->next();
  ASSERT_TRUE(inactive);
  EXPECT_EQ((*inactive)[0], "3");
  EXPECT_EQ((*inactive)[2], "Inactive");

  s->client->send(req_mkt_data(7, "AAPL"));
  // Reads past the opening ticks up to type 9. The withdrawal is then expected as the very next
  // frame, so the opening ticks have to end there.
  ASSERT_TRUE(s->client->wait_for([](const Fields& f) { return f[0] == "1" && f[3] == "9"; }));
  ASSERT_TRUE(sim.server->control("withdraw AAPL bid"));
  auto withdrawn = s->client->next();
  ASSERT_TRUE(withdrawn);
  // The bid (tick type 1) of request 7 goes to price -1.0 with size 0, which is how TWS reports
  // that there is no quote.
  EXPECT_EQ(*withdrawn, (Fields{"1", "6", "7", "1", "-1.0", "0", "0"}));
  // The next step gives the bid back.
  ASSERT_TRUE(sim.server->control("step"));
  EXPECT_TRUE(s->client->wait_for([](const Fields& f) { return f[0] == "1" && f[3] == "1"; }));
}

TEST(TwssimControl, MalformedCommandsAreRefused) {
  RunningSim sim(quiet_options());
  // Covers values beyond the limits as well as wrong words: 99999999999 does not fit a 32-bit
  // client id, and 0 and 100001 lie just outside the step range of 1 to 100000.
  for (std::string_view line :
       {"dropp", "drop x", "drop 99999999999", "step -", "step 0", "step 100001", "fault nonsense",
        "clear-faults now", "", "reject", "reject x", "notice", "notice x", "withdraw AAPL",
        "withdraw AAPL middle"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(sim.server->control(line));
  }
}

TEST(TwssimControl, EachRefusalSaysWhatIsWrongWithTheLine) {
  RunningSim sim(quiet_options());
  // Blanks around the line are removed before it is quoted in a refusal. Commands with arguments
  // quote the whole argument text, as in 'x why', while clear-faults with extra text is reported
  // as an unknown command.
  const struct {
    std::string_view line;
    std::string_view refusal;
  } cases[] = {
      {"dropp", "unknown control command 'dropp'"},
      {"  step-faults  ", "unknown control command 'step-faults'"},
      {"clear-faults now", "unknown control command 'clear-faults now'"},
      {"drop x", "drop: 'x' is not a client id"},
      {"step 0", "step: '0' is not a count in 1..100000"},
      {"reject x why", "reject: 'x why' does not start with an order id"},
      {"notice", "notice: '' is not a code"},
      {"withdraw AAPL middle", "withdraw: 'AAPL middle' is not SYMBOL bid|ask"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto refused = sim.server->control(c.line);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.refusal);
  }
  EXPECT_TRUE(sim.server->control(" clear-faults "));
}

TEST(TwssimRequestLog, OneLinePerMessageWithItsFieldsAndArrivalTime) {
  const quilldesk::test_support::TempDir dir("twssim-log");
  const auto path = dir / "requests.jsonl";
  {
    // The simulator lives only in this inner block, so the server has stopped before the log is
    // read below. The temporary directory is declared outside and outlives both.
    TwsSimOptions o = quiet_options();
    o.request_log = path.string();
    RunningSim sim(o);
    auto s = open_session(sim.port, 2001);
    ASSERT_TRUE(s);
    s->client->send(place_order({.order_id = s->next_order_id}, 178));
    // Waits for a message that follows from the order, so that the server has handled placeOrder
    // before it is shut down.
    ASSERT_TRUE(s->client->wait_for_id(59));
  }
  std::ifstream in(path);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["name"], "handshake");
  EXPECT_EQ(lines[0]["fields"], nlohmann::json::array({"v176..178"}));
  // The client id arrives with startApi, so it is not yet known when the handshake is logged.
  EXPECT_TRUE(lines[0]["clientId"].is_null());
  EXPECT_EQ(lines[1]["name"], "startApi");
  EXPECT_EQ(lines[2]["name"], "placeOrder");
  EXPECT_EQ(lines[2]["msgId"], 3);
  EXPECT_EQ(lines[2]["clientId"], 2001);
  EXPECT_EQ(lines[2]["fields"].size(), 114u);
  EXPECT_EQ(lines[2]["fields"][3], "AAPL");
  // The sequence starts at 1 and includes the handshake, which makes the order number 3.
  EXPECT_EQ(lines[2]["seq"], 3);
  // Equal times are allowed, since two messages may arrive within the same microsecond.
  EXPECT_LE(lines[1]["timeUs"].get<std::int64_t>(), lines[2]["timeUs"].get<std::int64_t>());
  // Tells microseconds since the Unix epoch from a wrong unit: the present time in milliseconds is
  // about a thousand times smaller and would fail.
  EXPECT_GT(lines[2]["timeUs"].get<std::int64_t>(), 1'600'000'000'000'000);
}

}  // namespace
}  // namespace quilldesk::twssim::test

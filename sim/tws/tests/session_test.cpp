// Connecting: the handshake at each server version, refused version ranges,
// the session start, duplicate client ids and the pacing limit.
#include <thread>

#include <gtest/gtest.h>

#include "tws_test_client.hpp"

namespace quilldesk::twssim::test {
namespace {

// The server has one configured version and answers with it if the client's range includes it. It
// does not pick the highest version offered, as 176 against "v176..178" shows.
TEST(TwssimHandshake, AnswersTheConfiguredVersionWhenTheOfferedRangeHoldsIt) {
  struct Case {
    int server_version;
    std::string range;
  };
  // The table also covers a single version without a range, a configured version at the upper end
  // of the range, and extra text after the range.
  const Case cases[] = {
      {176, "v176..178"}, {177, "v176..178"}, {178, "v176..178"},
      {178, "v178"},      {176, "v100..176"}, {177, "v157..178 +PACEAPI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.server_version << " " << c.range);
    TwsSimOptions o = quiet_options();
    o.server_version = c.server_version;
    RunningSim sim(o);
    auto client = TwsClient::connect(sim.port);
    ASSERT_TRUE(client);
    client->send_handshake(c.range);
    auto reply = client->next();
    ASSERT_TRUE(reply);
    // The reply is indexed below, so its size has to be right first.
    ASSERT_EQ(reply->size(), 2u);
    EXPECT_EQ((*reply)[0], std::to_string(c.server_version));
    EXPECT_FALSE((*reply)[1].empty());  // connection time
  }
}

TEST(TwssimHandshake, ClosesWithoutAReplyWhenNoVersionIsCommonOrTheBytesAreWrong) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  // Builds the opening bytes: "API" with its zero byte, a four-byte length with the highest byte
  // first, then the text. For "v100..177" the length bytes are 0 0 0 9. Only the last byte is
  // filled in, which is enough for these short texts. The explicit 4 keeps the zero byte, which a
  // plain literal would lose.
  auto hs = [](std::string_view text) {
    std::string len{0, 0, 0, static_cast<char>(text.size())};
    return std::string("API\0", 4) + len + std::string(text);
  };
  // The default server version is 178, so "v100..177" stops just short of it and "v179..200"
  // starts just after. The last case has a correct length and version, which leaves the prefix as
  // its one defect.
  const Case cases[] = {
      {"range below", hs("v100..177")},
      {"range above", hs("v179..200")},
      {"single other version", hs("v176")},
      {"not a version", hs("hello")},
      {"reversed range", hs("v178..176")},
      {"wrong prefix", std::string("APX\0\0\0\0\x04v178", 12)},
  };
  // One server takes all the cases, so it must also keep accepting connections after each bad
  // handshake.
  RunningSim sim(quiet_options());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = TwsClient::connect(sim.port);
    ASSERT_TRUE(client);
    client->send_raw(c.bytes);
    std::vector<Fields> before;
    // Collects whatever arrived before the close. It has to be empty, so the refusal comes without
    // an error message.
    EXPECT_TRUE(client->closed(3s, &before));
    EXPECT_TRUE(before.empty());
  }
}

TEST(TwssimHandshake, AcceptsTheHandshakeSplitIntoSingleBytes) {
  RunningSim sim(quiet_options());
  auto client = TwsClient::connect(sim.port);
  ASSERT_TRUE(client);
  // The length byte 9 matches the nine characters of "v176..178". The explicit 8 keeps the zero
  // bytes in the string.
  const std::string bytes = std::string("API\0\0\0\0\x09", 8) + "v176..178";
  // A server that expected the prefix, length or text to arrive in one read would fail here.
  for (char b : bytes) client->send_raw(std::string(1, b));
  auto reply = client->next();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)[0], "178");
}

TEST(TwssimStartApi, SendsAccountsNextIdAndFarmNotices) {
  TwsSimOptions o = quiet_options();
  o.first_order_id = 40;
  RunningSim sim(o);
  auto s = open_session(sim.port, 2001);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->accounts, (std::vector<std::string>{"DU1234567", "U7654321"}));
  EXPECT_EQ(s->next_order_id, 40);
  std::vector<std::string> order;
  for (auto& f : s->intro) {
    // Notices are recorded by their code and other messages by their id, so one list shows the
    // order of both.
    order.push_back(f[0] == "4" ? f[3] : f[0]);
    if (f[0] == "4") {
      // The id -1 marks a notice that belongs to no request.
      EXPECT_EQ(f[2], "-1");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"15", "9", "2104", "2106", "2158"}));
  EXPECT_TRUE(s->client->drain(100ms).empty());
  // Asked again, the same answers.
  s->client->send({"17", "1"});
  auto accounts = s->client->wait_for_id(15);
  ASSERT_TRUE(accounts);
  // The list on the wire ends with a comma, so a client that splits it must ignore the last empty
  // entry.
  EXPECT_EQ((*accounts)[2], "DU1234567,U7654321,");
  s->client->send({"8", "1", "1"});
  auto id = s->client->wait_for_id(9);
  ASSERT_TRUE(id);
  // Still 40: asking for the next id does not use it up.
  EXPECT_EQ((*id)[2], "40");
}

TEST(TwssimStartApi, ConfiguredAccountsAreManaged) {
  TwsSimOptions o = quiet_options();
  o.accounts = {"DU111", "DU222"};
  RunningSim sim(o);
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->accounts, (std::vector<std::string>{"DU111", "DU222"}));
  // The two paper accounts hold different positions.
  s->client->drain(100ms);
  s->client->send({"61", "1"});
  std::vector<std::string> rows;
  while (auto p = s->client->next()) {
    // The end marker 62 stops the loop. A timeout ends it too, and then the comparison below fails
    // on the missing rows.
    if ((*p)[0] == "62") break;
    if ((*p)[0] == "61") rows.push_back((*p)[2] + " " + (*p)[4] + " " + (*p)[14]);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"DU111 AAPL 100", "DU111 TSLA -50", "DU111 MSFT 0",
                                            "DU222 NVDA 30"}));
}

TEST(TwssimStartApi, RequestsBeforeStartApiAreNotAnswered) {
  RunningSim sim(quiet_options());
  auto client = TwsClient::connect(sim.port);
  ASSERT_TRUE(client);
  client->send_handshake("v176..178");
  // Reads the handshake reply first, so that the silence checked below concerns the request alone.
  ASSERT_TRUE(client->next());
  client->send({"61", "1"});
  EXPECT_TRUE(client->drain(200ms).empty());
}

TEST(TwssimClientId, ASecondConnectionWithAnIdInUseGets326AndIsClosed) {
  RunningSim sim(quiet_options());
  auto first = open_session(sim.port, 2001);
  ASSERT_TRUE(first);

  auto second = TwsClient::connect(sim.port);
  ASSERT_TRUE(second);
  second->send_handshake("v176..178");
  ASSERT_TRUE(second->next());
  // startApi is sent by hand here because the test needs the raw answer to a refused id, not an
  // opened session.
  second->send({"71", "2", "2001", ""});
  std::vector<Fields> got;
  EXPECT_TRUE(second->closed(3s, &got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][0], "4");
  EXPECT_EQ(got[0][2], "-1");
  EXPECT_EQ(got[0][3], "326");
  EXPECT_NE(got[0][4].find("client id is already in use"), std::string::npos);

  // Another id at the same time is fine, and the first session still works.
  auto other = open_session(sim.port, 2002);
  EXPECT_TRUE(other);
  first->client->send({"17", "1"});
  EXPECT_TRUE(first->client->wait_for_id(15));

  // Once the first session is gone its id is free again.
  first.reset();
  std::optional<Session> again;
  // The server notices the closed connection in its own time, so the id may stay taken for a
  // moment. Up to 50 tries with 20 ms between them allow at least a second.
  for (int i = 0; i < 50 && !again; ++i) {
    again = open_session(sim.port, 2001);
    if (!again) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(again);
}

// Sends bursts above and below the limit. A limit of 0 turns the check off, so 120 messages in a
// row all get an answer.
TEST(TwssimPacing, MoreThanTheLimitPerSecondEndsTheConnectionWithError100) {
  struct Case {
    int limit;
    int burst;
    bool cut;
  };
  const Case cases[] = {{50, 60, true}, {50, 45, false}, {0, 120, false}, {5, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "limit " << c.limit << " burst " << c.burst);
    TwsSimOptions o = quiet_options();
    o.pacing_limit = c.limit;
    RunningSim sim(o);
    auto s = open_session(sim.port, 7);
    ASSERT_TRUE(s);
    // Removes the next id sent at the start of the session, which would otherwise be counted as an
    // answer below.
    s->client->drain(100ms);
    // Each of these requests is answered by one message 9, so counting those tells how many were
    // handled before the cut.
    for (int i = 0; i < c.burst; ++i) s->client->send({"8", "1", "1"});
    std::vector<Fields> got;
    const bool closed = s->client->closed(1500ms, &got);
    EXPECT_EQ(closed, c.cut);
    int answers = 0;
    bool error100 = false;
    for (auto& f : got) {
      if (f[0] == "9") ++answers;
      if (f[0] == "4" && f[3] == "100") error100 = true;
    }
    EXPECT_EQ(error100, c.cut);
    // startApi counts too when it falls in the same second; the message that
    // crosses the limit gets no answer.
    if (c.cut) {
      // With a limit of 5, five requests are answered if startApi falls outside the counted
      // second, and four if it falls inside.
      EXPECT_GE(answers, c.limit - 1);
      EXPECT_LE(answers, c.limit);
    } else {
      EXPECT_EQ(answers, c.burst);
    }
  }
}

}  // namespace
}  // namespace quilldesk::twssim::test

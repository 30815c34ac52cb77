// Market data: live and delayed streams, snapshots, cancels, the seeded walk.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tws_test_client.hpp"

namespace quilldesk::twssim::test {
namespace {

// Frames about one ticker id: tick messages carry it in field 2,
// tickReqParams in field 1, errMsg in field 2.
std::vector<Fields> frames_for(TwsClient& c, int req_id, std::chrono::milliseconds window) {
  // Draining for the whole window lets a caller treat an empty result as silence about this id.
  // Frames about other ids are read off the connection as well and dropped, so a later call cannot
  // find them.
  const std::string id = std::to_string(req_id);
  std::vector<Fields> out;
  for (auto& f : c.drain(window)) {
    // Field 1 is compared only when the message is 81. In the other messages it is not the ticker
    // id, so a bare comparison there could match by chance.
    const bool params = f[0] == "81" && f[1] == id;
    // The size check comes first because short frames may have no field 2.
    if (params || (f.size() > 2 && f[2] == id)) out.push_back(f);
  }
  return out;
}

// Collects field 3 of the price ticks into a set, so repeats and arrival order do not matter to
// the comparisons. Size ticks and notices are skipped.
std::set<std::string> price_tick_types(const std::vector<Fields>& frames) {
  std::set<std::string> out;
  for (auto& f : frames) {
    if (f[0] == "1") out.insert(f[3]);
  }
  return out;
}

// Follows one subscription through its opening ticks, a market step, the cancel and a second
// cancel. Each stage reads off its own frames before the next one starts.
TEST(TwssimMarketData, LiveRequestStreamsTypeOneTicksUntilCancelled) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->send(req_mkt_data(21, "AAPL"));
  auto first = frames_for(*s->client, 21, 300ms);
  // This has to be an ASSERT because the next lines index the first two frames.
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0], (Fields{"58", "1", "21", "1"}));
  EXPECT_EQ(first[1][0], "81");
  std::map<std::string, double> price;
  for (auto& f : first) {
    ASSERT_NE(f[0], "4") << f[4];  // no notice for live data
    if (f[0] == "1") {
      EXPECT_EQ(f.size(), 7u);
      // A later tick of the same type overwrites the earlier one, so the map ends with the latest
      // value for each type.
      price[f[3]] = double_at(f, 4);
    }
  }
  // Comparing whole sets makes an unexpected tick type fail the test just as a missing one does.
  EXPECT_EQ(price_tick_types(first), (std::set<std::string>{"1", "2", "4", "6", "7", "9"}));
  EXPECT_LT(price["1"], price["2"]);    // bid below ask
  EXPECT_DOUBLE_EQ(price["9"], 190.0);  // previous close

  // A market step streams the changes.
  ASSERT_TRUE(sim.server->control("step 3"));
  auto moved = frames_for(*s->client, 21, 300ms);
  EXPECT_FALSE(moved.empty());
  // The marketDataType and tickReqParams messages belong to the opening of a stream, so a step
  // must bring price and size ticks alone.
  for (auto& f : moved) EXPECT_TRUE(f[0] == "1" || f[0] == "2") << f[0];

  s->client->send({"2", "2", "21"});
  // Throws away ticks already on their way when the cancel was sent. Without this they could be
  // taken for streaming after the cancel.
  s->client->drain(100ms);
  ASSERT_TRUE(sim.server->control("step 3"));
  EXPECT_TRUE(frames_for(*s->client, 21, 300ms).empty());
  // Cancelling it again: nothing open under that id.
  s->client->send({"2", "2", "21"});
  auto err = s->client->wait_for_id(4);
  ASSERT_TRUE(err);
  EXPECT_EQ((*err)[2], "21");
  EXPECT_EQ((*err)[3], "300");
}

// Both cases run on one session in which id 30 is already streaming, and each must be answered
// with an error that carries the ticker id of the refused request.
TEST(TwssimMarketData, RefusedRequests) {
  struct Case {
    std::string name;
    Fields request;
    std::string code;
  };
  const Case cases[] = {
      {"unknown symbol", req_mkt_data(31, "ZZZZ"), "200"},
      {"duplicate ticker id", req_mkt_data(30, "MSFT"), "322"},
  };
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  // Occupies id 30 for the duplicate case. That case asks for another symbol, so it is the id and
  // not the contract that clashes.
  s->client->send(req_mkt_data(30, "AAPL"));
  s->client->drain(200ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s->client->send(c.request);
    auto err = s->client->wait_for_id(4);
    ASSERT_TRUE(err);
    EXPECT_EQ((*err)[2], c.request[2]);
    EXPECT_EQ((*err)[3], c.code);
  }
}

TEST(TwssimMarketData, DelayedOnlyAnswers10167AndDelayedTicksOr354ForLive) {
  struct Case {
    std::string name;
    std::optional<int> requested_type;  // reqMarketDataType sent first
    std::string answer;                 // marketDataType, or the error code
  };
  const Case cases[] = {
      {"delayed requested", 3, "3"},
      {"delayed frozen requested", 4, "4"},
      {"live requested", 1, "354"},
      {"nothing requested", std::nullopt, "354"},
  };
  TwsSimOptions o = quiet_options();
  o.delayed_only = true;
  RunningSim sim(o);
  // Each case connects under a new client id, 51 to 54, so it does not depend on how soon the
  // server lets go of the previous session.
  int client_id = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = open_session(sim.port, ++client_id);
    ASSERT_TRUE(s);
    // With nullopt nothing is sent, which tests the type a session starts with. It must behave
    // like an explicit request for live data.
    if (c.requested_type) s->client->send({"59", "1", std::to_string(*c.requested_type)});
    s->client->send(req_mkt_data(7, "MSFT"));
    auto frames = frames_for(*s->client, 7, 300ms);
    ASSERT_FALSE(frames.empty());
    // The length of the answer picks the branch: "3" and "4" are market data types of one
    // character, while "354" is an error code.
    if (c.answer.size() == 1) {
      EXPECT_EQ(frames[0], (Fields{"58", "1", "7", c.answer}));
      bool notice = false;
      for (auto& f : frames) {
        // Each error frame overwrites the flag, so the last one for this ticker must be the 10167
        // notice.
        if (f[0] == "4") notice = f[3] == "10167";
      }
      EXPECT_TRUE(notice);
      // These are the delayed counterparts of the live types 1, 2, 4, 6, 7 and 9. No live type may
      // be mixed in.
      EXPECT_EQ(price_tick_types(frames),
                (std::set<std::string>{"66", "67", "68", "72", "73", "75"}));
    } else {
      // The refusal must be the sole frame for the ticker, with no ticks or type message beside
      // it.
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0][0], "4");
      EXPECT_EQ(frames[0][3], c.answer);
      // Error 300 for this cancel shows that the refused request left no subscription under id 7.
      s->client->send({"2", "2", "7"});  // the failed request is over
      auto err = s->client->wait_for_id(4);
      ASSERT_TRUE(err);
      EXPECT_EQ((*err)[3], "300");
    }
  }
}

// With this option the first delayed tick precedes the message that announces the type, so a
// client cannot rely on the type to classify the ticks that follow.
TEST(TwssimMarketData, DelayedTicksCanComeBeforeTheMarketDataType) {
  TwsSimOptions o = quiet_options();
  o.delayed_only = true;
  o.delayed_ticks_first = true;
  RunningSim sim(o);
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->send({"59", "1", "3"});
  s->client->send(req_mkt_data(7, "MSFT"));
  auto frames = frames_for(*s->client, 7, 300ms);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0][0], "1");  // a tick first
  EXPECT_EQ(frames[0][3], "66");
  // Looks for the complete frame anywhere in the list. The first frame was just checked to be a
  // tick, so a match means the type came later and was not left out.
  const auto type_at = std::ranges::find(frames, Fields{"58", "1", "7", "3"});
  ASSERT_NE(type_at, frames.end());
}

// Asking for type 3 is a preference here: without delayed_only the server still announces type 1
// and sends live tick types.
TEST(TwssimMarketData, LiveDataIgnoresADelayedTypeRequestWhenSubscribed) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->send({"59", "1", "3"});
  s->client->send(req_mkt_data(8, "SPY"));
  auto frames = frames_for(*s->client, 8, 300ms);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0], (Fields{"58", "1", "8", "1"}));
  EXPECT_TRUE(price_tick_types(frames).contains("1"));
}

TEST(TwssimMarketData, SnapshotEndsWithTickSnapshotEndAndDoesNotStream) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->send(req_mkt_data(9, "NVDA", true));
  auto frames = frames_for(*s->client, 9, 300ms);
  ASSERT_FALSE(frames.empty());
  // Checking the last frame of the whole window shows that no tick for this id follows the end
  // marker.
  EXPECT_EQ(frames.back(), (Fields{"57", "1", "9"}));
  ASSERT_TRUE(sim.server->control("step 2"));
  EXPECT_TRUE(frames_for(*s->client, 9, 200ms).empty());
}

TEST(TwssimMarketData, TheWalkDependsOnTheSeedAlone) {
  // Each call starts its own simulator, so two results can agree only through the seed and not
  // through shared state.
  auto first_ticks = [](std::uint64_t seed) {
    TwsSimOptions o = quiet_options();
    o.seed = seed;
    RunningSim sim(o);
    auto s = open_session(sim.port, 1);
    // An ASSERT cannot be used in a lambda that returns a value, so a failed connection is
    // reported as an empty list.
    if (!s) return std::vector<Fields>{};
    s->client->send(req_mkt_data(4, "AMZN"));
    // Discards the opening ticks, so the comparison rests on what the five steps produce.
    s->client->drain(100ms);
    EXPECT_TRUE(sim.server->control("step 5"));
    return frames_for(*s->client, 4, 300ms);
  };
  const auto a = first_ticks(7);
  // Needed before the comparison, since two failed runs would both be empty and count as equal.
  ASSERT_FALSE(a.empty());
  // Frames are compared in order and field by field, so timing within the window does not matter
  // but any change in sequence does.
  EXPECT_EQ(a, first_ticks(7));
  EXPECT_NE(a, first_ticks(8));
}

TEST(TwssimMarketData, TicksFlowOnTheirOwnWithATickInterval) {
  TwsSimOptions o = quiet_options();
  o.tick_interval_ms = 20;
  RunningSim sim(o);
  auto s = open_session(sim.port, 1);
  ASSERT_TRUE(s);
  s->client->send(req_mkt_data(3, "AAPL"));
  s->client->drain(100ms);
  // No step command is sent here. A 300 ms window has room for about 15 intervals of 20 ms, so
  // asking for 3 frames leaves slack for a slow machine.
  EXPECT_GE(frames_for(*s->client, 3, 300ms).size(), 3u);
}

}  // namespace
}  // namespace quilldesk::twssim::test

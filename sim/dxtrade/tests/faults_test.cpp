/*
 * Tests how fault rules are matched, used up and read. The board tests add rules and then ask for
 * a fault as a request or an envelope would, which spends a rule with a limited count. The parsing
 * tests cover the two ways of writing rules, command-line text and JSON bodies, and for both check
 * that malformed input yields no rule.
 */
#include "faults.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quilldesk::sim {
namespace {

// A request for another path neither gets the fault nor uses up its count: after the cancel call,
// both 503 answers are still there, and the third matching request passes.
TEST(HttpFaults, ApplyToTheNextNRequestsOfTheirPathThenStop) {
  FaultBoard board;
  board.add_http({.path = "/api/orders/single", .status = 503u, .remaining = 2});
  EXPECT_FALSE(board.take_http("POST", "/api/orders/cancel"));
  EXPECT_EQ(board.take_http("POST", "/api/orders/single")->status, 503u);
  EXPECT_EQ(board.take_http("POST", "/api/orders/single")->status, 503u);
  EXPECT_FALSE(board.take_http("POST", "/api/orders/single"));
}

// A rule without a method matches any method, and a remaining count of -1 never runs out.
TEST(HttpFaults, MethodWildcardAndUnlimitedRules) {
  FaultBoard board;
  board.add_http({.path = "/x", .method = "PUT", .status = 500u});
  board.add_http({.path = "*", .delay_ms = 300, .remaining = -1});
  // GET /x does not match the PUT rule; the wildcard delays it.
  auto hit = board.take_http("GET", "/x");
  ASSERT_TRUE(hit);
  EXPECT_FALSE(hit->status);
  EXPECT_EQ(hit->delay_ms, 300);
  // Both rules match PUT /x. The one added first wins and, with no count given, applies once;
  // after that the wildcard answers each time.
  EXPECT_EQ(board.take_http("PUT", "/x")->status, 500u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(board.take_http("PUT", "/x")->delay_ms, 300);
  board.clear();
  EXPECT_FALSE(board.take_http("PUT", "/x"));
}

// The type rule fires once, on ACCOUNTS. The count rule fires at envelope 3 and later, so at 9 it
// still fires, while ACCOUNTS at envelope 1 meets neither rule once the first is spent.
TEST(StreamFaults, TriggerAtACountOrAType) {
  FaultBoard board;
  board.add_stream({.action = StreamEnd::Drop, .after_type = "ACCOUNTS"});
  board.add_stream({.action = StreamEnd::Close, .after_envelopes = 3, .remaining = -1});
  EXPECT_FALSE(board.take_stream(1, "USER_SETTINGS"));
  EXPECT_EQ(board.take_stream(2, "ACCOUNTS"), StreamEnd::Drop);
  EXPECT_FALSE(board.take_stream(1, "ACCOUNTS"));  // used up
  EXPECT_EQ(board.take_stream(3, "QUOTE"), StreamEnd::Close);
  EXPECT_EQ(board.take_stream(9, "QUOTE"), StreamEnd::Close);  // a stream already past the point
}

// The forms are path:status, path:delay and action:point, each with an optional count at the end.
// The point is an envelope number if numeric, otherwise a message type.
TEST(FaultArgs, CommandLineForms) {
  auto fail = parse_fail_arg("/api/orders/single:503:2");
  ASSERT_TRUE(fail);
  EXPECT_EQ(fail->path, "/api/orders/single");
  EXPECT_EQ(fail->status, 503u);
  EXPECT_EQ(fail->remaining, 2);
  // Without a count the fault applies once.
  EXPECT_EQ(parse_fail_arg("/:500")->remaining, 1);
  auto delay = parse_delay_arg("*:1500:-1");
  ASSERT_TRUE(delay);
  EXPECT_EQ(delay->delay_ms, 1500);
  EXPECT_EQ(delay->remaining, -1);
  auto by_type = parse_stream_fault_arg("drop:ORDERS");
  ASSERT_TRUE(by_type);
  EXPECT_EQ(by_type->action, StreamEnd::Drop);
  EXPECT_EQ(by_type->after_type, "ORDERS");
  auto by_count = parse_stream_fault_arg("close:5:3");
  ASSERT_TRUE(by_count);
  EXPECT_EQ(by_count->after_envelopes, 5);
  EXPECT_EQ(by_count->remaining, 3);

  // In order: no status, a status below the valid range, a status that is not a number, an empty
  // path, a zero count and one part too many.
  for (const char* bad : {"/x", "/x:99", "/x:abc", ":500", "/x:500:0", "/x:500:1:2"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_fail_arg(bad));
  }
  // A delay must be present and above zero, unlike the count, where -1 is allowed.
  for (const char* bad : {"/x:0", "/x:-5", "/x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_delay_arg(bad));
  }
  for (const char* bad : {"kill:3", "close:", "close:0", "close:3:0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_stream_fault_arg(bad));
  }
}

// The JSON key "count" ends up in the rule's remaining field. A rule needs a path and at least a
// status or a delay.
TEST(FaultArgs, ControlEndpointBodies) {
  using nlohmann::json;
  auto ok = http_fault_from_json(
      json{{"path", "/api/marketdata"}, {"status", 429}, {"count", 3}, {"body", "slow"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->remaining, 3);
  EXPECT_EQ(ok->body, "slow");
  struct Case {
    const char* name;
    json body;
  };
  const Case bad_http[] = {
      {"no path", {{"status", 500}}},
      {"neither status nor delay", {{"path", "/x"}}},
      {"status out of range", {{"path", "/x"}, {"status", 42}}},
      {"count zero", {{"path", "/x"}, {"status", 500}, {"count", 0}}},
      {"not an object", json::array()},
  };
  for (const Case& c : bad_http) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(http_fault_from_json(c.body));
  }
  // A message type is enough as a trigger; no envelope count has to be given with it.
  auto stream = stream_fault_from_json(json{{"action", "close"}, {"afterType", "ORDERS"}});
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->after_type, "ORDERS");
  EXPECT_FALSE(stream_fault_from_json(json{{"action", "explode"}}));
  EXPECT_FALSE(stream_fault_from_json(json{{"action", "drop"}, {"afterEnvelopes", 0}}));
}

}  // namespace
}  // namespace quilldesk::sim

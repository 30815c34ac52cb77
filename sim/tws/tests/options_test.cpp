// The command line and the fault switch grammar.
#include <gtest/gtest.h>

#include "options.hpp"
#include "requests.hpp"

namespace quilldesk::twssim {
namespace {

// Taking a vector lets the tests write the arguments as a braced list. The views stay valid
// because the arguments used here are string literals.
std::expected<ParsedArgs, std::string> parse(std::vector<std::string_view> args) {
  return parse_args(args);
}

// Mixes "--name value" with "--name=value" in one command line, along with flags that take no
// value, so an option that consumed too much or too little would upset its neighbours.
TEST(TwssimOptions, ValuesInBothSpellings) {
  auto p =
      parse({"--port", "0", "--seed=42", "--server-version", "176", "--delayed-only", "--accounts",
             // clang-format off
                  "DU111,,DU222", "--pnl-interval-ms=200", "--tick-interval-ms", "0", "--fill-delay-ms", "5",
                  "--pacing-limit", "0", "--request-log", "/tmp/x.jsonl", "--fault", "delay:100",
                  "--exit-on-stdin-eof"});
  // clang-format on
  ASSERT_TRUE(p) << p.error();
  const TwsSimOptions& o = p->options;
  EXPECT_EQ(o.seed, 42u);
  EXPECT_EQ(o.server_version, 176);
  EXPECT_TRUE(o.delayed_only);
  // The empty entry between the two commas in "DU111,,DU222" is dropped and does not become an
  // account without a name.
  EXPECT_EQ(o.accounts, (std::vector<std::string>{"DU111", "DU222"}));
  EXPECT_EQ(o.pnl_interval_ms, 200);
  EXPECT_EQ(o.tick_interval_ms, 0);
  EXPECT_EQ(o.fill_delay_ms, 5);
  EXPECT_EQ(o.pacing_limit, 0);
  EXPECT_EQ(o.request_log, "/tmp/x.jsonl");
  ASSERT_EQ(o.faults.size(), 1u);
  EXPECT_TRUE(o.exit_on_stdin_eof);
}

TEST(TwssimOptions, BadCommandLinesNameTheOption) {
  struct Case {
    std::vector<std::string_view> args;
    // Text the error must contain. For a bad fault it is the rejected spec itself, which tells the
    // user more than the option name would.
    std::string mentions;
  };
  // The cases cover values out of range (70000 does not fit a 16-bit port), a missing value, a
  // value given to a flag, and an account list with nothing left once empty entries are dropped.
  const Case cases[] = {
      {{"--server-version", "179"}, "--server-version"},
      {{"--port", "70000"}, "--port"},
      {{"--seed"}, "--seed"},
      {{"--delayed-only=1"}, "--delayed-only"},
      {{"--accounts", ","}, "--accounts"},
      {{"--fault", "explode:now"}, "explode:now"},
      {{"--bogus"}, "--bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mentions);
    auto p = parse(c.args);
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().find(c.mentions), std::string::npos) << p.error();
  }
}

TEST(TwssimFaultSpec, Grammar) {
  struct Case {
    std::string spec;
    bool ok;
    // The defaults below are what the parser must yield for parts a spec leaves out, so a table
    // row spells out just what differs from them.
    FaultRule::Kind kind = FaultRule::Kind::Error;
    int request = -1, nth = 1, code = 0, count = -1;
    std::int64_t delay_ms = 0;
  };
  // A trailing number means different things by kind. In "drop-after:61:3" it sets nth to 3, while
  // in "error:1100:reqPnL:2" it sets count to 2 and nth stays 1. A bare "refuse" has count 1,
  // unlike the -1 of the other kinds. Requests may be given by name or by number.
  const Case cases[] = {
      {"drop-after:placeOrder", true, FaultRule::Kind::DropAfter, in::kPlaceOrder},
      {"drop-after:61:3", true, FaultRule::Kind::DropAfter, in::kReqPositions, 3},
      {"drop-after:handshake", true, FaultRule::Kind::DropAfter, kHandshakeId},
      {"error:201:placeOrder", true, FaultRule::Kind::Error, in::kPlaceOrder, 1, 201},
      {"error:1100:reqPnL:2", true, FaultRule::Kind::Error, in::kReqPnL, 1, 1100, 2},
      {"delay:250", true, FaultRule::Kind::Delay, -1, 1, 0, -1, 250},
      {"delay:250:reqContractDetails", true, FaultRule::Kind::Delay, in::kReqContractDetails, 1, 0,
       -1, 250},
      {"silent", true, FaultRule::Kind::Silent},
      {"lie-length", true, FaultRule::Kind::LieLength},
      {"lie-length:reqAccountSummary", true, FaultRule::Kind::LieLength, in::kReqAccountSummary},
      {"refuse", true, FaultRule::Kind::Refuse, -1, 1, 0, 1},
      {"refuse:3", true, FaultRule::Kind::Refuse, -1, 1, 0, 3},
      {"refuse:0", false},
      {"refuse:2:placeOrder", false},
      {"silent:reqPositions", false},
      {"lie-length:handshake", false},
      {"lie-length:placeOrder:2", false},
      {"drop-after:nosuch", false},
      {"drop-after:placeOrder:0", false},
      {"error:x:placeOrder", false},
      {"error:201", false},
      {"error:201:handshake", false},
      {"delay:-5", false},
      {"delay", false},
      {"crash:1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    auto r = parse_fault(c.spec);
    // Stops here on a mismatch, so the result is not dereferenced below when parsing failed
    // unexpectedly.
    ASSERT_EQ(r.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->request, c.request);
    EXPECT_EQ(r->nth, c.nth);
    EXPECT_EQ(r->code, c.code);
    EXPECT_EQ(r->count, c.count);
    EXPECT_EQ(r->delay_ms, c.delay_ms);
  }
}

}  // namespace
}  // namespace quilldesk::twssim

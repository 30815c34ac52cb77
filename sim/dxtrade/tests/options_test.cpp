/*
 * Tests how the command line becomes SimOptions. A parse yields either the options with an action
 * to take, or an error text that must name the option at fault. Parsing itself is the only thing
 * exercised; no simulator is started.
 */
#include "options.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace quilldesk::sim {
namespace {

// Takes a vector so that tests can pass a braced list. The views point at string literals, which
// outlive the call.
std::expected<ParsedArgs, std::string> parse(std::vector<std::string_view> args) {
  return parse_args(args);
}

// Mixes "--name value" with "--name=value" in one call, since both must work side by side.
TEST(Options, DefaultsAndBothValueForms) {
  auto d = parse({});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->options.port, 0);
  EXPECT_EQ(d->options.user, "demo");
  EXPECT_EQ(d->options.tick_ms, 250);
  EXPECT_EQ(d->options.coalesce, Coalesce::None);

  auto p = parse({"--port", "8123", "--seed=99", "--user=alice", "--password", "s3cret",
                  "--default-account", "live",
                  // clang-format off
                  "--tick-ms", "0", "--coalesce=market", "--user-setting", "DEFAULT_ORDER_ROUTE_4101 STOCK=SMART",
                  "--fail", "/api/orders/single:500:2", "--stream-fault", "close:ACCOUNTS", "--exit-on-stdin-eof"});
  // clang-format on
  ASSERT_TRUE(p) << p.error();
  const SimOptions& o = p->options;
  EXPECT_EQ(o.port, 8123);
  EXPECT_EQ(o.seed, 99u);
  EXPECT_EQ(o.user, "alice");
  EXPECT_EQ(o.password, "s3cret");
  EXPECT_TRUE(o.live_default);
  EXPECT_EQ(o.tick_ms, 0);
  EXPECT_EQ(o.coalesce, Coalesce::Market);
  ASSERT_EQ(o.user_settings.size(), 1u);
  // The setting is split at the equals sign, and the name before it may contain a space.
  EXPECT_EQ(o.user_settings[0].first, "DEFAULT_ORDER_ROUTE_4101 STOCK");
  EXPECT_EQ(o.user_settings[0].second, "SMART");
  ASSERT_EQ(o.http_faults.size(), 1u);
  EXPECT_EQ(o.http_faults[0].remaining, 2);
  ASSERT_EQ(o.stream_faults.size(), 1u);
  EXPECT_TRUE(o.exit_on_stdin_eof);
}

// The unknown --bogus after --help must not turn into an error, because the answer is settled once
// --help is read.
TEST(Options, HelpAndVersionWinOverEverythingAfterThem) {
  EXPECT_EQ(parse({"--help", "--bogus"})->action, ParsedArgs::Action::Help);
  EXPECT_EQ(parse({"-h"})->action, ParsedArgs::Action::Help);
  EXPECT_EQ(parse({"--version"})->action, ParsedArgs::Action::Version);
  EXPECT_NE(help_text().find("PORT <n>"), std::string::npos);
}

TEST(Options, ErrorsNameTheOption) {
  struct Case {
    std::vector<std::string_view> args;
    const char* mentions;
  };
  // Covers a port above 65535, a missing value, a negative number, values outside the accepted
  // words, malformed arguments and an unknown option.
  const Case cases[] = {
      {{"--port", "70000"}, "--port"},        {{"--port"}, "--port needs a value"},
      {{"--tick-ms", "-1"}, "--tick-ms"},     {{"--default-account", "demo"}, "--default-account"},
      {{"--coalesce", "some"}, "--coalesce"}, {{"--user-setting", "novalue"}, "--user-setting"},
      {{"--fail", "/x"}, "--fail"},           {{"--frobnicate"}, "--frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mentions);
    auto r = parse(c.args);
    // Must be an ASSERT: r.error() below may be read only when the parse has failed.
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.mentions), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace quilldesk::sim

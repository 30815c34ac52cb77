// The "[state]" diagnostic lines. The state code reads QUILLDESK_DEBUG once
// per process, so each check runs in a freshly started child process (gtest's
// "threadsafe" death-test style re-executes the binary) that sets or clears
// the variable before its first apply().
#include "state/app_state.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"

namespace quilldesk {
namespace {

using test_support::capture_stderr;
using test_support::ScopedEnv;

Account bare_account(std::string id) {
  Account a;
  a.id = std::move(id);
  return a;
}

// One event of every kind, in an order that reaches every line.
void apply_every_kind(AppState& state) {
  // No account is current yet, so these lists for B are parked without a line of their own; the
  // "Applying 1 buffered" lines appear once B becomes current.
  Order parked_order;
  parked_order.orderId = "o1";
  Position parked_position;
  parked_position.positionKey = PositionKey{"7", "pc"};
  state.apply(event::Orders{"B", {parked_order}});
  state.apply(event::Positions{"B", {parked_position}});

  // Metrics that arrive before any account is current count as a match, so the values line is
  // written too. openPl stays unset to show the None form, and the entry cached for B makes the
  // later account change report metrics_cached=true.
  AccountMetrics metrics;
  metrics.equity = 1000.5;
  metrics.stockBuyingPower = 2000;
  metrics.dayClosedPl = -3.25;
  state.apply(event::MetricsUpdate{metrics, "B"});

  Instrument aapl;
  aapl.id = "7";
  aapl.symbol = "AAPL";
  aapl.additionalFields = std::map<std::string, std::string>{{"k", "v"}};
  // The default-constructed instrument has neither symbol nor fields, so this one event yields
  // both the Some and the None form of the line.
  state.apply(event::Instruments{{aapl, Instrument{}}});

  state.apply(event::Accounts{{bare_account("A"), bare_account("B")}, bare_account("B")});
  // The same event again: B is already current, so only the ACCOUNTS line follows, with no
  // "Account changed" and nothing left to release.
  state.apply(event::Accounts{{bare_account("A"), bare_account("B")}, bare_account("B")});
  // A is not current here, so matches=false and no values line follows; A's metrics are still
  // cached, which the switch to A reports.
  state.apply(event::MetricsUpdate{AccountMetrics{}, "A"});
  // Z is not in the list, so B stays current and the next switch still reports old=Some("B").
  state.apply(event::AccountSwitched{"Z"});
  state.apply(event::AccountSwitched{"A"});
  state.apply(event::PriceUpdate{PriceQuote{"AAPL", 1.5, std::nullopt, 2.0, 1700000000000}});
  state.apply(event::ShortLocateDestinations{{"X", "Y"}});
  ShortLocateRequest locate;
  locate.id = "42";
  locate.symbol = "AAPL";
  locate.status = ShortLocateStatus::Quoted;
  state.apply(event::ShortLocateUpdate{locate});
  state.apply(event::OrderRejection{"C1", "AAPL", "too big"});
  state.apply(event::DefaultRoutes{{{"STOCK", {{"route", "SMART"}}}}});
  state.apply(event::UserSettings{{{"a", "1"}, {"b", "2"}}});
  // The last three events must add nothing: the expected text ends at the USER_SETTINGS line.
  state.apply(event::StreamIdle{});
  state.apply(event::Orders{"", {}});
  state.apply(event::Positions{"", {}});
}

// Runs the events in the child and exits 0 when stderr held exactly
// `expected`; otherwise prints both so that the parent's report shows them.
[[noreturn]] void check_lines_in_child(bool switch_on, const std::string& expected) {
  // The empty text counts as set.
  const ScopedEnv debug("QUILLDESK_DEBUG",
                        switch_on ? std::optional<std::string>("") : std::nullopt);
  AppState state;
  const std::string got = capture_stderr([&] { apply_every_kind(state); });
  // _Exit ends the child without running destructors or atexit handlers, so the status reflects
  // this comparison alone.
  if (got == expected) std::_Exit(0);
  std::fprintf(stderr, "--- expected ---\n%s--- got ---\n%s", expected.c_str(), got.c_str());
  std::_Exit(1);
}

TEST(StateDebugLines, WrittenInExactFormWhenSwitchIsOn) {
  // With a plain fork the child would inherit a switch that an earlier test in this process had
  // already caused to be read. gtest restores its flags after each test, so each test here sets
  // the style itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string expected =
      "[state] ACCOUNT_METRICS accountId=\"B\" current=None matches=true\n"
      "[state] Metrics values: equity=Some(1000.5) bp=Some(2000) openPl=None dayRpl=Some(-3.25)\n"
      "[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=Some({\"k\": \"v\"})\n"
      "[state] INSTRUMENT sym=None additionalFields=None\n"
      "[state] ACCOUNTS: old_current=None new_current=Some(\"B\") available=2\n"
      "[state] Account changed — metrics_cached=true\n"
      "[state] Applying 1 buffered positions for account B\n"
      "[state] Applying 1 buffered orders for account B\n"
      "[state] ACCOUNTS: old_current=Some(\"B\") new_current=Some(\"B\") available=2\n"
      "[state] ACCOUNT_METRICS accountId=\"A\" current=Some(\"B\") matches=false\n"
      "[state] ACCOUNT_SWITCHED: old=Some(\"B\") new=Z\n"
      "[state] ACCOUNT_SWITCHED: account Z not found in accounts list\n"
      "[state] ACCOUNT_SWITCHED: old=Some(\"B\") new=A\n"
      "[state] Switched to account A, same=false, metrics_cached=true\n"
      "[state] PRICE_UPDATE symbol=AAPL bid=Some(1.5) ask=None last=Some(2)\n"
      "[state] SHORT_LOCATE_DESTINATIONS: [\"X\", \"Y\"]\n"
      "[state] SHORT_LOCATE_UPDATE: id=42 symbol=AAPL status=Quoted\n"
      "[state] ORDER_REJECTION: code=C1 symbol=AAPL reason=too big\n"
      "[state] DEFAULT_ROUTES: {\"STOCK\": {\"route\": \"SMART\"}}\n"
      "[state] USER_SETTINGS: 2 keys\n";
  // The empty pattern matches any stderr text; the exit code alone is the verdict.
  EXPECT_EXIT(check_lines_in_child(true, expected), ::testing::ExitedWithCode(0), "");
}

TEST(StateDebugLines, SilentWhenSwitchIsOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_lines_in_child(false, ""), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quilldesk

/*
 * Applies broker events to an AppState in chosen orders and checks the fields they leave behind.
 * Small builders fill only what a case needs, and table rows start from a fresh state. Much
 * depends on the current account, which Accounts and AccountSwitched set: it decides whether
 * orders, positions and metrics are shown, and lists that come before it are parked until Accounts
 * names their owner. Several tests therefore apply the account event first and plant old values
 * afterwards, since a change of account would wipe them. Quotes follow other rules, based on line
 * number, completeness and the time given to apply().
 */
#include "state/app_state.hpp"

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quilldesk {
namespace {

using OptText = std::optional<std::string>;

// The code serves the tests as a mark of origin. Two accounts with the same id but different codes
// show which record the state has taken.
Account account(std::string id, OptText code = std::nullopt) {
  Account a;
  a.id = std::move(id);
  a.accountCode = std::move(code);
  return a;
}

std::vector<Account> accounts_abc() { return {account("A"), account("B"), account("C")}; }

// Lists A, B and C whatever the current account is. Without an argument the event says that no
// account is current, which is different from applying no event at all.
event::Accounts accounts_event(OptText current) {
  event::Accounts e;
  e.accounts = accounts_abc();
  if (current) e.current = account(*current);
  return e;
}

AccountMetrics with_equity(double equity) {
  AccountMetrics m;
  m.equity = equity;
  return m;
}

// Keeps two kinds of absence apart: no metrics give nullopt, metrics without an equity give "-1".
// Whole numbers print without a fraction, so with_equity(99) is compared as "99".
OptText equity_of(const std::optional<AccountMetrics>& metrics) {
  if (!metrics) return std::nullopt;
  return fmt::format("{}", metrics->equity.value_or(-1));
}

Order order(std::string id) {
  Order o;
  o.orderId = std::move(id);
  return o;
}

// Without an instrument id the position has no key at all, rather than a key with an empty part.
// The symbol tests rely on that difference.
Position position(std::string uid, OptText instrument_id = std::nullopt) {
  Position p;
  p.uid = std::move(uid);
  if (instrument_id) p.positionKey = PositionKey{instrument_id, std::nullopt};
  return p;
}

Instrument instrument(OptText id, OptText symbol) {
  Instrument i;
  i.id = std::move(id);
  i.symbol = std::move(symbol);
  return i;
}

// A missing id shows as "?", so a record without one still counts and keeps its place in the
// comparison.
std::vector<std::string> ids(const OrderList& list) {
  std::vector<std::string> out;
  for (const Order& o : list) out.push_back(o.orderId.value_or("?"));
  return out;
}

std::vector<std::string> ids(const std::vector<Position>& list) {
  std::vector<std::string> out;
  for (const Position& p : list) out.push_back(p.uid.value_or("?"));
  return out;
}

using Ids = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Orders and positions: applied, dropped or parked by account id.

TEST(AccountScopedLists, RoutedByAccountId) {
  // Dropped and parked look alike on screen, since the old lists stay in both. Only the pending
  // maps tell them apart.
  enum Outcome { kApplied, kDropped, kParked };
  struct Case {
    const char* name;
    OptText current;
    std::string event_account;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"current account", "A", "A", kApplied},
      {"empty id while A is current", "A", "", kApplied},
      {"other account while A is current", "A", "B", kDropped},
      {"empty id before any account", std::nullopt, "", kApplied},
      {"named account before any account", std::nullopt, "B", kParked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    // Rows without a current account apply no Accounts event, because such an event would itself
    // settle what happens to parked lists.
    if (c.current) state.apply(accounts_event(c.current));
    // The old lists go in after the account event. The step from no account to a first one clears
    // both lists, so planting them earlier would leave nothing to compare with.
    state.orders = {order("old")};
    state.positions = {position("old")};

    state.apply(event::Orders{c.event_account, {order("new")}});
    state.apply(event::Positions{c.event_account, {position("new")}});

    const Ids shown = c.outcome == kApplied ? Ids{"new"} : Ids{"old"};
    EXPECT_EQ(ids(state.orders), shown);
    EXPECT_EQ(ids(state.positions), shown);
    if (c.outcome == kParked) {
      EXPECT_EQ(ids(state.pending_orders.at(c.event_account)), Ids{"new"});
      EXPECT_EQ(ids(state.pending_positions.at(c.event_account)), Ids{"new"});
    } else {
      EXPECT_TRUE(state.pending_orders.empty());
      EXPECT_TRUE(state.pending_positions.empty());
    }
  }
}

// Lists are parked per account id, so A's and B's wait side by side. Naming B releases B's orders
// and positions together and discards the rest: a parked list gets one chance, at the next
// Accounts event.
TEST(AccountScopedLists, ParkedListsReleasedByAccountsNamingTheirAccount) {
  AppState state;
  state.apply(event::Orders{"A", {order("a1")}});
  state.apply(event::Orders{"B", {order("b1"), order("b2")}});
  state.apply(event::Positions{"B", {position("pb")}});

  state.apply(accounts_event("B"));

  EXPECT_EQ(ids(state.orders), (Ids{"b1", "b2"}));
  EXPECT_EQ(ids(state.positions), Ids{"pb"});
  EXPECT_TRUE(state.pending_orders.empty());  // A's list is gone too
  EXPECT_TRUE(state.pending_positions.empty());
}

// A list parked for B belongs to B alone. When Accounts names C, or nobody, it must neither be
// shown nor wait for a later chance.
TEST(AccountScopedLists, ParkedListsDiscardedWhenAnotherOrNoAccountBecomesCurrent) {
  struct Case {
    const char* name;
    OptText current;
  };
  for (const auto& c : std::vector<Case>{{"another account", "C"}, {"no account", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    AppState state;
    state.apply(event::Orders{"B", {order("b1")}});
    state.apply(event::Positions{"B", {position("pb")}});

    state.apply(accounts_event(c.current));
    EXPECT_TRUE(state.orders.empty());
    EXPECT_TRUE(state.positions.empty());
    EXPECT_TRUE(state.pending_orders.empty());
    EXPECT_TRUE(state.pending_positions.empty());

    // B's parked data must not resurface once B does become current.
    state.apply(accounts_event("B"));
    // B is made current by both routes, first through the account list and then by a switch, so
    // neither can bring the old lists back.
    state.apply(event::AccountSwitched{"B"});
    EXPECT_TRUE(state.orders.empty());
    EXPECT_TRUE(state.positions.empty());
  }
}

// A second list for the same account is the newer truth and is not appended: b1 and b2 give way to
// b3. An empty list counts as news too, so the empty positions event removes the parked p1 instead
// of being ignored.
TEST(AccountScopedLists, LaterParkedListReplacesEarlierOne) {
  AppState state;
  state.apply(event::Orders{"B", {order("b1"), order("b2")}});
  state.apply(event::Orders{"B", {order("b3")}});
  state.apply(event::Positions{"B", {position("p1")}});
  state.apply(event::Positions{"B", {}});

  state.apply(accounts_event("B"));

  EXPECT_EQ(ids(state.orders), Ids{"b3"});
  EXPECT_TRUE(state.positions.empty());
}

TEST(AccountScopedLists, ListsAreMovedInNotCopied) {
  AppState state;
  OrderList parked = {order("b1"), order("b2")};
  // The address is taken before the move. If the record were copied on its way into the pending
  // map or out of it again, it would end up at another address.
  const Order* parked_record = &parked[1];
  state.apply(event::Orders{"B", std::move(parked)});
  state.apply(accounts_event("B"));
  EXPECT_EQ(&state.orders[1], parked_record);

  // B is current by now, so these orders go straight into the state without being parked.
  OrderList direct_orders = {order("b3")};
  const Order* direct_record = &direct_orders[0];
  state.apply(event::Orders{"B", std::move(direct_orders)});
  EXPECT_EQ(&state.orders[0], direct_record);

  // The position has an instrument id but no symbol, so filling in symbols has a candidate to look
  // at. That step must work in place and keep the vector's storage.
  std::vector<Position> direct_positions = {position("p1", "7")};
  const Position* direct_positions_storage = direct_positions.data();
  state.apply(event::Positions{"B", std::move(direct_positions)});
  EXPECT_EQ(state.positions.data(), direct_positions_storage);
}

// ---------------------------------------------------------------------------
// Current account: Accounts and AccountSwitched.

TEST(CurrentAccount, AccountsKeepsOrClearsByCurrentId) {
  // Lists and metrics stay only if the current id is the same before and after, where no account
  // on both sides also counts as the same. Any other change empties the lists and takes the
  // metrics from the cache, or leaves none if the new account has no cached entry.
  struct Case {
    const char* name;
    OptText before;
    OptText after;
    bool lists_kept;
    OptText equity;  // of `metrics` afterwards
  };
  const std::vector<Case> cases = {
      {"same current", "A", "A", true, "99"},
      {"other current with cached metrics", "A", "B", false, "2"},
      {"other current without cached metrics", "A", "C", false, std::nullopt},
      {"current withdrawn", "A", std::nullopt, false, std::nullopt},
      {"first current", std::nullopt, "A", false, "1"},
      {"still none", std::nullopt, std::nullopt, true, "99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    state.apply(accounts_event(c.before));
    // The shown metrics are 99 while A's cached ones are 1, so the result tells where it came
    // from. Going from A to B gives 2 from the cache, going to C gives none, and staying on A
    // keeps 99. These values follow the first event because a change of account would overwrite
    // them.
    state.metrics_cache = {{"A", with_equity(1)}, {"B", with_equity(2)}};
    state.metrics = with_equity(99);
    state.orders = {order("o")};
    state.positions = {position("p")};

    event::Accounts update;
    // The new list has another order and lacks C, so it is seen to replace the old one. The row
    // that moves to C also shows that the current account need not be in the list.
    update.accounts = {account("B"), account("A")};
    if (c.after) update.current = account(*c.after, "fresh");
    state.apply(std::move(update));

    EXPECT_EQ(equity_of(state.metrics), c.equity);
    EXPECT_EQ(ids(state.orders), c.lists_kept ? Ids{"o"} : Ids{});
    EXPECT_EQ(ids(state.positions), c.lists_kept ? Ids{"p"} : Ids{});
    // The record itself is always taken from the event, even for the same id.
    if (c.after) {
      EXPECT_EQ(state.current_account, account(*c.after, "fresh"));
    } else {
      EXPECT_FALSE(state.current_account);
    }
    EXPECT_EQ(state.accounts, (std::vector<Account>{account("B"), account("A")}));
  }
}

// A switch carries only an id, so the account record has to come from the known list. An id that
// is not in the list changes nothing: the current account, lists and metrics all stay.
TEST(CurrentAccount, AccountSwitchedTakesEntryFromListAndMetricsFromCache) {
  struct Case {
    const char* name;
    std::string start;
    std::string target;
    Account expected_current;
    bool lists_kept;
    OptText equity;
  };
  // Switching to the account that is already current keeps the lists but still takes the metrics
  // from the cache: A goes from 99 to 1, and C, which has no entry, from 99 to none. This differs
  // from an Accounts event naming the same id, which keeps 99. The unknown id Z leaves A with its
  // "event" record.
  const std::vector<Case> cases = {
      {"to the current account", "A", "A", account("A", "list-a"), true, "1"},
      {"to the current account without cached metrics", "C", "C", account("C", "list-c"), true,
       std::nullopt},
      {"to another account with cached metrics", "A", "B", account("B", "list-b"), false, "2"},
      {"to another account without cached metrics", "A", "C", account("C", "list-c"), false,
       std::nullopt},
      {"to an unknown id", "A", "Z", account("A", "event"), true, "99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    event::Accounts setup;
    setup.accounts = {account("A", "list-a"), account("B", "list-b"), account("C", "list-c")};
    // The current record is marked "event" and the listed ones "list-a" to "list-c". After a
    // switch, even one to the same id, the mark must be that of the list.
    setup.current = account(c.start, "event");
    state.apply(std::move(setup));
    state.metrics_cache = {{"A", with_equity(1)}, {"B", with_equity(2)}};
    state.metrics = with_equity(99);
    state.orders = {order("o")};
    state.positions = {position("p")};

    state.apply(event::AccountSwitched{c.target});

    EXPECT_EQ(state.current_account, c.expected_current);
    EXPECT_EQ(equity_of(state.metrics), c.equity);
    EXPECT_EQ(ids(state.orders), c.lists_kept ? Ids{"o"} : Ids{});
    EXPECT_EQ(ids(state.positions), c.lists_kept ? Ids{"p"} : Ids{});
  }
}

// ---------------------------------------------------------------------------
// Metrics.

TEST(Metrics, UpdateShownForCurrentAndCachedForNamedAccounts) {
  // Showing and caching are decided separately. Metrics are shown if they name the current account
  // or no account, or if no account is current; they are cached whenever they name one.
  struct Case {
    const char* name;
    OptText current;
    std::string event_account;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"current account", "A", "A", true},
      {"other account", "A", "B", false},
      {"empty id", "A", "", true},
      {"no account current", std::nullopt, "B", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    state.apply(accounts_event(c.current));
    state.metrics = with_equity(99);

    // Equity 5 arrives while 99 is shown. For B with A current, the screen keeps 99 and the cache
    // holds 5 under B. With an empty id, 5 is shown and nothing is cached, as there is no key to
    // store it under.
    state.apply(event::MetricsUpdate{with_equity(5), c.event_account});

    EXPECT_EQ(equity_of(state.metrics), c.shown ? "5" : "99");
    if (c.event_account.empty()) {
      EXPECT_TRUE(state.metrics_cache.empty());
    } else {
      EXPECT_EQ(state.metrics_cache.size(), 1u);
      EXPECT_EQ(equity_of(state.metrics_cache.at(c.event_account)), "5");
    }
  }
}

TEST(CurrentAccount, ASwitchThatBringsPositionsShowsThemWithTheAccount) {
  AppState state;
  state.apply(event::Accounts{{Account{.id = "A"}, Account{.id = "B"}}, Account{.id = "A"}});
  Position held;
  held.symbol = "AAPL";
  held.quantity = 100;
  state.positions = {held};
  Position other;
  other.symbol = "NVDA";
  other.quantity = 30;
  // The positions arrive inside the switch itself, so the new account and its holdings appear in
  // one step. A's AAPL must be replaced, not joined, by NVDA.
  state.apply(event::AccountSwitched{"B", std::vector<Position>{other}});
  EXPECT_EQ(state.current_account_id(), "B");
  ASSERT_EQ(state.positions.size(), 1u);
  EXPECT_EQ(state.positions[0].symbol, "NVDA");
  // Without positions (DXtrade), they follow later: the list is empty now.
  state.apply(event::AccountSwitched{"A"});
  EXPECT_TRUE(state.positions.empty());
}

// B's metrics arrive while A is current, so they are only cached. They become visible with the
// switch itself, before any further metrics event.
TEST(Metrics, CachedMetricsOfOtherAccountShownAtOnceAfterSwitch) {
  AppState state;
  state.apply(accounts_event("A"));
  state.apply(event::MetricsUpdate{with_equity(1), "A"});
  state.apply(event::MetricsUpdate{with_equity(2), "B"});
  EXPECT_EQ(equity_of(state.metrics), "1");

  state.apply(event::AccountSwitched{"B"});
  EXPECT_EQ(equity_of(state.metrics), "2");

  // A's metrics were cached when they arrived, not when A was left, so going back finds 1 again.
  state.apply(accounts_event("A"));  // via the account list as well
  EXPECT_EQ(equity_of(state.metrics), "1");
}

// ---------------------------------------------------------------------------
// Quotes.

TEST(Quotes, PriceUpdateMergesFieldByField) {
  using D = std::optional<double>;
  using T = std::optional<std::int64_t>;
  // The fields are symbol, bid, ask, last and time, so this quote is 1 bid, 2 ask, 3 last at time
  // 100.
  const PriceQuote stored{"X", 1.0, 2.0, 3.0, 100};
  struct Case {
    const char* name;
    bool had_quote;
    PriceQuote update;
    PriceQuote expected;
  };
  // An absent field in the update means no news, so the stored value stays: a lone bid of 1.5 onto
  // 1/2/3 at 100 gives 1.5/2/3 at 100. An update with no values at all leaves the quote as it was.
  const std::vector<Case> cases = {
      {"new symbol", false, {"X", 1.5, D{}, D{}, T{}}, {"X", 1.5, D{}, D{}, T{}}},
      {"only bid", true, {"X", 1.5, D{}, D{}, T{}}, {"X", 1.5, 2.0, 3.0, 100}},
      {"last and time", true, {"X", D{}, D{}, 3.5, 200}, {"X", 1.0, 2.0, 3.5, 200}},
      {"everything", true, {"X", 0.5, 0.6, 0.7, 300}, {"X", 0.5, 0.6, 0.7, 300}},
      {"nothing", true, {"X", D{}, D{}, D{}, T{}}, stored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    // Y is a bystander. It must come through unchanged, and the size check shows that X was merged
    // into its own entry.
    state.quotes.emplace("Y", PriceQuote{"Y", 9.0, 9.0, 9.0, 9});
    if (c.had_quote) state.quotes.emplace("X", stored);

    state.apply(event::PriceUpdate{c.update});

    EXPECT_EQ(state.quotes.at("X"), c.expected);
    EXPECT_EQ(state.quotes.at("Y"), (PriceQuote{"Y", 9.0, 9.0, 9.0, 9}));
    EXPECT_EQ(state.quotes.size(), 2u);
  }
}

TEST(Quotes, WithdrawnAndUnusablePricesNeverPriceAnOrder) {
  using D = std::optional<double>;
  using T = std::optional<std::int64_t>;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // After the quote, an update holds three values in this order: whether it is delayed, whether it
  // is a whole line, and its line number.
  struct Case {
    const char* name;
    event::PriceUpdate update;  // onto X 1/2/3 of line 4, live
    PriceQuote expected;
    bool delayed;
    std::uint64_t line;
  };
  const std::vector<Case> cases = {
      {"a whole line without a bid has withdrawn it",
       {{"X", D{}, 2.5, 3.0, T{}}, false, true, 4},
       {"X", D{}, 2.5, 3.0, 100},
       false,
       4},
      {"a partial update keeps what it does not carry",
       {{"X", D{}, 2.5, D{}, T{}}, false, false, 4},
       {"X", 1.0, 2.5, 3.0, 100},
       false,
       4},
      {"a quote of a new line replaces what the old line left",
       {{"X", 1.1, D{}, D{}, T{}}, false, false, 5},
       {"X", 1.1, D{}, D{}, 100},
       false,
       5},
      {"infinite, NaN, zero, negative and absurd values clear their side",
       {{"X", 1e308, -5.0, nan, T{}}, false, false, 4},
       {"X", D{}, D{}, D{}, 100},
       false,
       4},
      {"infinity and zero in a whole line",
       {{"X", inf, 0.0, 3.0, T{}}, false, true, 4},
       {"X", D{}, D{}, 3.0, 100},
       false,
       4},
      {"a delayed quote is marked on the entry",
       {{"X", 1.0, 2.0, 3.0, T{}}, true, true, 4},
       {"X", 1.0, 2.0, 3.0, 100},
       true,
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    // The starting quote goes in through apply(), so its line number and flags are stored the way
    // later updates will find them.
    state.apply(event::PriceUpdate{{"X", 1.0, 2.0, 3.0, 100}, false, true, 4});
    state.apply(c.update);
    const QuoteEntry& entry = state.quotes.at("X");
    // The expected value is a plain PriceQuote, so this compares prices and time only. The delayed
    // mark and the line number need checks of their own.
    EXPECT_EQ(entry, c.expected);
    EXPECT_EQ(entry.delayed, c.delayed);
    EXPECT_EQ(entry.line, c.line);
  }
}

// A quote's change time is the caller's, given only when a value changed:
// a repeat leaves the quote as old as it was, so an old quote cannot look
// fresh by being sent again.
TEST(Quotes, ApplyStampsAndReportsOnlyAChange) {
  using D = std::optional<double>;
  using T = std::optional<std::int64_t>;
  using Time = std::chrono::system_clock::time_point;
  // Fixed times instead of the clock allow an exact comparison. The two differ, so a stamp renewed
  // by a mere repeat shows up as t1.
  const Time t0 = Time{} + std::chrono::hours(1000);
  const Time t1 = t0 + std::chrono::seconds(3);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    event::PriceUpdate update;  // onto X 1/2/3 at 100 of line 4, live, changed at t0
    bool changed;
  };
  const std::vector<Case> cases = {
      {"the same values again", {{"X", 1.0, D{}, D{}, T{}}, false, false, 4}, false},
      {"the same whole line again", {{"X", 1.0, 2.0, 3.0, 100}, false, true, 4}, false},
      {"the same prices on a new line", {{"X", 1.0, 2.0, 3.0, T{}}, false, true, 5}, false},
      {"the same prices, now delayed", {{"X", 1.0, 2.0, 3.0, T{}}, true, true, 4}, false},
      {"a new bid", {{"X", 1.5, D{}, D{}, T{}}, false, false, 4}, true},
      {"only the broker's time", {{"X", D{}, D{}, D{}, 200}, false, false, 4}, true},
      {"a whole line withdrawing the ask", {{"X", 1.0, D{}, 3.0, T{}}, false, true, 4}, true},
      {"an unusable last clears it", {{"X", D{}, D{}, nan, T{}}, false, false, 4}, true},
      // A summary must not make an old quote look fresh.
      {"only the previous close", {{"X", D{}, D{}, D{}, T{}, 2.5}, false, false, 4}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    // The first quote for a symbol is a change in itself, so the entry starts out stamped with t0.
    EXPECT_TRUE(
        state.apply(event::PriceUpdate{{"X", 1.0, 2.0, 3.0, 100}, false, true, 4}, t0).quote);
    EXPECT_EQ(state.apply(c.update, t1), StateChange{.quote = c.changed});
    EXPECT_EQ(state.quotes.at("X").changed_at, c.changed ? t1 : t0);
    // The delayed mark follows the latest update even when nothing is reported as changed, so the
    // stamp and the mark move independently.
    EXPECT_EQ(state.quotes.at("X").delayed, c.update.delayed);
  }
}

// The previous close obeys the same rules as the other prices: kept through a partial update,
// cleared by an unusable value such as -1, withdrawn by a whole line that lacks it. The steps
// build on one another, so their order matters.
TEST(Quotes, ThePreviousCloseIsKeptUntilAWholeLineSaysOtherwise) {
  AppState state;
  state.apply(event::PriceUpdate{{.symbol = "X", .previousClose = 9.5}});
  state.apply(event::PriceUpdate{{.symbol = "X", .bid = 10.0}});
  EXPECT_EQ(state.quotes.at("X").previousClose, 9.5) << "a partial quote without it keeps it";
  state.apply(event::PriceUpdate{{.symbol = "X", .previousClose = -1.0}});
  EXPECT_EQ(state.quotes.at("X").previousClose, std::nullopt) << "not a usable price";
  // Puts a previous close of 9.0 back after the step before cleared it. Without this the last
  // check would pass even if the whole line had withdrawn nothing.
  state.apply(event::PriceUpdate{{.symbol = "X", .bid = 10.0, .previousClose = 9.0}, false, true, 1});
  state.apply(event::PriceUpdate{{.symbol = "X", .bid = 10.1}, false, true, 1});
  EXPECT_EQ(state.quotes.at("X").previousClose, std::nullopt) << "a whole line without it has none";
}

TEST(Quotes, ANewSymbolIsAChangeAndATimeIsOnlyTheCallers) {
  AppState state;
  // The bid of -1 is refused, so the new entry has no price at all, yet its creation is still
  // reported.
  EXPECT_TRUE(state.apply(event::PriceUpdate{{.symbol = "X", .bid = -1.0}}).quote)
      << "a first quote, even without a usable price";
  EXPECT_EQ(state.quotes.at("X").changed_at, std::nullopt) << "no time given, none made up";
  // An event without a quote reports nothing and stamps nothing, even when a time comes with it.
  // The epoch passed here is a real time point, not a missing one.
  EXPECT_EQ(state.apply(event::Notice{"hello"}, std::chrono::system_clock::time_point{}),
            StateChange{});
  EXPECT_EQ(state.quotes.at("X").changed_at, std::nullopt);
}

// ---------------------------------------------------------------------------
// Order rejections.

Order candidate(std::string id, OptText code, OptText symbol, OptText status) {
  // The id and the code are separate fields, since a rejection may name an order by either. Absent
  // and empty texts are kept apart as given.
  Order o = order(std::move(id));
  o.orderCode = std::move(code);
  o.instrument = std::move(symbol);
  o.status = std::move(status);
  return o;
}

TEST(OrderRejection, MarksOrdersByCodeOrByRejectedSymbol) {
  struct Case {
    const char* name;
    std::string code;
    std::string symbol;
    Ids marked;
  };
  // A matching code or id marks an order whatever its status, so C2 marks order 2 although it is
  // WORKING. A symbol marks only orders whose status is exactly REJECTED: AAPL marks order 1 but
  // neither order 2 nor order 5, whose status is in lower case. Both ways apply at once, so C2
  // with AAPL marks 1 and 2. Order 4 has an empty code and symbol, and an empty rejection must not
  // match it.
  const std::vector<Case> cases = {
      {"code equals orderCode", "C2", "", {"2"}},
      {"code equals orderId", "3", "", {"3"}},
      {"symbol marks only status REJECTED", "", "AAPL", {"1"}},
      {"unknown code falls back to symbol", "C9", "MSFT", {"3"}},
      {"code and symbol each mark their orders", "C2", "AAPL", {"1", "2"}},
      {"empty code and symbol mark nothing", "", "", {}},
      {"unmatched rejection is dropped", "C9", "TSLA", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    state.orders = {
        candidate("1", "C1", "AAPL", "REJECTED"),
        candidate("2", "C2", "AAPL", "WORKING"),
        candidate("3", std::nullopt, "MSFT", "REJECTED"),
        candidate("4", "", "", "REJECTED"),  // empty texts must not match empty fields
        candidate("5", "C5", "AAPL", "rejected"),
    };

    state.apply(event::OrderRejection{c.code, c.symbol, "too big"});

    // Ids are gathered in list order, so the expected lists have to be in that order too.
    Ids marked;
    for (const Order& o : state.orders) {
      if (o.rejectReason) {
        EXPECT_EQ(*o.rejectReason, "too big");
        marked.push_back(*o.orderId);
      }
    }
    EXPECT_EQ(marked, c.marked);
  }
}

// The state's records may be shared with the UI's session list and the
// journal: a rejection reason goes into the state's list alone.
TEST(OrderRejection, LeavesARecordSharedElsewhereAsItWas) {
  AppState state;
  state.orders = {candidate("1", "C1", "AAPL", "WORKING"), candidate("2", "C2", "AAPL", "WORKING")};
  // Copying the list shares its records, so each order now has two holders. Writing the reason
  // straight into a record would change this list as well.
  const OrderList elsewhere = state.orders;
  // Remembers where the second order lives. Only the rejected order may get a record of its own;
  // the other must stay at this address.
  const Order* unshared_before = &state.orders[1];

  state.apply(event::OrderRejection{"C1", "", "too big"});
  EXPECT_EQ(state.orders[0].rejectReason, "too big");
  EXPECT_EQ(elsewhere[0].rejectReason, std::nullopt) << "a shared record was changed in place";
  EXPECT_EQ(&state.orders[1], unshared_before) << "an unmatched record is not copied";
}

// ---------------------------------------------------------------------------
// Instruments and position symbols.

TEST(Instruments, UniqueBySymbolReplacedInPlace) {
  AppState state;
  // The second batch below shows that a known symbol keeps its place while its record is replaced,
  // and that a new one goes to the end. AAPL goes from id 1 to 7 and MSFT from 2 to 3, both in
  // place. TSLA enters as 4 and is replaced by 8, the entry without a symbol enters as 5 and is
  // replaced by 6.
  state.apply(event::Instruments{{instrument("1", "AAPL"), instrument("2", "MSFT")}});
  state.apply(event::Instruments{{
      instrument("3", "MSFT"), instrument("4", "TSLA"), instrument("5", std::nullopt),
      instrument("6", std::nullopt),                     // absent symbol is a key like any other
      instrument("7", "AAPL"), instrument("8", "TSLA"),  // duplicate within one batch
  }});

  std::vector<std::pair<OptText, OptText>> got;
  for (const Instrument& i : state.instruments) got.emplace_back(i.id, i.symbol);
  const std::vector<std::pair<OptText, OptText>> expected = {
      {"7", "AAPL"}, {"3", "MSFT"}, {"8", "TSLA"}, {"6", std::nullopt}};
  EXPECT_EQ(got, expected);
}

TEST(PositionSymbols, FilledFromInstrumentWithSameId) {
  struct Case {
    const char* name;
    Position position;
    OptText symbol;
  };
  // Takes the position by value, so the caller's copy stays as it was.
  auto with_symbol = [](Position p, std::string symbol) {
    p.symbol = std::move(symbol);
    return p;
  };
  // Here the key exists but lacks the instrument id, which is not the same as a position without a
  // key. Neither may be given a symbol.
  auto key_without_instrument_id = [] {
    Position p = position("p");
    p.positionKey = PositionKey{std::nullopt, "code"};
    return p;
  };
  // The search ends at the first instrument with the id. Id 7 gives AAPL and not DUP, and id 8
  // gives nothing, because its first entry has no symbol and LATER is not tried. A symbol that is
  // already there wins over the list, so KEEP is not replaced by MSFT.
  const std::vector<Case> cases = {
      {"found, first entry with the id wins", position("p", "7"), "AAPL"},
      {"no instrument with the id", position("p", "99"), std::nullopt},
      {"already has a symbol", with_symbol(position("p", "9"), "KEEP"), "KEEP"},
      {"first entry with the id has no symbol", position("p", "8"), std::nullopt},
      {"no position key", position("p"), std::nullopt},
      {"key without instrument id", key_without_instrument_id(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    // NOID stands first and has no id. If an absent position id were compared with an absent
    // instrument id, they would match and the position would wrongly be given this symbol.
    state.instruments = {instrument(std::nullopt, "NOID"), instrument("7", "AAPL"),
                         instrument("7", "DUP"),           instrument("8", std::nullopt),
                         instrument("8", "LATER"),         instrument("9", "MSFT")};

    // An empty account id before any account is applied at once, so the symbol is filled in
    // without parking.
    state.apply(event::Positions{"", {c.position}});

    ASSERT_EQ(state.positions.size(), 1u);
    EXPECT_EQ(state.positions[0].symbol, c.symbol);
  }
}

// Symbols must be looked up when a parked list is released. Doing it only on arrival would leave
// this position without one, since instrument 7 was unknown then.
TEST(PositionSymbols, ParkedPositionsFilledWhenReleased) {
  AppState state;
  state.apply(event::Positions{"B", {position("p", "7")}});
  // The instrument becomes known only after the positions were parked.
  state.apply(event::Instruments{{instrument("7", "AAPL")}});

  state.apply(accounts_event("B"));

  ASSERT_EQ(state.positions.size(), 1u);
  EXPECT_EQ(state.positions[0].symbol, "AAPL");
}

// ---------------------------------------------------------------------------
// Short locates, routes and settings.

ShortLocateRequest locate(std::string id, ShortLocateStatus status) {
  // The symbol is the same for each request, so a match by symbol instead of id would show up as a
  // wrong replacement.
  ShortLocateRequest r;
  r.id = std::move(id);
  r.symbol = "AAPL";
  r.status = status;
  return r;
}

// The quoted request takes the place of the pending one with the same id and stays ahead of
// request 2. Appending it instead would leave two entries for id 1.
TEST(ShortLocates, UpdateReplacesSameIdInPlaceOrAppends) {
  AppState state;
  state.apply(event::ShortLocateUpdate{locate("1", ShortLocateStatus::Pending)});
  state.apply(event::ShortLocateUpdate{locate("2", ShortLocateStatus::Pending)});
  ShortLocateRequest quoted = locate("1", ShortLocateStatus::Quoted);
  quoted.quote = ShortLocateQuote{"2024-01-02T15:00:00Z", 100, 0.01, 1.0};
  state.apply(event::ShortLocateUpdate{quoted});

  EXPECT_EQ(state.short_locates,
            (std::vector<ShortLocateRequest>{quoted, locate("2", ShortLocateStatus::Pending)}));
}

// These events carry the complete content, so nothing is merged: after the second round OPTION is
// gone from the routes, and a and b are gone from the settings.
TEST(WholesaleReplacement, LaterEventReplacesEarlierContent) {
  AppState state;
  state.apply(event::ShortLocateDestinations{{"X", "Y"}});
  state.apply(event::DefaultRoutes{{{"STOCK", {{"route", "SMART"}}}, {"OPTION", {}}}});
  state.apply(event::UserSettings{{{"a", "1"}, {"b", "2"}}});

  state.apply(event::ShortLocateDestinations{{"Z"}});
  state.apply(event::DefaultRoutes{{{"STOCK", {{"route", "DIRECT"}}}}});
  state.apply(event::UserSettings{{{"c", "3"}}});
  // An idle stream brings no content, so it must leave what was just stored alone.
  state.apply(event::StreamIdle{});

  EXPECT_EQ(state.short_locate_destinations, std::vector<std::string>{"Z"});
  EXPECT_EQ(state.default_routes, (std::map<std::string, std::map<std::string, std::string>>{
                                      {"STOCK", {{"route", "DIRECT"}}}}));
  EXPECT_EQ(state.user_settings, (std::map<std::string, std::string>{{"c", "3"}}));
}

// The settings key is built from the prefix DEFAULT_ORDER_ROUTE_, the current account's id, one
// blank and STOCK. With A current, only "DEFAULT_ORDER_ROUTE_A STOCK" counts; another account, a
// missing blank or another asset type does not.
TEST(UserRoute, NeedsCurrentAccountAndExactKey) {
  struct Case {
    const char* name;
    OptText current;
    std::string key;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"current account's key", "A", "DEFAULT_ORDER_ROUTE_A STOCK", true},
      {"no current account", std::nullopt, "DEFAULT_ORDER_ROUTE_A STOCK", false},
      {"other account's key", "A", "DEFAULT_ORDER_ROUTE_B STOCK", false},
      {"missing blank", "A", "DEFAULT_ORDER_ROUTE_ASTOCK", false},
      {"other asset type", "A", "DEFAULT_ORDER_ROUTE_A OPTION", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState state;
    // A is in the account list in every row, even where no account is current. Being listed is not
    // enough for its route to count.
    state.apply(accounts_event(c.current));
    state.apply(event::UserSettings{{{c.key, "SMART"}}});
    EXPECT_EQ(state.has_user_route(), c.expected);
  }
}

}  // namespace
}  // namespace quilldesk

/*
 * Runs the whole command line in-process through run_journal_cli and checks its exit status,
 * output and error text against hand-written expectations. Most tests use JournalToolTest, which
 * fills a scratch journal with kTradingDays first; those on the plain JournalFileTest write their
 * own orders and pass --db themselves. The expected numbers hang together across the export and
 * summary cases, so a change to the shared trading days has to be carried through them. Other
 * tests cover the time zone, the default path, a concurrent writer, a read-only file and bad
 * input.
 */
#include "journal_cli.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "trading/realized_pnl.hpp"
#include "trading_day_journal.hpp"

namespace quilldesk::journal {
namespace {

namespace fs = std::filesystem;

// Puts `end` after each row, the last one included, so the expected text also checks that the
// output ends with a line end.
std::string lines(const std::vector<std::string>& rows, const char* end) {
  std::string text;
  for (const auto& row : rows) text += row + end;
  return text;
}

// CSV records end in CR LF, while the JSON lines and the table end in a plain LF.
std::string csv(const std::vector<std::string>& rows) { return lines(rows, "\r\n"); }

// The order of these columns is part of the export's format: each expected CSV export row below
// lists its values in the same order, with realized_pnl last and left blank when the order closed
// nothing.
const std::string kHeader =
    // clang-format off
    "account,order_id,symbol,side,type,quantity,filled_quantity,limit_price,average_fill_price,status,"
    "time_in_force,created,modified,realized_pnl";
// clang-format on

class JournalToolTest : public JournalFileTest {
 protected:
  // The base fixture is set up first, then the journal is written to db_. The expected times carry
  // New York offsets, a zone this class does not set itself.
  void SetUp() override {
    JournalFileTest::SetUp();
    write_journal(db_, kTradingDays);
  }

  // Adds the program name in front, as argv has it, and points export and summary at the scratch
  // journal by appending --db. A test that needs the default path or another file has to call
  // run_journal_cli itself.
  JournalCliResult run(std::vector<std::string> args) {
    args.insert(args.begin(), "quilldesk-journal");
    if (args.size() > 1 && (args[1] == "export" || args[1] == "summary")) {
      args.push_back("--db");
      args.push_back(db_.string());
    }
    return run_journal_cli(args);
  }
};

// One successful run: `expected` is the complete standard output, and `name` is shown by
// SCOPED_TRACE when a check fails.
struct OutputCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
};

// Rows come out in the order the orders were first journaled, not by creation time: o9, created at
// 09:30 on the 5th, follows o6, created at 11:00. With --all-revisions an order's revisions stay
// together, oldest version first, so o1 shows filled quantities 0, 40 and 100.
TEST_F(JournalToolTest, ExportsMatchTheJournaledOrders) {
  // The P&L can be followed by hand. In ACC-1, o2 sells 60 of o1's 100 at 10.5 against 10, giving
  // 30. Then o4 sells 60 at 9.5, but only 40 are left to close, giving 40 * -0.5 = -20; the other
  // 20 open a short. In ACC-2, o7 sells 10 short at 12 and o8 buys them back at 11, giving 10,
  // which shows that o8 is not matched with ACC-1's shares. In TSLA, o6 closes o5's 5 at 210
  // against 200, giving 50.
  const OutputCase cases[] = {
      {"latest revision of every order, both accounts; P&L per account, FIFO",
       {"export"},
       csv({kHeader,
            // clang-format off
            "ACC-1,o1,AAPL,BUY,LIMIT,100,100,10,10,FILLED,DAY,2025-03-04T09:00:00-05:00,2025-03-04T09:02:00-05:00,",
            "ACC-1,o3,MSFT,BUY,LIMIT,10,0,300,,CANCELED,DAY,2025-03-04T09:10:00-05:00,2025-03-04T09:20:00-05:00,",
            "ACC-1,o2,AAPL,SELL,LIMIT,60,60,10.5,10.5,FILLED,DAY,2025-03-04T10:00:00-05:00,2025-03-04T10:00:30-05:00,"
            "30.00",
            "ACC-2,o7,AAPL,SELL,MARKET,10,10,,12,FILLED,DAY,2025-03-04T11:00:00-05:00,2025-03-04T11:00:00-05:00,",
            "ACC-2,o8,AAPL,BUY,LIMIT,10,10,11,11,FILLED,DAY,2025-03-04T11:30:00-05:00,2025-03-04T11:30:00-05:00,10.00",
            "ACC-1,o4,AAPL,SELL,LIMIT,60,60,9.5,9.5,FILLED,DAY,2025-03-04T22:00:00-05:00,2025-03-04T22:00:00-05:00,"
            "-20.00",
            "ACC-1,o5,TSLA,BUY,LIMIT,20,5,200,200,CANCELLED,DAY,2025-03-05T09:00:00-05:00,2025-03-05T09:30:00-05:00,",
            "ACC-1,o6,TSLA,SELL,LIMIT,5,5,210,210,FILLED,DAY,2025-03-05T11:00:00-05:00,2025-03-05T11:00:00-05:00,50.00",
            "ACC-2,o9,MSFT,BUY,MARKET,5,5,,310,FILLED,DAY,2025-03-05T09:30:00-05:00,2025-03-05T09:30:00-05:00,"})},
      // clang-format on
      {"one account as JSON lines",
       {"export", "--account", "ACC-2", "--format", "json"},
       lines(
           {R"({"account":"ACC-2","order_id":"o7","symbol":"AAPL","side":"SELL","type":"MARKET","quantity":10,)"
            // clang-format off
              R"("filled_quantity":10,"limit_price":null,"average_fill_price":12,"status":"FILLED",)"
              R"("time_in_force":"DAY","created":"2025-03-04T11:00:00-05:00",)"
              R"("modified":"2025-03-04T11:00:00-05:00","realized_pnl":null})",
              R"({"account":"ACC-2","order_id":"o8","symbol":"AAPL","side":"BUY","type":"LIMIT","quantity":10,)"
              R"("filled_quantity":10,"limit_price":11,"average_fill_price":11,"status":"FILLED",)"
              R"("time_in_force":"DAY","created":"2025-03-04T11:30:00-05:00",)"
              R"("modified":"2025-03-04T11:30:00-05:00","realized_pnl":10.00})",
              R"({"account":"ACC-2","order_id":"o9","symbol":"MSFT","side":"BUY","type":"MARKET","quantity":5,)"
              R"("filled_quantity":5,"limit_price":null,"average_fill_price":310,"status":"FILLED",)"
              R"("time_in_force":"DAY","created":"2025-03-05T09:30:00-05:00",)"
              R"("modified":"2025-03-05T09:30:00-05:00","realized_pnl":null})"},
             "\n")},
      // clang-format on
      {"every revision in version order (the re-delivered one too), P&L on the latest only; the "
       "22:00 local close "
       "belongs to its local day",
       {"export", "--all-revisions", "--account", "ACC-1", "--until", "2025-03-04"},
       csv({kHeader,
            // clang-format off
            "ACC-1,o1,AAPL,BUY,LIMIT,100,0,10,,WORKING,DAY,2025-03-04T09:00:00-05:00,2025-03-04T09:00:00-05:00,",
            "ACC-1,o1,AAPL,BUY,LIMIT,100,40,10,10,WORKING,DAY,2025-03-04T09:00:00-05:00,2025-03-04T09:01:00-05:00,",
            "ACC-1,o1,AAPL,BUY,LIMIT,100,100,10,10,FILLED,DAY,2025-03-04T09:00:00-05:00,2025-03-04T09:02:00-05:00,",
            "ACC-1,o3,MSFT,BUY,LIMIT,10,0,300,,WORKING,DAY,2025-03-04T09:10:00-05:00,2025-03-04T09:10:00-05:00,",
            "ACC-1,o3,MSFT,BUY,LIMIT,10,0,300,,CANCELED,DAY,2025-03-04T09:10:00-05:00,2025-03-04T09:20:00-05:00,",
            "ACC-1,o2,AAPL,SELL,LIMIT,60,60,10.5,10.5,FILLED,DAY,2025-03-04T10:00:00-05:00,2025-03-04T10:00:30-05:00,"
            "30.00",
            "ACC-1,o4,AAPL,SELL,LIMIT,60,60,9.5,9.5,FILLED,DAY,2025-03-04T22:00:00-05:00,2025-03-04T22:00:00-05:00,"
            "-20.00"})},
      // clang-format on
      {"a range after the opening fill still matches the close against it",
       {"export", "--since", "2025-03-05", "--until", "2025-03-05", "--account", "ACC-1"},
       csv({kHeader,
            // clang-format off
            "ACC-1,o5,TSLA,BUY,LIMIT,20,5,200,200,CANCELLED,DAY,2025-03-05T09:00:00-05:00,2025-03-05T09:30:00-05:00,",
            "ACC-1,o6,TSLA,SELL,LIMIT,5,5,210,210,FILLED,DAY,2025-03-05T11:00:00-05:00,2025-03-05T11:00:00-05:00,"
            "50.00"})},
      // clang-format on
      {"summary table, hand-computed: AAPL 30 + 10 - 20, TSLA 50",
       {"summary"},
       "Date       Symbol     Placed Filled Cancelled     Bought       Sold         P&L\n"
       "2025-03-04 AAPL            5      5         0        110        130       20.00\n"
       "2025-03-04 MSFT            1      0         1          0          0        0.00\n"
       "2025-03-05 MSFT            1      1         0          5          0        0.00\n"
       "2025-03-05 TSLA            2      1         1          5          5       50.00\n"
       "-------------------------------------------------------------------------------\n"
       "TOTAL                      9      7         2        120        135       70.00\n"},
      {"an empty range still has its header and a zero total",
       {"summary", "--format", "csv", "--since", "2025-03-06"},
       csv({"date,symbol,placed,filled,cancelled,bought,sold,realized_pnl",
            "TOTAL,,0,0,0,0,0,0.00"})},
  };
  // The summary's quantities follow from the same orders: AAPL bought is 100 + 10 and sold is 60 +
  // 10 + 60. The cancelled o5 still adds the 5 it had filled to TSLA's bought quantity, although
  // it counts under Cancelled and not under Filled. Each output is compared byte for byte, so
  // column widths and line ends count too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run(c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(JournalToolTest, DaysAreLocalDaysAndPnlIsTheTradingDays) {
  // In UTC, ACC-1's 03:00Z close is placed on the 5th, not the 4th; its P&L
  // stays on the 4th, its New York trading day, as in the terminal.
  use_time_zone("UTC");
  // The close is o4: 22:00 in New York on the 4th is 03:00 on the 5th in UTC. The AAPL line
  // therefore has one order placed and 60 sold, while its -20.00 belongs to the 4th and falls
  // outside the range, leaving 0.00 there and 50.00 in the total.
  const auto result = run({"summary", "--format", "csv", "--since", "2025-03-05"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, csv({"date,symbol,placed,filled,cancelled,bought,sold,realized_pnl",
                             "2025-03-05,AAPL,1,1,0,0,60,0.00", "2025-03-05,MSFT,1,1,0,5,0,0.00",
                             "2025-03-05,TSLA,2,1,1,5,5,50.00", "TOTAL,,4,3,1,10,65,50.00"}));
}

TEST_F(JournalToolTest, DefaultDatabaseIsTheTerminals) {
  // This second journal holds just the last trading day, while the fixture's db_ holds them all.
  // Finding o9 but not o1 in the output tells which of the two was read.
  const fs::path home = dir_ / "home";
  write_journal(home / ".local" / "share" / "quilldesk" / "orders.db", {kTradingDays.back()});
  // HOME points at the scratch directory and XDG_DATA_HOME is unset, so the path has to come from
  // HOME. The lambda limits the change to this one run: both variables are put back when it
  // returns, before any check can leave the test early.
  const auto result = [&] {
    const test_support::ScopedEnv env("HOME", home.string());
    const test_support::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    return run_journal_cli({"quilldesk-journal", "export", "--format", "json"});
  }();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(R"("order_id":"o9")"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find(R"("order_id":"o1")"), std::string::npos) << result.out;
}

TEST_F(JournalToolTest, ReadsWhileAWriterHoldsTheDatabase) {
  // The terminal's writer keeps its connection open, and another writer is
  // in the middle of a transaction: the export sees what is committed.
  auto writer = JournalWriter::open(db_);
  ASSERT_TRUE(writer) << writer.error();
  SQLite::Database other(db_.string(), SQLite::OPEN_READWRITE);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, so the export below runs while the lock is
  // held and an inserted row is still uncommitted.
  other.exec("BEGIN IMMEDIATE");
  other.exec(
      "INSERT INTO orders (account_id, order_id, version, status) VALUES ('ACC-1', 'uncommitted', "
      "1, 'WORKING')");
  // Read after the insert, so a difference found later cannot come from the writers' own setup.
  const std::string before = test_support::read_file(db_);

  const auto result = run({"export", "--account", "ACC-1"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("ACC-1,o6,"), std::string::npos);
  EXPECT_EQ(result.out.find("uncommitted"), std::string::npos);
  EXPECT_EQ(test_support::read_file(db_), before) << "the reader changed the journal";
  other.exec("COMMIT");

  // The same command run again now finds the row, which proves that its absence before was due to
  // the open transaction and not to the row itself.
  const auto after_commit = run({"export", "--account", "ACC-1"});
  EXPECT_NE(after_commit.out.find("ACC-1,uncommitted,"), std::string::npos) << after_commit.out;
}

TEST_F(JournalToolTest, ReadingNeverChangesTheFile) {
  // For an ordinary user the summary now has to work without permission to write the file. The
  // checks below are EXPECT, not ASSERT, so a failed one still lets the last line give the
  // permission back.
  fs::permissions(db_, fs::perms::owner_read);
  const std::string before = test_support::read_file(db_);
  const auto result = run({"summary"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(test_support::read_file(db_), before);
  fs::permissions(db_, fs::perms::owner_read | fs::perms::owner_write);
}

// Day 1 BUY 100 @ 10 held overnight; day 2 BUY 100 @ 20, SELL 100 @ 21, all
// sent as OPENING as the hotkeys send them. The sell closes day 1's lot
// (+1100), and the journal says so on day 2, as the terminal does from the
// connect snapshot's 100 @ 10.
TEST_F(JournalFileTest, OvernightLotClosesFirstAsInTheTerminal) {
  // The two lots tell the matching order apart: against day 1's lot the sell makes 100 * (21 - 10)
  // = 1100, against day 2's lot it would make 100 * (21 - 20) = 100.
  const std::vector<std::vector<Revision>> days = {
      {{"ACC-1", "d1", 1, "AAPL", "BUY", "LIMIT", "FILLED", 100, 10.0, 100, 10.0, "OPENING",
        "2025-03-04T15:00:00Z", "2025-03-04T15:00:00Z"}},
      {{"ACC-1", "d2", 1, "AAPL", "BUY", "LIMIT", "FILLED", 100, 20.0, 100, 20.0, "OPENING",
        "2025-03-05T15:00:00Z", "2025-03-05T15:00:00Z"},
       {"ACC-1", "d3", 1, "AAPL", "SELL", "LIMIT", "FILLED", 100, 21.0, 100, 21.0, "OPENING",
        "2025-03-05T15:30:00Z", "2025-03-05T15:30:00Z"}},
  };
  write_journal(db_, days);
  const auto result = run_journal_cli(
      {"quilldesk-journal", "summary", "--format", "csv", "--db", db_.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, csv({"date,symbol,placed,filled,cancelled,bought,sold,realized_pnl",
                             "2025-03-04,AAPL,1,1,0,100,0,0.00",
                             "2025-03-05,AAPL,2,2,0,100,100,1100.00",
                             "TOTAL,,3,3,0,200,100,1100.00"}));

  // The terminal's side of the comparison gets day 2's orders alone; day 1 reaches it only as the
  // opening position of 100 at 10. The map must match exactly, so d2, which closes nothing, may
  // not have an entry.
  std::vector<Order> session;
  for (const Revision& r : days[1]) session.push_back(revision_order(r));
  const OpeningPositions snapshot = {
      {"AAPL", OpeningPosition{100, 10.0, "2025-03-05T13:30:00Z"}}};
  EXPECT_EQ(realized_pnl(session, snapshot), (std::map<std::string, double>{{"d3", 1100.0}}));
}

TEST_F(JournalFileTest, SummaryTableFitsEightyColumns) {
  // A long symbol with multi-byte characters is cut at a character boundary.
  write_journal(db_,
                {{{"ACC-1", "w1", 1, "ÄÖÜVERYLONGSYMBOL", "BUY", "LIMIT", "FILLED", 1234567.5, 1.0,
                   1234567.5, 1.0, "OPENING", "2025-03-04T14:00:00Z", "2025-03-04T14:00:00Z"}}});
  // The symbol column keeps 10 characters, here ÄÖÜVERYLON, which take 13 bytes in UTF-8 because
  // each umlaut takes two. Cutting or padding by bytes would shift the columns after it. The
  // quantity 1234567.5 must appear in full, without an exponent, and the lines stay at 79
  // characters.
  const auto result = run_journal_cli({"quilldesk-journal", "summary", "--db", db_.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Date       Symbol     Placed Filled Cancelled     Bought       Sold         P&L\n"
            "2025-03-04 ÄÖÜVERYLON      1      1         0  1234567.5          0        0.00\n"
            "-------------------------------------------------------------------------------\n"
            "TOTAL                      1      1         0  1234567.5          0        0.00\n");
}

// One failing run. Only the start of the error text is given, so a case can leave out wording that
// it does not depend on.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err_start;
};

// Status 1 is for a command that was understood but could not be carried out, such as a bad file
// or date; status 2 is for a command line that does not parse. Neither may write to standard
// output.
TEST_F(JournalToolTest, BadInputGetsOneLineAndItsStatus) {
  {
    // The inner block closes other.db before the tool opens it. That database does have a table
    // named orders, so the name alone must not be enough to pass for a journal.
    std::ofstream(dir_ / "notes.txt") << "not a database at all\n";
    SQLite::Database other((dir_ / "other.db").string(),
                           SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    other.exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, note TEXT)");
  }
  const std::string missing = (dir_ / "missing.db").string();
  const std::string notes = (dir_ / "notes.txt").string();
  const std::string other = (dir_ / "other.db").string();
  const std::string db = db_.string();
  const FailureCase cases[] = {
      {"missing file",
       {"export", "--db", missing},
       1,
       "quilldesk-journal: no journal at " + missing + "\n"},
      {"a file that is not a database",
       {"summary", "--db", notes},
       1,
       "quilldesk-journal: " + notes + " is not a quilldesk order journal\n"},
      {"a database without the journal's columns",
       {"export", "--db", other},
       1,
       "quilldesk-journal: " + other + " is not a quilldesk order journal\n"},
      {"date without leading zeros",
       {"export", "--db", db, "--since", "2025-3-04"},
       1,
       "quilldesk-journal: invalid date for --since: '2025-3-04' (expected YYYY-MM-DD)\n"},
      {"a day that does not exist",
       {"summary", "--db", db, "--until", "2025-02-29"},
       1,
       "quilldesk-journal: invalid date for --until: '2025-02-29' (expected YYYY-MM-DD)\n"},
      {"a date with a time",
       {"export", "--db", db, "--since", "2025-03-04T00:00"},
       1,
       "quilldesk-journal: invalid date"},
      {"no command", {}, 2, "A subcommand is required"},
      {"unknown option", {"export", "--db", db, "--verbose"}, 2, "The following argument"},
      {"unknown format", {"export", "--db", db, "--format", "xml"}, 2, "--format: xml not in"},
      {"account is an export option",
       {"summary", "--db", db, "--account", "ACC-1"},
       2,
       "The following argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "quilldesk-journal");
    const auto result = run_journal_cli(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.err_start)) << result.err;
    // The one-line rule is checked for status 1 alone; the parser's messages for status 2 are free
    // to run longer.
    if (c.status == 1) {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
}

}  // namespace
}  // namespace quilldesk::journal

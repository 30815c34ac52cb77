/*
 * Checks the small pieces under the command-line tool one at a time: CSV quoting, parsing of
 * stored times, the summary's buy and sell sums, and conversion to local time. The first three are
 * tables of cases on plain values and need no database. The local time test uses the journal
 * fixture because it depends on the process's time zone.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv_field.hpp"
#include "journal_reader.hpp"
#include "journal_summary.hpp"
#include "journal_time.hpp"
#include "trading_day_journal.hpp"

namespace quilldesk::journal {
namespace {

TEST(CsvRecord, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::string expected;
  };
  // A field is quoted for a comma, a quote, a CR or an LF. In the quotes case the final quote of
  // the text is doubled and then followed by the closing one, hence three in a row.
  const Case cases[] = {
      {"plain fields and an empty one", {"AAPL", "", "10.5"}, "AAPL,,10.5\r\n"},
      {"comma", {"BRK,B", "x"}, "\"BRK,B\",x\r\n"},
      {"quotes are doubled", {"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {"line breaks stay inside the quotes", {"a\nb", "c\rd"}, "\"a\nb\",\"c\rd\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    append_csv_record(out, c.fields);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(JournalTime, ParsesTheJournalsUtcForms) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // Fractions are dropped, a missing zone is read as UTC, and an offset is applied: 09:05:09-05:00
  // is 14:05:09Z. One second before 1970 gives -1, a valid result, so failure needs the empty
  // optional.
  const Case cases[] = {
      {"2025-03-04T14:05:09Z", 1741097109},
      {"2025-03-04T14:05:09.250Z", 1741097109},
      {"2025-03-04 14:05:09", 1741097109},  // SQLite's datetime('now')
      {"2025-03-04T09:05:09-05:00", 1741097109},
      {"2025-03-04T14:05:09", 1741097109},
      {"1969-12-31T23:59:59Z", -1},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-03-04T24:00:00Z", std::nullopt},
      {"2025-03-04T14:05:09Zjunk", std::nullopt},
      {"2025-03-04T14:05:09.Z", std::nullopt},
      {"2025-03-04", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_utc_time(c.text), c.seconds);
  }
}

// A side the terminal does not know is no sell in the summary either.
TEST(JournalSummary, OnlyBuyAndSellCountAsBoughtAndSold) {
  struct Case {
    const char* name;
    std::optional<std::string> side;
    double bought;
    double sold;
  };
  const Case cases[] = {
      {"buy", "BUY", 10, 0},
      {"sell", "SELL", 0, 10},
      {"buy followed by escape codes", "BUY\x1b[31m", 0, 0},
      {"no side", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order only points to this row, so the row has to stay alive until summarize returns.
    JournalRow row;
    row.instrument = "AAPL";
    row.side = c.side;
    row.status = "FILLED";
    row.filled_quantity = 10;
    OrderHistory order;
    order.latest = &row;
    order.created = LocalTime{"2025-03-04T09:05:09-05:00", "2025-03-04"};
    const auto lines = summarize({order}, std::nullopt, std::nullopt);
    ASSERT_EQ(lines.size(), 2u);  // the day's AAPL line and the total
    EXPECT_EQ(lines[0].bought, c.bought);
    EXPECT_EQ(lines[0].sold, c.sold);
    // An order with an unknown side still counts as filled, although its 10 shares are in neither
    // sum.
    EXPECT_EQ(lines[0].filled, 1);
  }
}

class LocalTimeTest : public JournalFileTest {};

TEST_F(LocalTimeTest, ShowsTheZonesOffsetAcrossDaylightSaving) {
  EXPECT_EQ(to_local(1741097109).iso, "2025-03-04T09:05:09-05:00");
  EXPECT_EQ(to_local(1741097109).day, "2025-03-04");
  EXPECT_EQ(to_local(*parse_utc_time("2025-07-01T03:30:00Z")).iso, "2025-06-30T23:30:00-04:00");
  // The zone changes within one process, so to_local must follow it; India's half-hour offset also
  // checks the minutes.
  use_time_zone("Asia/Kolkata");
  EXPECT_EQ(to_local(1741097109).iso, "2025-03-04T19:35:09+05:30");
}

}  // namespace
}  // namespace quilldesk::journal

namespace quilldesk::journal {
namespace {

}  // namespace
}  // namespace quilldesk::journal

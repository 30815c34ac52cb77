// Screen tests of render(): whole screens or rows as literal lines, then the
// styles of the cells under the texts that carry meaning.
#include "render.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/version.hpp"
#include "screen_check.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using term::Color;
using tui::App;
using tui::InputMode;

// The tests share one path: an App from test_app() is put into a state by setting its fields
// directly, draw_screen() renders it into a term::Buffer, and the buffer is read back as lines of
// text and as cell styles. State has to be complete before the draw, because the buffer is a
// snapshot of that moment. Table-driven tests build a fresh App for each case, and the two
// fixtures give each test its own, so nothing carries over. Row numbers in the expectations depend
// on the screen height, since the tables below the quote line move and grow with it. Popups are
// opened through app.mode and checked together with what they cover.
constexpr std::uint16_t kWidth = 120;
// Twenty lines divide into 1 for the header, 4 for the metrics box, 1 for the quote, 5 for
// positions, 8 for orders and 1 for the status. The literal row numbers in the tests drawn at this
// height rest on that split.
constexpr std::uint16_t kHeight = 20;
// Tall enough for three rows in the positions table (6 + 9 table lines).
constexpr std::uint16_t kTall = 22;
constexpr std::uint16_t kHeaderRow = 0;
// The quote line follows the header (row 0) and the four-line metrics box (rows 1 to 4), so it
// stays at 5 whatever the height.
constexpr std::uint16_t kQuoteRow = 5;
// Derived from kHeight, so it is 19 and fits just the screens drawn 20 lines high; at kTall the
// status line is on row 21.
constexpr std::uint16_t kStatusRow = kHeight - 1;

// Returns one line as screen_lines() gives it, without the blanks at its right end, which is why
// expected texts stop at their last visible character. The row must exist on the screen, as the
// index is not checked.
std::string row_text(const term::Buffer& screen, std::uint16_t y) {
  return screen_lines(screen)[y];
}

// The status row as render() draws it: `help`, then the version text at the
// right edge. The version names the commit of the build, so it is taken from
// version_text() rather than written out.
// A text's characters, one string each (every one here is one cell wide).
std::vector<std::string> cells_of(std::string_view text) {
  std::vector<std::string> cells;
  // Each pass takes one lead byte plus the continuation bytes after it, so one UTF-8 character
  // becomes one string. For "…" (E2 80 A6) the length grows from 1 to 3 and the next pass starts
  // behind it. Empty text gives an empty list.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for them
    // and for no other byte. The cast keeps a signed char from turning negative before the mask.
    while (at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
      ++length;
    cells.emplace_back(text.substr(at, length));
    at += length;
  }
  return cells;
}

// Builds the expected row for a given screen width; callers drawing narrower than kWidth must pass
// their own width, or the version would be expected in the wrong column.
std::string status_row(std::string_view help, std::size_t width = kWidth) {
  const std::string version = fmt::format("v{}", version_text());
  // One column stays blank to the right of the version. With an 8-character version at width 120
  // the help gets 120 - 1 - 8 = 111 columns. The subtraction is unsigned, so width must be greater
  // than the version's length.
  const std::size_t room = width - 1 - version.size();
  // The version covers the end of a help longer than the room left to it.
  std::string shown;
  const auto cells = cells_of(help);
  // Cutting by cells rather than bytes keeps arrows and "…" in one piece and makes the cut fall on
  // a screen column.
  for (std::size_t i = 0; i < cells.size() && i < room; ++i) shown += cells[i];
  // The help is padded to exactly `room` columns, which puts the version at the same column
  // whether the help was short or cut. fmt measures this padding in display width, so a three-byte
  // arrow counts as one.
  return fmt::format("{:<{}}{}", shown, room, version);
}

TEST(MainScreen, DisconnectedStartScreen) {
  App app = test_app();
  // Nothing is connected and no data is set, so this draw fixes the placeholders: "--" for each
  // metric, empty tables with their titles, and the hint in place of a quote.
  const term::Buffer screen = draw_screen(app, kWidth, kHeight);
  EXPECT_TRUE(ScreenShows(
      screen, {
                  // clang-format off
      " dxTrade   press c to connect   DISCONNECTED",
      "┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐",
      "│  Equity --     BP --     Open P&L --                                                                                 │",
      "│  Day RPL --     Margin --                                                                                            │",
      "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
      "  navigate to a position or order — that symbol becomes active for hotkeys",
      "┌ Positions (0) — Tab:switch ──────────────────────────────────────────────────────────────────────────────────────────┐",
      "│Symbol         Qty          Avg/sh       Cost tot       Last            Mkt value       Unrl P&L                      │",
      "│                                                                                                                      │",
      "│                                                                                                                      │",
      "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
      "┌ Orders (0) ──────────────────────────────────────────────────────────────────────────────────────────────────────────┐",
      "│Symbol      Side     Type    Qty      Limit     Fill     P&L        Status        Time                                │",
      "│                                                                                                                      │",
      "│                                                                                                                      │",
      "│                                                                                                                      │",
      "│                                                                                                                      │",
      "│                                                                                                                      │",
      "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
      status_row(" c:connect  Esc:config  ?:help  q:quit"),
                  // clang-format on
              }));
  EXPECT_TRUE(TextStyled(screen, kHeaderRow, " dxTrade ", {Color::Black, Color::Cyan, true}));
  EXPECT_TRUE(
      TextStyled(screen, kHeaderRow, "  press c to connect", {Color::White, Color::Reset, false}));
  // The blanks around the word belong to the badge and carry its red background, though the row
  // text above ends at the last letter.
  EXPECT_TRUE(TextStyled(screen, kHeaderRow, " DISCONNECTED ", {Color::White, Color::Red, true}));
  // The metrics: grey labels, bold values, and "--" grey even where a sign colour would go.
  EXPECT_TRUE(TextStyled(screen, 2, "  Equity ", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, 2, "--", {Color::White, Color::Reset, true}));
  // The last argument picks the occurrence, counting from zero. Row 2 has three "--" (Equity, BP,
  // Open P&L), so 2 means the Open P&L one, while the line before tests Equity.
  EXPECT_TRUE(TextStyled(screen, 2, "--", {Color::DarkGray, Color::Reset, true}, 2));
  EXPECT_TRUE(TextStyled(screen, 3, "--", {Color::DarkGray, Color::Reset, true}));
  // Occurrence 1 on row 3 is the margin. It is white like Equity because margin has no sign
  // colour, whereas Day RPL before it does and turns dark grey when absent.
  EXPECT_TRUE(TextStyled(screen, 3, "--", {Color::White, Color::Reset, true}, 1));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "  navigate to a position", {Color::DarkGray}));
  // Focus: positions framed in cyan, orders in grey; headers yellow and bold.
  EXPECT_TRUE(TextStyled(screen, 6, "┌ Positions (0) — Tab:switch ─", {Color::Cyan}));
  EXPECT_TRUE(TextStyled(screen, 11, "┌ Orders (0) ─", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, 7, "Symbol", {Color::Yellow, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, kStatusRow, " c:connect  Esc:config  ?:help  q:quit", {Color::Gray}));
  // The trailing blank in the text takes in the last column of the screen, which status_row()
  // leaves free, so the version's colour must reach the edge.
  EXPECT_TRUE(
      TextStyled(screen, kStatusRow, fmt::format("v{} ", version_text()), {Color::DarkGray}));
}

// The header and the status line follow the connection state together.
TEST(MainScreen, HeaderAndStatusLineFollowTheSession) {
  // `setup` changes a fresh App just before it is drawn; the other fields are what the header and
  // the status row must then show. The badge is also listed apart from the header because its
  // style is checked including its surrounding blanks.
  struct Case {
    std::string name;
    std::function<void(App&)> setup;
    std::string header;
    std::string badge;
    CellStyle badge_style;
    std::string status_line;
  };
  // The full key help takes 106 columns. It is the same for the connected cases below, including
  // the one whose stream has ended, so the help follows the connection and not the badge.
  const std::string connected_help =
      // clang-format off
      status_row(" ?:help  ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh  Esc:config  q:quit");
  // clang-format on
  const std::vector<Case> cases = {
      {"disconnected IBKR",
       [](App& app) { app.config.broker.broker_type = BrokerType::Ibkr; },
       // clang-format off
       " IBKR   press c to connect   DISCONNECTED", " DISCONNECTED ", {Color::White, Color::Red, true},
       status_row(" c:connect  Esc:config  ?:help  q:quit")},
      // clang-format on
      {"connecting",
       [](App& app) { app.connecting = true; },
       // clang-format off
       " dxTrade   press c to connect   CONNECTING…", " CONNECTING… ", {Color::Black, Color::Yellow, true},
       status_row(" connecting…  ?:help  q:quit")},
      // clang-format on
      {"connected, no account yet",
       [](App& app) { connect(app, "ibkr"); },
       " ibkr    CONNECTED",
       " CONNECTED ",
       {Color::Black, Color::Green, true},
       connected_help},
      {"one paper account by its code",
       [](App& app) {
         connect(app);
         app.state.accounts = {account("A-1", "DU1234", true)};
         app.state.current_account = app.state.accounts[0];
       },
       // clang-format off
       " dxtrade   DU1234  PAPER   CONNECTED", " CONNECTED ", {Color::Black, Color::Green, true}, connected_help},
      // clang-format on
      {"two accounts, a live one without code",
       [](App& app) {
         connect(app);
         app.state.accounts = {account("A-1", std::nullopt, std::nullopt),
                               account("A-2", "DU2", true)};
         app.state.current_account = app.state.accounts[0];
       },
       " dxtrade   A-1  LIVE  (2 accounts — a:switch)   CONNECTED",
       " CONNECTED ",
       {Color::Black, Color::Green, true},
       connected_help},
      {"stream ended",
       [](App& app) {
         connect(app);
         app.stream_ended = true;
       },
       // clang-format off
       " dxtrade    STREAM ENDED", " STREAM ENDED ", {Color::White, Color::Red, true}, connected_help},
      // clang-format on
  };
  // Case by case, the header and the status row are read from the same buffer, so a state that
  // updates one and leaves the other behind fails here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    // Before a connection the header names the broker type from the configuration ("dxTrade",
    // "IBKR"); after connect() it shows the session's broker name ("dxtrade", "ibkr").
    c.setup(app);
    const term::Buffer screen = draw_screen(app, kWidth, kHeight);
    // The account part falls back step by step: the code if there is one ("DU1234"), otherwise the
    // id ("A-1"). An account without a paper flag reads LIVE, and the count with the switch hint
    // appears with two accounts but not with one.
    EXPECT_EQ(row_text(screen, kHeaderRow), c.header) << term::describe(screen);
    EXPECT_TRUE(TextStyled(screen, kHeaderRow, c.badge, c.badge_style));
    EXPECT_EQ(row_text(screen, kStatusRow), c.status_line) << term::describe(screen);
  }
}

// The status gets a blank on each side inside its own dark grey background, and the help then
// starts with two blanks. That gives the three blanks between "Disconnected" and "c:connect" in
// the expected row.
TEST(MainScreen, StatusTextFramedBeforeTheHelp) {
  App app = test_app();
  app.status = "Disconnected";
  const term::Buffer screen = draw_screen(app, kWidth, kHeight);
  EXPECT_EQ(row_text(screen, kStatusRow),
            // clang-format off
            status_row(" Disconnected   c:connect  Esc:config  ?:help  q:quit"));
  // clang-format on
  EXPECT_TRUE(TextStyled(screen, kStatusRow, " Disconnected ", {Color::White, Color::DarkGray}));
  EXPECT_TRUE(
      TextStyled(screen, kStatusRow, "  c:connect  Esc:config  ?:help  q:quit", {Color::Gray}));
}

// The version fills the end of the line over the key help, never over the
// status: at 80 columns "r:refresh" once turned into "r:refresv0.9.137".
TEST(MainScreen, VersionGivesWayToTheStatus) {
  // `version` says whether the version number must be found on the row. The same status is drawn
  // at two widths, so the width alone decides between the first two cases.
  struct Case {
    std::string name;
    std::uint16_t width;
    std::string status;
    bool version;
  };
  // This text is 60 characters, 62 with its framing blanks, so it fits whole even on the 80-column
  // screen. The multiplication sign and the arrow take several bytes but one column each.
  const std::string long_status = "Buy AAPL ×1 @ 189.53 → order 500003, and then some more text";
  const std::vector<Case> cases = {
      {"room for both", 120, long_status, true},
      {"no room: the status stays whole", 80, long_status, false},
      {"the help alone gives way to the version", 80, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    connect(app);
    app.status = c.status;
    const term::Buffer screen = draw_screen(app, c.width, kHeight);
    const std::string line = row_text(screen, kStatusRow);
    // With an empty status the search text would be just two blanks, which the key help contains
    // anyway, so the check would say nothing.
    if (!c.status.empty()) {
      EXPECT_NE(line.find(" " + c.status + " "), std::string::npos) << line;
    }
    // Looks for the start of the version rather than a whole expected row, so text that follows
    // the number does not matter. Comparing with c.version tests presence and absence in one line.
    EXPECT_EQ(line.find("v0.9.137") != std::string::npos, c.version) << line;
  }
}

// Open P&L and Day RPL take their colour from the sign, while equity, buying power and margin stay
// white. Zero counts as not negative and is therefore green.
TEST(MainScreen, MetricsValuesWithSignColours) {
  App app = test_app();
  connect(app);
  AccountMetrics metrics;
  metrics.equity = 25000.5;
  metrics.stockBuyingPower = 100000;
  // Three decimals on purpose: the screen shows two, so -12.345 must read -12.35 and keep its
  // minus sign.
  metrics.openPl = -12.345;
  metrics.dayClosedPl = 0.0;
  metrics.initialMargin = 1250.75;
  app.state.metrics = metrics;
  const term::Buffer screen = draw_screen(app, 80, kHeight);
  const auto lines = screen_lines(screen);
  EXPECT_EQ(lines[2],
            "│  Equity 25000.50     BP 100000.00     Open P&L -12.35                        │");
  EXPECT_EQ(lines[3],
            "│  Day RPL 0.00     Margin 1250.75                                             │");
  EXPECT_TRUE(TextStyled(screen, 2, "25000.50", {Color::White, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, 2, "100000.00", {Color::White, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, 2, "-12.35", {Color::Red, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, 3, "0.00", {Color::Green, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, 3, "1250.75", {Color::White, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, 3, "     Margin ", {Color::Gray}));
}

// A number that is not one shows as "--"; one too wide for its place as
// "…", and the values after it stay on the line.
TEST(MainScreen, HugeAndNonFiniteNumbersKeepTheirPlace) {
  App app = test_app();
  connect(app);
  // Designated initialisers must follow the order in which AccountMetrics declares its fields, so
  // new ones have to be inserted in that order. initialMargin is left unset and shows "--" just as
  // the infinite Day RPL does.
  app.state.metrics = AccountMetrics{.openPl = 795.50,
                                     .equity = 1e308,
                                     .stockBuyingPower = 170499.50,
                                     .dayClosedPl = -std::numeric_limits<double>::infinity()};
  app.active_symbol = "AAPL";
  // The bid is an ordinary number, the ask infinite and the last price NaN, so one row shows that
  // a bad value does not disturb the good one before it or the legend after it.
  set_quote(app, "AAPL", 189.50, std::numeric_limits<double>::infinity(), std::nan(""));
  const term::Buffer screen = draw_screen(app, 80, kHeight);
  // Equity of 1e308 would need more than 300 digits; it shrinks to "…", and the buying power and
  // open P&L after it still show in full.
  EXPECT_TRUE(row_text(screen, 2).starts_with("│  Equity …     BP 170499.50     Open P&L 795.50  "))
      << row_text(screen, 2);
  EXPECT_TRUE(row_text(screen, 3).starts_with("│  Day RPL --     Margin --  ")) << row_text(screen, 3);
  // Minus infinity is below zero, yet its placeholder must be dark grey and not red: the check for
  // a usable number comes ahead of the sign colour.
  EXPECT_TRUE(TextStyled(screen, 3, "--", {Color::DarkGray, Color::Reset, true}));
  // Compared by its beginning because the full hotkey legend does not fit in 80 columns after the
  // prices.
  EXPECT_TRUE(row_text(screen, kQuoteRow).starts_with("  AAPL  Bid 189.50  Ask --  Last --│  S-!"))
      << row_text(screen, kQuoteRow);
}

TEST(MainScreen, QuoteLineWithHotkeyLegend) {
  // Modifiers are shortened for the legend: Shift becomes S-, Ctrl C- and Alt M-. This string
  // includes the divider, which appears with the legend and is gone when there are no hotkeys.
  const std::string defaults =
      "│  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close";
  struct Case {
    std::string name;
    // Without a value no entry is put into the quotes map, which is a different state from an
    // entry whose prices are absent.
    std::optional<PriceQuote> quote;
    std::vector<HotkeyBinding> hotkeys;
    std::string line;
    // Has a default so that the cases above the last one can leave it out.
    bool delayed = false;
  };
  // Bid and Ask each end in two blanks but Last does not. So the divider follows "Last 10.02"
  // directly, while after a lone bid it stands two blanks away. Missing prices are left out along
  // with their labels. In the legend a quantity of 2.7 shows as ×2, a sell without a quantity as
  // ×1, and an action with no short label, such as "flatten", under its own name.
  const std::vector<Case> cases = {
      {"full quote, default hotkeys", PriceQuote{"AAPL", 10.0, 10.05, 10.02, std::nullopt},
       config::default_hotkeys(), "  AAPL  Bid 10.00  Ask 10.05  Last 10.02" + defaults},
      {"no quote", std::nullopt, config::default_hotkeys(), "  AAPL  no quote  " + defaults},
      {"only a last price", PriceQuote{"AAPL", std::nullopt, std::nullopt, 9.8, std::nullopt},
       config::default_hotkeys(), "  AAPL  Last 9.80" + defaults},
      {"bid and ask, no hotkeys",
       PriceQuote{"AAPL", 10.0, 10.05, std::nullopt, std::nullopt},
       {},
       "  AAPL  Bid 10.00  Ask 10.05"},
      {"other key strings and actions",
       PriceQuote{"AAPL", 10.0, std::nullopt, std::nullopt, std::nullopt},
       {{"Ctrl+Alt+k", "limit_buy", 2.7, std::nullopt},
        {"Shift+F5", "limit_sell", std::nullopt, 0.1},
        {"Enter", "flatten", std::nullopt, std::nullopt}},
       "  AAPL  Bid 10.00  │  C-M-k:buy×2  S-F5:sell×1  Enter:flatten"},
      {"delayed quote",
       PriceQuote{"AAPL", 10.0, 10.05, 10.02, std::nullopt},
       {},
       "  AAPL  Bid 10.00  Ask 10.05  Last 10.02 (delayed)",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    app.config.hotkeys = c.hotkeys;
    app.active_symbol = "AAPL";
    // The quote must be stored before the delayed flag is set on it: storing afterwards would
    // replace the entry and lose the flag.
    if (c.quote) app.state.quotes["AAPL"] = *c.quote;
    if (c.delayed) app.state.quotes["AAPL"].delayed = true;
    const term::Buffer screen = draw_screen(app, kWidth, kHeight);
    EXPECT_EQ(row_text(screen, kQuoteRow), c.line) << term::describe(screen);
    EXPECT_TRUE(TextStyled(screen, kQuoteRow, "AAPL", {Color::White, Color::Reset, true}));
  }
}

// Labels and the divider recede in dark grey, bid is green and ask red, both bold, and the last
// price is white. Each label is tested with its trailing blank, so the price's colour must start
// exactly at its first digit.
TEST(MainScreen, QuoteLineStyles) {
  App app = test_app();
  app.active_symbol = "AAPL";
  set_quote(app, "AAPL", 10.0, 10.05, 10.02);
  const term::Buffer screen = draw_screen(app, kWidth, kHeight);
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "Bid ", {Color::DarkGray}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "10.00", {Color::Green, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "Ask ", {Color::DarkGray}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "10.05", {Color::Red, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "Last ", {Color::DarkGray}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "10.02", {Color::White}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "│  ", {Color::DarkGray}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "S-!:buy×1", {Color::Cyan}));
  EXPECT_TRUE(TextStyled(screen, kQuoteRow, "S-X:close", {Color::Cyan}));
}

TEST(MainScreen, QuoteAgeShowsOnceAQuoteIsOlderThanFiveSeconds) {
  using namespace std::chrono_literals;
  struct Case {
    std::string name;
    // An absent age leaves changed_at untouched, which must not be read as a very old quote: such
    // a row carries no age mark.
    std::optional<std::chrono::milliseconds> age;  // absent: never stamped
    PriceQuote quote;
    std::string shown;  // between the symbol and the legend
  };
  const PriceQuote full{"AAPL", 10.0, 10.05, 10.02, std::nullopt};
  const PriceQuote no_last{"AAPL", 10.0, 10.05, std::nullopt, std::nullopt};
  // The limit is exclusive: at exactly 5 s nothing is added. Part seconds are dropped, so 12,900
  // ms reads "12 s old" and not 13. Without a last price the two blanks after Ask and the mark's
  // own leading blank make three.
  const std::vector<Case> cases = {
      {"fresh", 1s, full, "Bid 10.00  Ask 10.05  Last 10.02"},
      {"exactly five seconds", 5s, full, "Bid 10.00  Ask 10.05  Last 10.02"},
      {"older, whole seconds", 12'900ms, full, "Bid 10.00  Ask 10.05  Last 10.02 (12 s old)"},
      {"without a last price", 61s, no_last, "Bid 10.00  Ask 10.05   (61 s old)"},
      {"unknown age", std::nullopt, full, "Bid 10.00  Ask 10.05  Last 10.02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    // A single hotkey gives a short, fixed legend, so the expected row can be put together from
    // `shown` and one literal.
    app.config.hotkeys = {{"Shift+X", "close_position", std::nullopt, std::nullopt}};
    app.active_symbol = "AAPL";
    app.state.quotes["AAPL"] = c.quote;
    // The App's own clock is set to a fixed moment, so ages are exact and do not depend on how
    // long the test takes to run.
    app.now = std::chrono::system_clock::time_point{} + 1000h;
    // Runs after the quote is stored, since it stamps that entry; the age is the distance back
    // from app.now.
    if (c.age) app.state.quotes["AAPL"].changed_at = app.now - *c.age;
    const term::Buffer screen = draw_screen(app, kWidth, kHeight);
    EXPECT_EQ(row_text(screen, kQuoteRow), "  AAPL  " + c.shown + "│  S-X:close")
        << term::describe(screen);
    if (c.shown.ends_with("old)")) {
      // The substring starts at the blank before the bracket, so the yellow must cover that blank
      // and run through to "old)".
      EXPECT_TRUE(
          TextStyled(screen, kQuoteRow, c.shown.substr(c.shown.find(" (")), {Color::Yellow}));
    }
  }
}

// The daily loss lock as the header shows it: 100 AAPL bought yesterday at
// 10.00 and sold today at 5.00 lose 500 today (New York days).
TEST(MainScreen, RiskLockBadgeAppearsAndLifts) {
  using namespace std::chrono;
  // New York is five hours behind UTC on these dates, as daylight saving time has not started yet.
  // So 15:00 UTC is 10:00 there, 05:00 UTC is midnight, and 04:59 UTC on the 5th is still 23:59 on
  // the 4th.
  const auto today = sys_days{2026y / March / 4} + 15h;    // 10:00 in New York
  const auto next_day = sys_days{2026y / March / 5} + 5h;  // New York midnight
  const auto late_today = sys_days{2026y / March / 5} + 4h + 59min;
  // The purchase is the same in each case; what varies is the limit, when the sale happened, the
  // open P&L and the clock.
  struct Case {
    std::string name;
    std::optional<double> limit;
    std::string sold_at;  // time of the closing sale
    std::optional<double> open_pl;
    system_clock::time_point now;
    bool locked;
  };
  // The lock compares the day's realized and open P&L together with the limit, and reaching it is
  // enough. -500 locks at 500 but not at 500.01; an open gain of 0.01 makes it -499.99 and lifts
  // it; an open loss of 100 makes it -600 and meets a limit of 600. A sale at 04:59:59Z on the 4th
  // is 23:59:59 on the 3rd in New York, so it belongs to yesterday despite its UTC date.
  const std::vector<Case> cases = {
      {"today's loss reaches the limit", 500.0, "2026-03-04T14:30:00Z", std::nullopt, today, true},
      {"still locked late in the New York day", 500.0, "2026-03-04T14:30:00Z", std::nullopt,
       late_today, true},
      {"open profit lifts it", 500.0, "2026-03-04T14:30:00Z", 0.01, today, false},
      {"open loss adds to it", 600.0, "2026-03-04T14:30:00Z", -100.0, today, true},
      {"the next day lifts it", 500.0, "2026-03-04T14:30:00Z", std::nullopt, next_day, false},
      {"a loss taken yesterday does not count", 500.0, "2026-03-04T04:59:59Z", std::nullopt, today,
       false},
      {"loss short of the limit", 500.01, "2026-03-04T14:30:00Z", std::nullopt, today, false},
      {"no limit set", std::nullopt, "2026-03-04T14:30:00Z", -1e6, today, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    connect(app);
    app.config.risk.daily_loss_limit = c.limit;
    // The metrics object has to exist before openPl is written through the arrow on the next line.
    // With open_pl absent the account has metrics but no open P&L, and the realized loss counts
    // alone.
    app.state.metrics = AccountMetrics{};
    app.state.metrics->openPl = c.open_pl;
    // The purchase supplies the cost of the sale: 100 × (5.00 - 10.00) = -500. It is dated the day
    // before, which shows that the day of the sale decides where the loss is counted.
    add_session_order(app, fill("o1", "AAPL", "BUY", "OPENING", 100, 10.0, "2026-03-03T16:00:00Z"));
    add_session_order(app, fill("c1", "AAPL", "SELL", "CLOSING", 100, 5.0, c.sold_at));
    app.now = c.now;
    const term::Buffer screen = draw_screen(app, kWidth, kHeight);
    // The whole header is compared, so an unlocked case also fails if the badge is drawn when it
    // should not be.
    EXPECT_EQ(row_text(screen, kHeaderRow),
              c.locked ? " dxtrade    CONNECTED  RISK LOCK" : " dxtrade    CONNECTED");
    if (c.locked) {
      EXPECT_TRUE(
          TextStyled(screen, kHeaderRow, " RISK LOCK ", {Color::Black, Color::Magenta, true}));
    }
  }
}

// Three positions with less and less data: a full one, one known by its key's code alone, and one
// with neither symbol nor quantity. The active symbol is the first and the selection the second,
// so the two kinds of highlighting fall on different rows.
class PositionsTable : public ::testing::Test {
 protected:
  void SetUp() override {
    connect(app_);
    Position full = position("AAPL", 100);
    full.cost = 1500.5;
    // The table works from costBasis and not from cost: Cost tot shows 15.005 as 15.01, and Avg/sh
    // is 15.005 / 100 = 0.15005, shown as 0.15. The cost of 1500.5 appears nowhere, so mixing up
    // the two fields would show at once.
    full.costBasis = 15.005;
    Position by_code = position(std::nullopt, -20);
    // With no symbol, the row falls back to the code in the position key, here "PC-7".
    by_code.positionKey = PositionKey{"77", "PC-7"};
    Position bare = position(std::nullopt, std::nullopt);
    app_.state.positions = {full, by_code, bare};
    app_.active_symbol = "AAPL";
    app_.positions_table.selected = 1;
  }
  // googletest creates the fixture anew for each test, so this App is built before SetUp() fills
  // it and changes made by one test do not reach the next.
  App app_ = test_app();
};

TEST_F(PositionsTable, FocusedRowsWithCloseHints) {
  const term::Buffer screen = draw_screen(app_, 80, kTall);
  const auto lines = screen_lines(screen);
  // Rows 6 to 10 are the top border, the column titles and the three positions; the end of the
  // range is exclusive, so the bottom border on row 11 is left out.
  const std::vector<std::string> table(lines.begin() + 6, lines.begin() + 11);
  EXPECT_EQ(table,
            (std::vector<std::string>{
                // clang-format off
                       "┌ Positions (3) — Tab:switch ──────────────────────────────────────────────────┐",
                       "│Symbol    Qty     Avg/sh   Cost tot  Last       Mkt value  Unrl P&L           │",
                       "│AAPL      100.0   0.15     15.01     --         --         --        x:close  │",
                       "│PC-7      -20.0   --       --        --         --         --        x:close  │",
                       "│?         0.0     --       --        --         --         --                 │",
                // clang-format on
            }))
      << term::describe(screen);
  // Cyan marks the active symbol; the last row's "?" is the plain white of a symbol that is not
  // active.
  EXPECT_TRUE(TextStyled(screen, 8, "AAPL", {Color::Cyan, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, 8, "100.0", {Color::Green, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, 8, "15.01", {Color::White}));
  EXPECT_TRUE(TextStyled(screen, 8, "x:close", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, 10, "?", {Color::White, Color::Reset, true}));
  // A missing quantity is shown as 0.0 and coloured like a long position; that row also gets no
  // close hint.
  EXPECT_TRUE(TextStyled(screen, 10, "0.0", {Color::Green, Color::Reset, true}));
  // The selected row is highlighted across its whole width, over the cell colours.
  EXPECT_TRUE(TextStyled(
      screen, 9, "PC-7      -20.0   --       --        --         --         --        x:close  ",
      {Color::White, Color::Blue, true}));
}

TEST_F(PositionsTable, UnfocusedTableHasNoHints) {
  // One flag moves the focus: the cyan frame and the "Tab:switch" hint go to the orders table, and
  // the positions lose their hints while their values and columns stay where they were.
  app_.orders_focused = true;
  const term::Buffer screen = draw_screen(app_, 80, kTall);
  const auto lines = screen_lines(screen);
  EXPECT_EQ(lines[6],
            "┌ Positions (3) ───────────────────────────────────────────────────────────────┐");
  EXPECT_EQ(lines[8],
            "│AAPL      100.0   0.15     15.01     --         --         --                 │");
  EXPECT_TRUE(TextStyled(screen, 6, "┌ Positions (3) ─", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, 12, "┌ Orders (0) — Tab:switch ─", {Color::Cyan}));
}

// The rows are ordered by time and not by the order of the calls: the fills are added oldest first
// and appear reversed, while the two orders added last end up at the bottom.
TEST(OrdersTable, RowsNewestFirstWithRealizedPnlAndClockTimes) {
  App app = test_app();
  connect(app);
  app.orders_focused = true;
  add_session_order(app, fill("1", "AAPL", "BUY", "OPENING", 100, 10.0, "2025-03-04T14:00:00Z"));
  // Sells 60 of the 100 bought at 10.00, so the realized P&L is 60 × 0.50 = +30.00 and 40 shares
  // are left for the next sale.
  add_session_order(app, fill("2", "AAPL", "SELL", "CLOSING", 60, 10.5, "2025-03-04T14:05:09Z"));
  // Asks for 60 when 40 are left, so the P&L counts just those 40: 40 × (9.00 - 10.00) = -40.00,
  // not -60.00.
  add_session_order(app, fill("3", "AAPL", "SELL", "CLOSING", 60, 9.0, "2025-03-04T14:10:00Z"));
  // A closing sale with no known purchase: its cost is unknown, so the P&L column must be blank
  // and not zero.
  add_session_order(app, fill("4", "MSFT", "SELL", "CLOSING", 5, 400.0, "2025-03-04T14:20:00Z"));
  Order working;
  working.orderChainId = "W-1";
  working.type = "LIMIT";
  working.instrument = "TSLA";
  working.status = "WORKING";
  working.side = "BUY";
  working.issueTime = "12:00";
  // The quantity is shown without its sign, 3.0, as the Side column already tells the direction.
  working.quantity = -3;
  working.limitPrice = 180.25;
  add_session_order(app, working);
  // An order with nothing but an id checks the fallbacks: "?" for texts, 0.0 for the quantity,
  // "--" for prices and time. With no status it does not count as final, so it still offers
  // x:cancel.
  Order bare;
  bare.orderId = "5";
  add_session_order(app, bare);

  const term::Buffer screen = draw_screen(app, kWidth, kTall);
  const auto lines = screen_lines(screen);
  // At this height the orders table takes rows 12 to 20, both borders included; row 21 is the
  // status line.
  const std::vector<std::string> table(lines.begin() + 12, lines.begin() + 21);
  EXPECT_EQ(table, (std::vector<std::string>{
                       // clang-format off
      "┌ Orders (6) — Tab:switch ─────────────────────────────────────────────────────────────────────────────────────────────┐",
      "│Symbol      Side     Type    Qty      Limit     Fill     P&L        Status        Time                                │",
      "│MSFT        SELL     LIMIT   5.0      400.00    400.00              FILLED        14:20:00                            │",
      "│AAPL        SELL     LIMIT   60.0     9.00      9.00     -40.00     FILLED        14:10:00                            │",
      "│AAPL        SELL     LIMIT   60.0     10.50     10.50    +30.00     FILLED        14:05:09                            │",
      "│AAPL        BUY      LIMIT   100.0    10.00     10.00               FILLED        14:00:00                            │",
      "│TSLA        BUY      LIMIT   3.0      180.25    --                  WORKING       12:00         x:cancel              │",
      "│?           ?        ?       0.0      --        --                  ?             --            x:cancel              │",
      "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘",
                       // clang-format on
                   }))
      << term::describe(screen);
  // Final rows are grey except their P&L; working rows white with coloured side and status.
  EXPECT_TRUE(TextStyled(screen, 14, "MSFT        SELL     LIMIT   5.0      400.00    400.00",
                         {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, 15, "-40.00", {Color::Red}));
  EXPECT_TRUE(TextStyled(screen, 16, "+30.00", {Color::Green}));
  EXPECT_TRUE(TextStyled(screen, 16, "FILLED        14:05:09", {Color::Gray}));
  EXPECT_TRUE(TextStyled(screen, 18, "TSLA", {Color::White}));
  EXPECT_TRUE(TextStyled(screen, 18, "BUY", {Color::Green, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, 18, "WORKING", {Color::Cyan}));
  EXPECT_TRUE(TextStyled(screen, 18, "x:cancel", {Color::Gray}));
  // A working order without a side is neither a buy nor a sell: plain white.
  EXPECT_TRUE(TextStyled(screen, 19, "?", {Color::White}, 1));
}

TEST(OrdersTable, RejectedRowShowsItsReason) {
  App app = test_app();
  connect(app);
  app.orders_focused = true;
  // Starts as a filled order and is then turned into a rejected one: the status changes, the
  // filled quantity goes back to zero and a reason is added.
  Order rejected = fill("9", "AAPL", "BUY", "OPENING", 1, 189.52, "2025-03-04T14:00:00Z");
  rejected.status = "REJECTED";
  rejected.filledQuantity = 0;
  rejected.rejectReason = "Tick";
  add_session_order(app, rejected);
  const term::Buffer screen = draw_screen(app, kWidth, kTall);
  // Row 14 is the first order row at kTall, after the border on row 12 and the titles on row 13.
  // at() throws if the row is not there.
  const std::string row = screen_lines(screen).at(14);
  // The reason stands after the time, where a working order has its x:cancel hint. A rejected
  // order is final, so the hint must be gone.
  EXPECT_NE(row.find("REJECTED      14:00:00      Tick"), std::string::npos) << row;
  EXPECT_EQ(row.find("x:cancel"), std::string::npos);
}

// Numbers take the width they need before text columns shrink; one that
// still cannot fit shows as "…", never as its first digits.
TEST(OrdersTable, NumbersAreNeverCut) {
  struct Case {
    std::uint16_t width, height;
    std::vector<std::string> whole;  // texts the row shows uncut
  };
  // The P&L comes from 100 × (242.81 - 230.4644) = 1234.56. "242.81" is listed twice because the
  // limit and the fill price must both be whole. The second case repeats this at the smallest size
  // that still draws the tables.
  const std::vector<Case> cases = {
      {80, 24, {"100.0", "242.81", "242.81", "+1234.56", "14:05:09"}},
      {tui::kMinScreenWidth, tui::kMinScreenHeight, {"100.0", "242.81", "242.81", "+1234.56", "14:05:09"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    App app = test_app();
    connect(app);
    add_session_order(app, fill("1", "NVDA", "BUY", "OPENING", 100, 230.4644, "2025-03-04T14:00:00Z"));
    add_session_order(app, fill("2", "NVDA", "SELL", "OPENING", 100, 242.81, "2025-03-04T14:05:09Z"));
    const term::Buffer screen = draw_screen(app, c.width, c.height);
    std::string row;
    // The sale is found by its time and not by a row number, because the table's position changes
    // with the height; the purchase has another time and cannot match.
    for (const std::string& line : screen_lines(screen)) {
      if (line.find("14:05:09") != std::string::npos) row = line;
    }
    // Ends the test here if the row is missing, since the searches below would otherwise report
    // each number as cut.
    ASSERT_FALSE(row.empty()) << term::describe(screen);
    std::size_t from = 0;
    for (const std::string& text : c.whole) {
      // The leading blank makes the match start at the beginning of a number, and searching from
      // the previous hit demands the texts in column order. That way the second "242.81" cannot be
      // satisfied by the first one again.
      const std::size_t at = row.find(" " + text, from);
      ASSERT_NE(at, std::string::npos) << text << " in " << row;
      from = at + text.size();
    }
  }
}

TEST(OrdersTable, ANumberThatCannotFitIsMarked) {
  App app = test_app();
  connect(app);
  Order huge = fill("1", "AAPL", "BUY", "OPENING", 1e300, 1e300, "2025-03-04T14:00:00Z");
  add_session_order(app, huge);
  const term::Buffer screen = draw_screen(app, 60, 20);
  for (const std::string& line : screen_lines(screen)) {
    if (line.find("AAPL") == std::string::npos) continue;
    EXPECT_NE(line.find("…"), std::string::npos) << line;
    EXPECT_EQ(line.find("10000"), std::string::npos) << "a cut number reads as another: " << line;
  }
}

TEST(OrdersTable, SelectedRowHighlighted) {
  App app = test_app();
  add_session_order(app, fill("1", "AAPL", "BUY", "OPENING", 100, 10.0, "2025-03-04T14:00:00Z"));
  add_session_order(app, fill("2", "AAPL", "SELL", "CLOSING", 60, 10.5, "2025-03-04T14:05:09Z"));
  // Index 0 is the top row, the newest order, which is the sale although it was added second. The
  // highlight replaces both the grey of a final order and the green of its P&L, and it shows
  // without the table having the focus.
  app.orders_table.selected = 0;
  const term::Buffer screen = draw_screen(app, kWidth, kHeight);
  EXPECT_TRUE(TextStyled(screen, 13,
                         "AAPL        SELL     LIMIT   60.0     10.50     10.50    +30.00",
                         {Color::White, Color::Blue, true}));
  EXPECT_TRUE(TextStyled(screen, 14, "AAPL", {Color::Gray}));
}

// A long list only builds the rows on screen; whatever the selection and
// the kept offset, every visible row must be the order at its place.
TEST(OrdersTable, LongListScrollsWithTheSelection) {
  // Being constexpr lets the int expressions below initialise the unsigned offset in braces
  // without a narrowing error.
  constexpr int kOrders = 300;
  struct Case {
    // Together with `offset` this is the state before the draw. The cases cover a selection below
    // the kept window, one above it (5 with offset 200), none at all, and one already in view.
    std::optional<std::size_t> selected;
    std::size_t offset;
  };
  for (const Case c : {Case{kOrders - 1, 0}, Case{150, 0}, Case{5, 200},
                       Case{std::nullopt, kOrders - 2}, Case{0, 0}}) {
    // 9999 stands for "no selection" in the failure message alone; the App gets the empty
    // optional.
    SCOPED_TRACE(::testing::Message()
                 << "selected " << c.selected.value_or(9999) << " offset " << c.offset);
    App app = test_app();
    app.orders_focused = true;
    for (int i = 0; i < kOrders; ++i)  // S<i>, one second apart; newest first on screen
      add_session_order(app, fill(std::to_string(i), fmt::format("S{}", i), "BUY", "OPENING", 1,
                                  10.0, fmt::format("2025-03-04T10:{:02}:{:02}Z", i / 60, i % 60)));
    app.orders_table.selected = c.selected;
    // Drawing may change this value: render keeps the selection in view by moving the offset, and
    // the loop below reads the corrected one back from the app.
    app.orders_table.offset = c.offset;

    const term::Buffer screen = draw_screen(app, kWidth, 32);
    const auto lines = screen_lines(screen);
    // The table is found by its title, so the test does not depend on where the layout puts it. If
    // the title is missing, header ends beyond the last line and the assertion stops the test
    // before any row is read.
    std::size_t header = 0;
    while (header < lines.size() && !lines[header].starts_with("┌ Orders (300)")) ++header;
    ++header;  // the column titles
    ASSERT_LT(header, lines.size()) << term::describe(screen);
    std::size_t shown = 0;
    for (std::size_t y = header + 1; y < lines.size() && !lines[y].starts_with("└"); ++y, ++shown) {
      const std::size_t index = app.orders_table.offset + shown;
      // The newest order is on top, so index 0 is S299 and index 299 is S0. With an offset of 150
      // the first visible row must therefore be S149.
      const int i = kOrders - 1 - static_cast<int>(index);
      // The blank after the number matters: without it S1 would also accept S12 or S149.
      EXPECT_TRUE(lines[y].starts_with(fmt::format("│S{} ", i))) << "row " << y << ": " << lines[y];
      if (c.selected && index == *c.selected) {
        EXPECT_TRUE(TextStyled(screen, static_cast<std::uint16_t>(y), fmt::format("S{}", i),
                               {Color::White, Color::Blue, true}));
      }
    }
    // An offset of 298 would leave just two of the 300 orders to show. Requiring more than two
    // means the offset must be pulled back to fill the table.
    EXPECT_GT(shown, 2u);
    if (c.selected) {  // the selection stays in view
      EXPECT_LE(app.orders_table.offset, *c.selected);
      // The visible indexes run from offset up to but not including offset + shown; with the line
      // before, this places the selection inside that range.
      EXPECT_LT(*c.selected, app.orders_table.offset + shown);
    }
  }
}

// Below the smallest size the whole frame is the one notice, popups
// included: a cut screen would hide rows and columns without saying so.
TEST(MainScreen, TooSmallScreenSaysWhatItNeeds) {
  // `notice` holds the lines with their leading blanks, as the centring is part of what is tested.
  struct Case {
    std::string name;
    std::uint16_t width, height;
    InputMode mode;
    std::vector<std::string> notice;  // empty: the ordinary screen
  };
  // The notice in one line takes 42 columns at 79×30, so it starts after (79 - 42) / 2 = 18
  // blanks. On 40 columns it does not fit and splits into parts of 19 and 22 columns, indented by
  // 10 and 9. One column or one line short is enough to trigger it, while exactly 80×17 is not.
  const std::vector<Case> cases = {
      {"40 by 12, the notice in two lines", 40, 12, InputMode::Normal,
       {"          Terminal too small:", "         need 80×17, have 40×12"}},
      {"one column short", 79, 30, InputMode::Normal,
       {"                  Terminal too small: need 80×17, have 79×30"}},
      {"one line short, the editor open", 100, 16, InputMode::ConfigForm,
       {"                            Terminal too small: need 80×17, have 100×16"}},
      {"the smallest size", 80, 17, InputMode::Normal, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    app.mode = c.mode;
    const term::Buffer screen = draw_screen(app, c.width, c.height);
    const auto lines = screen_lines(screen);
    if (c.notice.empty()) {
      EXPECT_EQ(lines[0], " dxTrade   press c to connect   DISCONNECTED") << term::describe(screen);
      EXPECT_EQ(lines[8], "│                                                                              │")
          << "the positions table has room for a row";
      continue;
    }
    // All lines are expected empty except the notice, which starts at half the height: row 6 of
    // 12, 15 of 30, 8 of 16. This also proves that the open editor leaves no trace.
    std::vector<std::string> expected(c.height, "");
    std::copy(c.notice.begin(), c.notice.end(), expected.begin() + c.height / 2);
    EXPECT_EQ(lines, expected) << term::describe(screen);
  }
}

class AccountPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    connect(app_);
    // The three accounts cover the label's forms: with a code, without one, where the id is shown
    // a second time, and with the paper flag true, absent and false. Absent and false both read
    // LIVE.
    app_.state.accounts = {account("A-1", "DU1", true), account("A-2", std::nullopt, std::nullopt),
                           account("A-3", "U3", false)};
    app_.state.current_account = app_.state.accounts[0];
    // The cursor is on another account than the current one, so the "●" of the current account and
    // the cyan bar of the cursor can be told apart.
    app_.account_picker_index = 1;
    app_.mode = InputMode::AccountPicker;
  }
  App app_ = test_app();
};

TEST_F(AccountPicker, ListsEveryAccountAboveTheKeyHelp) {
  const term::Buffer screen = draw_screen(app_, 80, kHeight);
  const auto lines = screen_lines(screen);
  // The box is 50 columns by 7 lines: three accounts, a blank line, the key help and two borders.
  // Centred on 80×20 it starts at column 15 and row 6, so these are rows 6 to 12.
  const std::vector<std::string> popup_rows(lines.begin() + 6, lines.begin() + 13);
  EXPECT_EQ(popup_rows, (std::vector<std::string>{
                            "┌ Positions (0)┌ Switch Account ────────────────────────────────┐──────────────┐",
                            "│Symbol    Qty │● A-1 · DU1 · PAPER                             │P&L           │",
                            "│              │  A-2 · A-2 · LIVE                              │              │",
                            "│              │  A-3 · U3 · LIVE                               │              │",
                            "└──────────────│                                                │──────────────┘",
                            "┌ Orders (0) ──│ ↑↓:select  Enter:switch  Esc:cancel            │──────────────┐",
                            "│Symbol  Side  └────────────────────────────────────────────────┘              │",
                        }))
      << term::describe(screen);
  EXPECT_TRUE(TextStyled(screen, 7, "● A-1 · DU1 · PAPER", {Color::White, Color::Reset, true}));
  EXPECT_TRUE(TextStyled(screen, 8, "  A-2 · A-2 · LIVE", {Color::Black, Color::Cyan, true}));
  EXPECT_TRUE(TextStyled(screen, 9, "  A-3 · U3 · LIVE", {Color::White}));
  EXPECT_TRUE(TextStyled(screen, 11, " ↑↓:select  Enter:switch  Esc:cancel", {Color::Gray}));
  // Nothing of the cyan table border underneath shows through the popup.
  EXPECT_TRUE(TextStyled(screen, 10, "│                                                │", {}));
}

// More accounts than the smallest screen has lines: the list is cut, the
// key help stays on the picker's last inner line.
TEST_F(AccountPicker, ShortScreenKeepsTheKeyHelp) {
  // The fixture's accounts are replaced before the draw, and the current account is set again
  // below so that it names one of the new entries. The cursor stays at index 1.
  app_.state.accounts.clear();
  for (int i = 0; i < 20; ++i) {
    app_.state.accounts.push_back(account(fmt::format("A-{:02}", i), std::nullopt, true));
  }
  app_.state.current_account = app_.state.accounts[0];
  const term::Buffer screen = draw_screen(app_, tui::kMinScreenWidth, tui::kMinScreenHeight);
  const auto lines = screen_lines(screen);
  // The box now takes the full 17 lines and its top border lies over the header, hiding what
  // follows the account's name from column 15 on.
  EXPECT_EQ(lines[0], " dxtrade   A-00┌ Switch Account ────────────────────────────────┐")
      << term::describe(screen);
  EXPECT_EQ(lines[1], "┌──────────────│● A-00 · A-00 · PAPER                           │──────────────┐");
  EXPECT_EQ(lines[14], "│              │  A-13 · A-13 · PAPER                           │              │");
  EXPECT_EQ(lines[15], "└──────────────│ ↑↓:select  Enter:switch  Esc:cancel            │──────────────┘");
  // The picker's bottom edge covers the middle of the key help and the
  // version's start; the rest of the version shows after it.
  const auto status = cells_of(status_row(
      " ?:help  ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  r:refresh",
      tui::kMinScreenWidth));
  std::string expected;
  for (std::size_t i = 0; i < status.size(); ++i) {
    // The box covers columns 15 to 64: a corner at each end and the border between them. Outside
    // that range the status row must show unchanged.
    expected += i < 15 || i > 64 ? status[i] : i == 15 ? "└" : i == 64 ? "┘" : "─";
  }
  while (!expected.empty() && expected.back() == ' ') expected.pop_back();
  EXPECT_EQ(lines[16], expected);
}

// At 80 columns the box is 76 wide and starts at column 2, so two columns of the tables stay
// visible on each side. Setting the mode is enough to open it; the "▌" shows the input cursor in
// the empty symbol field.
TEST(Popups, OrderEntryBoxIsFourColumnsNarrowerThanTheScreen) {
  App app = test_app();
  app.mode = InputMode::OrderForm;
  const term::Buffer screen = draw_screen(app, 80, kHeight);
  const auto lines = screen_lines(screen);
  const std::vector<std::string> popup_rows(lines.begin() + 6, lines.begin() + 14);
  EXPECT_EQ(popup_rows, (std::vector<std::string>{
                            "┌ ┌ Order Entry ─────────────────────────────────────────────────────────────┐─┐",
                            "│S│  type a symbol, then Tab to Qty                                          │ │",
                            "│ │                                                                          │ │",
                            "│ │  Symbol  ▌   Qty            Price                                        │ │",
                            "└─│  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND  │─┘",
                            "┌ │  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back                │─┐",
                            "│S│                                                                          │ │",
                            "│ └──────────────────────────────────────────────────────────────────────────┘ │",
                        }))
      << term::describe(screen);
  // A blank line of the box must have the default style from border to border; leftover colours of
  // the positions table would show up here.
  EXPECT_TRUE(TextStyled(
      screen, 8, "│                                                                          │", {}));
}

// A box of 66 by 16 on 80×20 leaves (80 - 66) / 2 = 7 columns at each side and (20 - 16) / 2 = 2
// lines above and below, which puts its borders on rows 2 and 17.
TEST(Popups, ConfigurationEditorInItsBox) {
  struct Case {
    std::string name;
    std::uint16_t width;
    std::string top_row;
    std::string bottom_row;
  };
  const std::vector<Case> cases = {
      {"66 by 16, centred", 80,
       "│  Equi┌ Configuration ─────────────────────────────────────────────────┐      │",
       "│      └────────────────────────────────────────────────────────────────┘      │"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    app.config_editor.base_url = "https://demo.invalid";
    app.mode = InputMode::ConfigForm;
    const term::Buffer screen = draw_screen(app, c.width, kHeight);
    const auto lines = screen_lines(screen);
    EXPECT_EQ(lines[2], c.top_row) << term::describe(screen);
    EXPECT_EQ(lines[17], c.bottom_row) << term::describe(screen);
    // column_of() gives -1 when the text is not on the row, so this asks that the address set in
    // the editor is shown on row 6, without fixing its column.
    EXPECT_NE(column_of(screen, 6, "https://demo.invalid"), -1) << term::describe(screen);
  }
}

}  // namespace
}  // namespace quilldesk::testing

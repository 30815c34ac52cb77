// The watchlist panel: whole rows with a delayed and a stale symbol, the
// change since the previous close, its place in the layout and in the Tab
// order, and its selection as the active symbol.
#include "watchlist_panel.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "help_overlay.hpp"
#include "keys.hpp"
#include "screen_check.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using namespace std::chrono_literals;
using term::Color;

// Draws the watchlist panel from hand-made quotes and drives it with keys. The helpers build an
// app whose clock stands at this instant and give each quote an age relative to it, which decides
// whether a row is marked stale. The drawing tests read the resulting screen cell by cell or line
// by line. The key tests instead pass through update_before_draw after a key, since that is where
// the selected row is turned into the active symbol.
const auto kNow = std::chrono::system_clock::time_point{} + 1'700'000'000s;

tui::App watching(std::vector<std::string> symbols) {
  Config config{.broker = {.base_url = "https://demo.invalid"}};
  config.watchlist = WatchlistConfig{std::move(symbols)};
  tui::App app = test_app(config);
  app.now = kNow;
  return app;
}

// Call it on an app from watching(), because the age is subtracted from kNow and means something
// only when app.now is kNow too. An empty previous_close leaves the change column without a
// number.
void quote(tui::App& app, const std::string& symbol, double bid, double ask, double last,
           std::optional<double> previous_close, std::chrono::seconds age, bool delayed = false) {
  set_quote(app, symbol, bid, ask, last);
  QuoteEntry& entry = app.state.quotes[symbol];
  entry.previousClose = previous_close;
  entry.changed_at = kNow - age;
  entry.delayed = delayed;
}

// Row y of the screen from column x on, right-trimmed.
std::string cells_from(const term::Buffer& screen, std::uint16_t y, std::uint16_t x) {
  std::string text;
  for (; x < screen.area().right(); ++x) text += screen.at(x, y).symbol;
  // On a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text
  // is erased and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

tui::App market() {
  tui::App app = watching({"AAPL", "SPY", "TSLA", "QQQ"});
  connect(app);
  quote(app, "AAPL", 189.50, 189.60, 190.25, 190.00, 1s);
  quote(app, "SPY", 501.10, 501.20, 501.15, 503.00, 2s, /*delayed=*/true);
  quote(app, "TSLA", 244.90, 245.10, 245.00, std::nullopt, 30s);
  return app;
}

TEST(WatchlistPanel, RowsWithChangeAndMarks) {
  tui::App app = market();
  const term::Buffer screen = draw_screen(app, 140, 22);
  std::vector<std::string> panel;
  // At 140 columns the panel takes the rightmost 54 cells, borders included. Row 6 is its title,
  // row 7 the headings, and the symbols follow from row 8 in the order they were configured.
  for (std::uint16_t y = 6; y < 13; ++y) panel.push_back(cells_from(screen, y, 140 - 54));
  EXPECT_EQ(panel, (std::vector<std::string>{
                       // clang-format off
      "┌ Watchlist (4) ─────────────────────────────────────┐",
      "│Symbol  Bid    Ask     Last   Chg     Mark          │",
      "│AAPL    189.50 189.60  190.25 +0.25                 │",
      "│SPY     501.10 501.20  501.15 -1.85   delayed       │",
      "│TSLA    244.90 245.10  245.00 --      stale         │",
      "│QQQ     --     --      --     --                    │",
      "│                                                    │",
                       // clang-format on
                   }))
      << term::describe(screen);
  EXPECT_TRUE(TextStyled(screen, 8, "+0.25", {Color::Green}));
  EXPECT_TRUE(TextStyled(screen, 9, "-1.85", {Color::Red}));
  EXPECT_TRUE(TextStyled(screen, 9, "delayed", {Color::Yellow}));
  // Gray is the border of a panel without the focus; the Tab test below expects cyan once it has
  // it.
  EXPECT_TRUE(TextStyled(screen, 6, "┌ Watchlist (4) ─", {Color::Gray}));
}

TEST(WatchlistPanel, EveryQuoteIsStaleWhenTheStreamCannotBeTrusted) {
  tui::App app = market();
  // Overrides the age of the quotes: AAPL, one second old, is marked stale as well, and SPY
  // carries both marks side by side.
  app.stream_stalled = true;
  const auto lines = screen_lines(draw_screen(app, 140, 22));
  EXPECT_NE(lines[8].find("+0.25   stale"), std::string::npos) << lines[8];
  EXPECT_NE(lines[10].find("--      stale"), std::string::npos) << lines[10];
  EXPECT_NE(lines[9].find("delayed stale"), std::string::npos) << lines[9];
}

TEST(WatchlistPanel, BetweenTheTablesOnANarrowScreen) {
  tui::App app = market();
  const auto lines = screen_lines(draw_screen(app, 80, 24));
  EXPECT_TRUE(lines[6].starts_with("┌ Positions (0) — Tab:switch ─")) << lines[6];
  // The panel now spans all 80 columns, below the positions and above the orders, instead of
  // standing at the right edge.
  EXPECT_EQ(lines[11], "┌ Watchlist (4) ───────────────────────────────────────────────────────────────┐");
  EXPECT_NE(lines[13].find("AAPL"), std::string::npos);
  EXPECT_NE(lines[16].find("┌ Orders (0)"), std::string::npos) << lines[16];
}

TEST(WatchlistPanel, NoTableNoPanel) {
  // Both a missing watchlist table and one without symbols must leave the screen as it was.
  for (const std::optional<WatchlistConfig>& watchlist :
       {std::optional<WatchlistConfig>(), std::optional<WatchlistConfig>(WatchlistConfig{})}) {
    tui::App with = market();
    with.config.watchlist = watchlist;
    tui::App without = test_app();
    connect(without);
    // Quotes and clock are copied so that the watchlist setting is the only difference that could
    // show on the screen.
    without.state.quotes = with.state.quotes;
    without.now = with.now;
    EXPECT_EQ(screen_lines(draw_screen(with, 140, 22)), screen_lines(draw_screen(without, 140, 22)));
  }
}

TEST(WatchlistPanel, TabReachesItAndItsRowBecomesTheActiveSymbol) {
  tui::App app = market();
  // Replaces the broker that market() installed with one the test holds, so that the calls it
  // receives can be read at the end.
  auto broker = connect(app);
  app.state.positions = {position("NVDA", 1)};
  app.positions_table.selected = 0;
  tui::update_before_draw(app);
  EXPECT_EQ(app.active_symbol, "NVDA");

  // Pairs the key with the update that follows it in the loop; the assertions on the active symbol
  // rely on that update.
  const auto tab = [&] {
    tui::normal_key(app, term::Key::Tab, term::Modifiers::None);
    tui::update_before_draw(app);
  };
  tab();
  EXPECT_TRUE(app.orders_focused);
  tab();
  EXPECT_TRUE(app.watchlist_focused);
  EXPECT_FALSE(app.orders_focused);
  EXPECT_EQ(app.watchlist_table.selected, 0u);
  EXPECT_EQ(app.active_symbol, "AAPL");
  tui::normal_key(app, term::Key::Down, term::Modifiers::None);
  tui::update_before_draw(app);
  EXPECT_EQ(app.active_symbol, "SPY");
  const term::Buffer screen = draw_screen(app, 140, 22);
  EXPECT_TRUE(TextStyled(screen, 6, "┌ Watchlist (4) — Tab:switch ─", {Color::Cyan}));
  EXPECT_NE(screen_lines(screen)[6].find("┌ Positions (1) ───"), std::string::npos)
      << "the positions table has lost the focus";

  // The x key finds no position or order here, so it only explains itself in the status line; the
  // check of the broker calls below shows that no order went out.
  tui::normal_key(app, term::KeyCode::character(U'x'), term::Modifiers::None);
  EXPECT_EQ(app.status, "Nothing to close in the watchlist — Tab to the positions or orders");
  tab();
  EXPECT_FALSE(app.watchlist_focused);
  EXPECT_FALSE(app.orders_focused) << "back to the positions";
  EXPECT_EQ(app.active_symbol, "NVDA");

  for (const BrokerCall& call : broker->calls()) EXPECT_EQ(call.op, "subscribe_quotes");
  // The first subscription lists the held symbol first and then the watchlist in its configured
  // order, so watched symbols get quotes before the panel is ever focused.
  EXPECT_EQ(broker->calls().front().args,
            (std::vector<std::string>{"NVDA", "AAPL", "SPY", "TSLA", "QQQ"}));
}

TEST(WatchlistPanel, TheHelpSaysTabReachesIt) {
  // Joins the spans without separators, so a phrase is found even when it is split over
  // differently styled spans.
  const auto text_of = [](const Config& config) {
    std::string all;
    for (const term::Line& line : tui::help_lines(config))
      for (const term::Span& span : line.spans) all += span.content;
    return all;
  };
  Config config{.broker = {.base_url = "https://demo.invalid"}};
  EXPECT_NE(text_of(config).find("positions ⇄ orders"), std::string::npos);
  config.watchlist = WatchlistConfig{{"SPY"}};
  EXPECT_NE(text_of(config).find("tables, then watchlist"), std::string::npos);
}

}  // namespace
}  // namespace quilldesk::testing

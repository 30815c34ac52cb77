// The quote line's sparkline: a fixed series of prices drawn as blocks,
// scaled by its own low and high, beside the prices and before the legend.
#include "sparkline.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "price_history.hpp"
#include "screen_check.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using namespace std::chrono_literals;
using term::Color;

// Checks the sparkline from the bottom up: first the function that turns prices into blocks, then
// the per-second history that supplies those prices, then the drawn quote line, which is row 5 of
// the screen. The drawing tests record prices into the app's history, set the app's clock to the
// last sample and compare the rendered row. Times here are offsets from this fixed instant, so the
// buckets a test expects do not depend on when it runs.
const auto kStart = std::chrono::system_clock::time_point{} + 1'700'000'000s;

TEST(Sparkline, BlocksScaledByTheWindowsLowAndHigh) {
  struct Case {
    const char* name;
    std::vector<std::optional<double>> prices;
    std::string want;
  };
  // The third price of the window's-own-scale case is 0.012 above a low of 100.00 in a range of
  // 0.02, so 0.6 of the way up, which draws as the fifth of the eight blocks. A flat series has a
  // range of zero and nothing to scale by, so it gets a middle block. A missing price still takes
  // up a cell.
  const std::vector<Case> cases = {
      {"nothing", {}, ""},
      {"low to high in eight steps", {1, 2, 3, 4, 5, 6, 7, 8}, "▁▂▃▄▅▆▇█"},
      {"the scale is the window's own", {100.00, 100.02, 100.012}, "▁█▅"},
      {"a flat series", {5, 5, 5}, "▄▄▄"},
      {"before the first price, blanks", {std::nullopt, 1, 3}, " ▁█"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tui::sparkline(c.prices), c.want);
  }
}

TEST(PriceHistory, ASampleASecondCarriedForward) {
  tui::PriceHistory history;
  history.record("AAPL", 10.0, kStart);
  history.record("AAPL", 10.5, kStart + 400ms);  // the same second: the later price
  history.record("AAPL", 11.0, kStart + 3s);
  history.record("AAPL", 9.0, kStart + 2s);  // out of order: dropped
  // Six buckets of one second end at now, so they cover seconds -1 to 4. Second -1 precedes the
  // first sample and is empty, seconds 1 and 2 repeat 10.5, and second 4 repeats 11.0. Had the
  // late 9.0 been kept, second 2 would show it.
  EXPECT_EQ(history.buckets("AAPL", kStart + 4s, 6, 1),
            (std::vector<std::optional<double>>{std::nullopt, 10.5, 10.5, 10.5, 11.0, 11.0}));
  EXPECT_EQ(history.buckets("AAPL", kStart + 6s, 2, 3),
            (std::vector<std::optional<double>>{11.0, 11.0}));
  EXPECT_EQ(history.buckets("MSFT", kStart, 2, 1),
            (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));

  // Past the window the oldest go, but the price at its start stays known.
  history.record("AAPL", 12.0, kStart + 1000s);
  // Two buckets a whole window apart: the first ends kHistorySeconds before now, where the last
  // known price is still the 11.0 recorded at second 3.
  EXPECT_EQ(history.buckets("AAPL", kStart + 1000s, 2, tui::kHistorySeconds),
            (std::vector<std::optional<double>>{11.0, 12.0}));
}

// The active symbol's prices over the last minute and a half, one every six
// seconds: 15 cells, from the first quote on.
tui::App app_with_series(Config config = Config{.broker = {.base_url = "https://demo.invalid"}}) {
  tui::App app = test_app(std::move(config));
  connect(app);
  app.active_symbol = "AAPL";
  const double series[] = {10.00, 10.01, 10.02, 10.04, 10.07, 10.03, 10.00, 9.98,
                           9.96,  9.99,  10.02, 10.05, 10.06, 10.08, 10.04};
  for (std::size_t i = 0; i < std::size(series); ++i)
    app.price_history.record("AAPL", series[i], kStart + std::chrono::seconds(6 * i));
  // The last sample is at 6 × 14 = 84 seconds, so the newest cell falls exactly on it.
  app.now = kStart + 84s;
  set_quote(app, "AAPL", 10.03, 10.05, 10.04);
  app.state.quotes["AAPL"].changed_at = app.now;
  return app;
}

// Low 9.96 draws as the lowest block and high 10.08 as the full one; the opening 10.00 is a third
// of the way up and draws as the third.
constexpr const char* kSeriesLine =
    "  AAPL  Bid 10.03  Ask 10.05  Last 10.04  ▃▄▄▆▇▅▃▂▁▃▄▆▇█▆  │  S-!:buy×1  S-@:buy×2  "
    "M-1:sell×1  M-2:sell×2  S-C:½close  S-X:close";

TEST(QuoteLineSparkline, DrawnRightOfThePricesBeforeTheLegend) {
  tui::App app = app_with_series();
  const term::Buffer screen = draw_screen(app, 140, 20);
  EXPECT_EQ(screen_lines(screen)[5], kSeriesLine) << term::describe(screen);
  EXPECT_TRUE(TextStyled(screen, 5, "▃▄▄▆▇▅▃▂▁▃▄▆▇█▆", {Color::Cyan}));
}

TEST(QuoteLineSparkline, AtMostThirtyCellsAndGivesWayToTheLegend) {
  tui::App app = app_with_series();
  // Continues the six-second spacing up to 6 × 59 = 354 seconds, giving 60 samples, more than the
  // line may show.
  for (int i = 15; i < 60; ++i)
    app.price_history.record("AAPL", 10.0 + (i % 7) * 0.01, kStart + std::chrono::seconds(6 * i));
  app.now = kStart + 354s;
  app.state.quotes["AAPL"].changed_at = app.now;
  const std::string at_200 = screen_lines(draw_screen(app, 200, 20))[5];
  // The 7 skips the five characters of the price and the two blanks after it, leaving start on the
  // first block.
  const auto start = at_200.find("10.04  ") + 7;
  const auto end = at_200.find("  │");
  // Measured as display width, because each block is one cell but three bytes in UTF-8.
  EXPECT_EQ(term::Span(at_200.substr(start, end - start), {}).width(), tui::kSparklineCells)
      << at_200;

  // At 80 columns the prices and the legend leave no room for it.
  const std::string at_80 = screen_lines(draw_screen(app, 80, 20))[5];
  EXPECT_EQ(at_80, "  AAPL  Bid 10.03  Ask 10.05  Last 10.04│  S-!:buy×1  S-@:buy×2  M-1:sell×1  M-2");
}

TEST(QuoteLineSparkline, TheSameWithoutColour) {
  tui::App app = app_with_series();
  term::Terminal<term::TestBackend> terminal(term::TestBackend(140, 20),
                                             term::ColorMode::Monochrome);
  ASSERT_TRUE(terminal.draw([&](term::Frame& frame) { tui::render(frame, app); }));
  EXPECT_EQ(screen_lines(terminal.backend().buffer())[5], kSeriesLine);
  // Equal text alone would not prove this, since colour does not appear in the cell symbols; the
  // backend's own count does.
  EXPECT_EQ(terminal.backend().screen().counters().colour_codes, 0u);
}

TEST(QuoteLineSparkline, NoneBeforeTheFirstQuote) {
  tui::App app = test_app();
  connect(app);
  app.active_symbol = "AAPL";
  // Fills only the quote table and records nothing in price_history, so the legend's bar follows
  // the last price directly, without the gap a sparkline brings.
  set_quote(app, "AAPL", 10.03, 10.05, 10.04);
  EXPECT_EQ(screen_lines(draw_screen(app, 140, 20))[5],
            "  AAPL  Bid 10.03  Ask 10.05  Last 10.04│  S-!:buy×1  S-@:buy×2  M-1:sell×1  "
            "M-2:sell×2  S-C:½close  S-X:close");
}

}  // namespace
}  // namespace quilldesk::testing

// Server texts that try to take over the screen or the debug log: what the
// trader sees of them, and what is written.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug_log.hpp"
#include "keys.hpp"
#include "screen_check.hpp"
#include "support/scratch_files.hpp"
#include "test_app.hpp"
#include "trading/realized_pnl.hpp"

namespace quilldesk::testing {
namespace {

using term::Color;
using tui::App;

constexpr std::uint16_t kWidth = 120;
constexpr std::uint16_t kHeight = 20;
constexpr std::uint16_t kQuoteRow = 5;

// A symbol whose hostile code points each stay one cell wide, so the prices
// after it stay in their columns whatever the terminal makes of them.
TEST(HostileText, SymbolOnTheQuoteLineKeepsItsCells) {
  struct Case {
    const char* name;
    std::string symbol;
    std::string shown;
    int cells;  // of the symbol shown
  };
  const std::vector<Case> cases = {
      {"right-to-left override", "AA\u202EPL", "AA\uFFFDPL", 5},
      {"isolates", "\u2066AAPL\u2069", "\uFFFDAAPL\uFFFD", 6},
      {"noncharacter, unassigned, Hangul filler", "A\uFFFF\U000103FF\u1160B",
       "A\uFFFD\uFFFD\uFFFDB", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    app.config.hotkeys = {};
    app.active_symbol = c.symbol;
    set_quote(app, c.symbol, 10.0, 10.05, 10.02);
    const term::Buffer screen = draw_screen(app, kWidth, kHeight);
    EXPECT_EQ(screen_lines(screen)[kQuoteRow],
              "  " + c.shown + "  Bid 10.00  Ask 10.05  Last 10.02")
        << term::describe(screen);
    EXPECT_EQ(column_of(screen, kQuoteRow, "Bid"), 2 + c.cells + 2);
  }
}

TEST(HostileText, DebugLogEscapesBidiControlsAndInvalidUtf8) {
  test_support::TempDir dir;
  const std::filesystem::path log = dir.path() / "debug.log";
  tui::init_debug_log(log.string());
  tui::debug_log_line("order AA\u202EPL status=\xff\xfe done");
  tui::close_debug_log();
  const std::string written = test_support::read_file(log);
  EXPECT_NE(written.find("order AA\\u202ePL status=\\xff\\xfe done\n"), std::string::npos)
      << written;
}

// An order whose side text is neither BUY nor SELL: what IBKR gives for an
// action it does not know, or a DXtrade server's own text.
Order working_order_with_side(std::optional<std::string> side) {
  Order o;
  o.orderChainId = "C-1";
  o.instrument = "AAPL";
  o.type = "LIMIT";
  o.status = "WORKING";
  o.side = std::move(side);
  o.quantity = 10;
  o.transactionTime = "2025-03-04T14:00:00Z";
  return o;
}

TEST(HostileText, UnknownSideShowsAsQuestionMarkInNeitherColour) {
  struct Case {
    const char* name;
    std::optional<std::string> side;
    std::string shown;
    Color colour;
    bool bold;
  };
  const std::vector<Case> cases = {
      {"buy", "BUY", "BUY", Color::Green, true},
      {"sell", "SELL", "SELL", Color::Red, true},
      {"buy followed by escape codes", "BUY\x1b[31m", "?", Color::White, false},
      {"lower case", "sell", "?", Color::White, false},
      {"none", std::nullopt, "?", Color::White, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app = test_app();
    add_session_order(app, working_order_with_side(c.side));
    const term::Buffer screen = draw_screen(app, kWidth, kHeight);
    const auto row = screen_lines(screen)[13];
    EXPECT_TRUE(row.starts_with("│AAPL        " + c.shown + " ")) << term::describe(screen);
    EXPECT_TRUE(TextStyled(screen, 13, c.shown, {c.colour, Color::Reset, c.bold}))
        << term::describe(screen);
  }
}

TEST(HostileText, CancelRefusesAnOrderOfUnknownSide) {
  App app = test_app();
  auto broker = connect(app);
  app.orders_focused = true;
  add_session_order(app, working_order_with_side("BUY\x1b[31m"));
  tui::normal_key(app, term::KeyCode::character(U'x'), term::Modifiers::None);
  EXPECT_EQ(app.status, "Order C-1 has an unknown side — not sent");
  EXPECT_TRUE(broker->calls().empty());
}

TEST(HostileText, CloseOfUnknownSideHasNoRealizedPnl) {
  Order close = fill("2", "AAPL", "SELL", "CLOSING", 10, 11.0, "2025-03-04T14:01:00Z");
  close.side = "SELL\x1b[0m";
  const std::vector<Order> orders = {
      fill("1", "AAPL", "BUY", "OPENING", 10, 10.0, "2025-03-04T14:00:00Z"), close,
      fill("3", "AAPL", "SELL", "CLOSING", 10, 12.0, "2025-03-04T14:02:00Z")};
  // The lot goes to the next close of a known side.
  EXPECT_EQ(realized_pnl(orders), (std::map<std::string, double>{{"3", 20.0}}));
}

}  // namespace
}  // namespace quilldesk::testing

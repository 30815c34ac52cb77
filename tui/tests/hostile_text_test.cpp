// Server texts that try to take over the screen or the debug log: what the
// trader sees of them, and what is written.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug_log.hpp"
#include "support/scratch_files.hpp"
#include "screen_check.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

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

}  // namespace
}  // namespace quilldesk::testing

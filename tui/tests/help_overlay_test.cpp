// The help overlay: what it lists (keys, the configured hotkeys, the risk
// limits in force), the keys that open and close it, and its drawing.
#include "help_overlay.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys.hpp"
#include "render.hpp"
#include "run_tui.hpp"
#include "screen_check.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using tui::App;
using tui::InputMode;

// Compares the lines of help_lines as plain text, then works the open overlay with keys and looks
// at it on a drawn screen buffer. The two list tests go from a Config through help_lines, texts
// and section to one block of rows. The tests of keys, drawing and scrolling share their state
// through App: mode says whether the overlay is open, and help_scroll where its view starts.
std::vector<std::string> texts(const std::vector<term::Line>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string text;
    for (const auto& span : line.spans) text += span.content;
    out.push_back(text);
  }
  return out;
}

// Returns the rows between the title line and the next empty line, or the end of the list for the
// last block. A title that is not there gives an empty vector, so the comparison with the expected
// rows fails instead of reading past the end.
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& title) {
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(title); });
  if (at == lines.end()) return {};
  auto end = std::find(at, lines.end(), "");
  return {at + 1, end};
}

TEST(HelpOverlay, ListsTheHotkeysAndTheLimitsInForce) {
  Config config;
  // Each binding leads to another form of row: a given quantity, a missing one shown as 1 with the
  // offset behind the price, an action that takes no quantity, and an unknown action that is still
  // listed but without its quantity of 3.
  config.hotkeys = {{"Shift+!", "limit_buy", 2.0, std::nullopt},
                    {"Alt+1", "limit_sell", std::nullopt, 0.05},
                    {"Ctrl+x", "close_position", std::nullopt, std::nullopt},
                    {"F5", "flatten", 3.0, std::nullopt}};
  config.risk = {.max_order_quantity = 500.0, .max_order_value = 0.0, .max_quote_age_ms = 3000};
  const auto lines = texts(tui::help_lines(config));
  EXPECT_EQ(section(lines, " Hotkeys"),
            (std::vector<std::string>{
                "  S-!       limit_buy 2 at the ask",
                "  M-1       limit_sell 1 at the bid +0.05",
                "  C-x       close_position: the whole position",
                "  F5        flatten (not an action this program knows)",
            }));
  EXPECT_EQ(section(lines, " Risk limits"),
            (std::vector<std::string>{"            max_order_quantity 500",
                                      "            max_quote_age_ms 3000"}))
      << "a limit of 0 is no limit";
  EXPECT_EQ(section(lines, " Keys"),
            (std::vector<std::string>{
                "  c / d     connect / disconnect      ↑↓ / k j  select a row",
                "  Tab       positions ⇄ orders        b / s     order form: buy / sell",
                "  x         close / cancel the row    + / -     order limit ± 1 tick",
                "  e         edit the order            K         cancel all orders",
                "  F         flatten all positions     a         switch account",
                "  r         refresh                   Esc       configuration editor",
                "  ?         this help                 q         quit",
            }));
}

TEST(HelpOverlay, SaysNoneWithoutHotkeysOrLimits) {
  Config config;
  // Cleared by hand so that the result does not hang on the bindings a default Config may hold;
  // the risk limits stay at their defaults, which must count as none.
  config.hotkeys.clear();
  const auto lines = texts(tui::help_lines(config));
  EXPECT_EQ(section(lines, " Hotkeys"), (std::vector<std::string>{"            none"}));
  EXPECT_EQ(section(lines, " Risk limits"), (std::vector<std::string>{"            none"}));
}

// `?` opens it from the main screen, connected or not, and is never a
// hotkey; Esc or `?` closes it and other keys do nothing while it is open.
TEST(HelpOverlay, QuestionMarkOpensEscOrQuestionMarkCloses) {
  App app = test_app();
  auto broker = connect(app);
  // This binding would also match a bare '?', since a binding's Shift may be missing from the key
  // press, so the help has to claim the key before the hotkeys are searched.
  app.config.hotkeys = {{"Shift+?", "limit_buy", 1.0, std::nullopt}};
  app.active_symbol = "AAPL";
  const auto press = [&](term::KeyCode code) {
    return tui::dispatch_key(app, term::KeyEvent{.code = code}) == tui::LoopAction::Quit;
  };
  // Both rounds use the same app, so the second one also shows that the help opens again after it
  // was closed.
  for (const term::KeyCode closing : {term::KeyCode(term::Key::Esc), term::KeyCode::character(U'?')}) {
    EXPECT_FALSE(press(term::KeyCode::character(U'?')));
    EXPECT_EQ(app.mode, InputMode::Help);
    EXPECT_FALSE(press(term::KeyCode::character(U'q'))) << "q does not quit from the help";
    EXPECT_FALSE(press(term::KeyCode::character(U'b')));
    EXPECT_EQ(app.mode, InputMode::Help);
    EXPECT_FALSE(press(closing));
    EXPECT_EQ(app.mode, InputMode::Normal);
  }
  EXPECT_TRUE(broker->placed_orders().empty());
}

TEST(HelpOverlay, DrawnInABoxOverTheScreen) {
  App app = test_app();
  app.mode = InputMode::Help;
  const term::Buffer screen = draw_screen(app, 120, 40);
  // 76 wide, centred; as high as its lines and the border.
  const auto height = tui::help_lines(app.config).size() + 2;
  // The left border is at (120 - 76) / 2 = 22. Integer division leaves an odd spare row below the
  // box: a height of 29 would give top 5 and 6 free rows underneath.
  const auto top = static_cast<std::uint16_t>((40 - height) / 2);
  EXPECT_EQ(column_of(screen, top, "┌ Help — Esc or ?:close "), 22) << term::describe(screen);
  EXPECT_EQ(column_of(screen, top + 1, "│ Keys"), 22) << term::describe(screen);
  EXPECT_TRUE(
      TextStyled(screen, top + 1, " Keys", {term::Color::Yellow, term::Color::Reset, true}));
  EXPECT_EQ(column_of(screen, static_cast<std::uint16_t>(top + height - 1), "└───"), 22);
}

// On the smallest screen the overlay does not fit: its title says it
// scrolls, ↓ shows the lines below and stops at the last, ↑ goes back.
TEST(HelpOverlay, ScrollsWhereItDoesNotFit) {
  App app = test_app();
  tui::open_help(app);
  const auto rows = [&] {
    return screen_lines(draw_screen(app, tui::kMinScreenWidth, tui::kMinScreenHeight));
  };
  auto lines = rows();
  EXPECT_NE(lines[0].find("┌ Help — ↑↓:scroll  Esc or ?:close "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("│ Keys"), std::string::npos) << lines[1];
  // Captures lines by reference, so it looks at the latest drawing once lines has been assigned
  // again.
  const auto none_shown = [&] {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find(" Risk limits") != std::string::npos;
    });
  };
  EXPECT_FALSE(none_shown());
  // Thirty presses are meant to run past the end. If the surplus were kept, the single 'k' below
  // would only use up one of them and the last line would stay in row 15.
  for (int i = 0; i < 30; ++i) tui::help_key(app, term::KeyEvent{.code = term::Key::Down});
  lines = rows();
  EXPECT_TRUE(none_shown()) << "the last lines after scrolling down";
  EXPECT_NE(lines[15].find("│            none"), std::string::npos) << lines[15];
  tui::help_key(app, term::KeyEvent{.code = term::KeyCode::character(U'k')});
  lines = rows();
  EXPECT_EQ(lines[15].find("│            none"), std::string::npos)
      << "one line back up, however far down was pressed";
  // Opening the help again must start at the top, whatever scroll position the last use left
  // behind.
  tui::open_help(app);
  EXPECT_EQ(app.help_scroll, 0u);
}

}  // namespace
}  // namespace quilldesk::testing

// The popups drawn over the main screen.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "config_form.hpp"
#include "help_overlay.hpp"
#include "login_prompt.hpp"
#include "order_form.hpp"
#include "render.hpp"
#include "screen_format.hpp"
#include "term/block.hpp"
#include "term/clear.hpp"
#include "term/paragraph.hpp"
#include "term/text.hpp"

namespace quilldesk::tui {

namespace {

// Clears `rect`, draws the titled box and returns the area inside it.
term::Rect draw_popup_box(term::Frame& frame, term::Rect rect, const char* title) {
  // Comes before the border and the text: cells that the popup leaves blank would otherwise still
  // show the tables beneath.
  frame.render_widget(term::Clear{}, rect);
  term::Block block = term::Block::bordered();
  block.title = term::Line(title);
  frame.render_widget(block, rect);
  // The rectangle is cut to the frame first, so the area handed back lies on the screen even when
  // the popup asked for more. Callers must expect it to be empty.
  return block.inner(rect.intersection(frame.area()));
}

std::uint16_t saturating_u16(std::size_t value) {
  // A plain cast would wrap: 65540 lines would become a height of 4. Capped at 65535, a huge list
  // just asks for the tallest popup.
  return static_cast<std::uint16_t>(std::min<std::size_t>(value, UINT16_MAX));
}

}  // namespace

void render_account_picker(term::Frame& frame, const App& app, term::Rect area) {
  const auto& accounts = app.state.accounts;
  // Two of the 4 extra lines are the border, one holds the key help and one stays free: three
  // accounts ask for 7 lines, 5 of them inside.
  const term::Rect rect = popup_rect(50, saturating_u16(accounts.size() + 4), area);
  const term::Rect inner = draw_popup_box(frame, rect, " Switch Account ");
  // Without an inner line there is no last row for the key help, and height - 1 below would go
  // negative and turn into a huge room.
  if (inner.height == 0) return;

  // Accounts take every inner line but the last, which holds the key help.
  const std::size_t room = inner.height - 1;
  term::Paragraph list;
  for (std::size_t i = 0; i < accounts.size() && i < room; ++i) {
    const Account& account = accounts[i];
    // Matched by id, so the mark follows the account even if the list changes its order. No
    // current account means no mark.
    const bool current = app.state.current_account && app.state.current_account->id == account.id;
    const bool picked = i == app.account_picker_index;
    const std::string text = fmt::format("{}{} · {} · {}", current ? "● " : "  ", account.id,
                                         account.accountCode.value_or(account.id),
                                         account.paperMoney == true ? "PAPER" : "LIVE");
    // The cyan bar is the cursor and the dot marks the account in use; they are on different rows
    // while the user is choosing, and both rows are bold.
    term::Style style = picked ? term::Style{.fg = term::Color::Black, .bg = term::Color::Cyan}
                               : term::Style{.fg = term::Color::White};
    style.bold = picked || current;
    list.lines.emplace_back(text, style);
  }
  frame.render_widget(list, inner);
  frame.render_widget(term::Paragraph{.lines = {term::Line(" ↑↓:select  Enter:switch  Esc:cancel",
                                                           term::Style{.fg = term::Color::Gray})}},
                      inner.row(static_cast<std::uint16_t>(inner.height - 1)));
}

void render_order_entry_popup(term::Frame& frame, const App& app, term::Rect area) {
  // The subtraction is done in int, so a width below 4 goes negative and is raised to 0 rather
  // than wrapping. A screen of 80 gives 76, one of 120 stops at 86.
  const auto width = static_cast<std::uint16_t>(std::min<int>(std::max(area.width - 4, 0), 86));
  const std::string title = app.order_entry.editing
                                ? fmt::format(" Edit Order {} ", *app.order_entry.editing)
                                : std::string(" Order Entry ");
  const term::Rect inner = draw_popup_box(frame, popup_rect(width, 8, area), title.c_str());
  render_order_entry(app, inner, frame.buffer());
}

void render_help_overlay(term::Frame& frame, App& app, term::Rect area) {
  std::vector<term::Line> lines = help_lines(app.config);
  const term::Rect rect = popup_rect(76, saturating_u16(lines.size() + 2), area);
  // Taken from the rectangle actually granted, which may be lower than asked for, less the two
  // border lines.
  const std::size_t room = rect.height > 2 ? rect.height - 2 : 0;
  const bool scrolls = lines.size() > room;
  const term::Rect inner = draw_popup_box(
      frame, rect, scrolls ? " Help — ↑↓:scroll  Esc or ?:close " : " Help — Esc or ?:close ");
  // Stops scrolling where the last line reaches the bottom: 40 lines in a room of 25 allow at most
  // 15, and a text that fits allows 0. The result is written back to App, so surplus key presses
  // do not pile up and have to be undone.
  app.help_scroll = std::min(app.help_scroll, lines.size() - std::min(lines.size(), room));
  // The scroll was limited just above to at most the number of lines, so the end of the erased
  // range is valid.
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(app.help_scroll));
  frame.render_widget(term::Paragraph{.lines = std::move(lines)}, inner);
}

void render_login_prompt(term::Frame& frame, const App& app, term::Rect area) {
  const term::Rect inner = draw_popup_box(frame, popup_rect(64, 10, area), " DXtrade login ");
  frame.render_widget(term::Paragraph{.lines = login_prompt_lines(app.login_prompt)}, inner);
}

void render_config_popup(term::Frame& frame, const App& app, term::Rect area) {
  const term::Rect inner = draw_popup_box(frame, popup_rect(66, 16, area), " Configuration ");
  render_config_editor(app.config_editor, inner, frame.buffer());
}

}  // namespace quilldesk::tui

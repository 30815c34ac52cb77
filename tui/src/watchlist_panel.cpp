/*
 * Draws the watchlist as a table built afresh from App on each call. The configured symbols give
 * the rows and their order, and app.state.quotes is looked up per symbol to fill the cells. Row
 * index and symbol index are the same, which is how selected_watchlist_symbol turns the table's
 * selection back into a symbol.
 */
#include "watchlist_panel.hpp"

#include <fmt/format.h>

#include "render.hpp"
#include "screen_format.hpp"
#include "table_look.hpp"
#include "term/table.hpp"

namespace quilldesk::tui {

namespace {

using term::Color;

std::string_view quote_mark(const App& app, const QuoteEntry& quote) {
  // One stream problem makes every quote stale, whatever its age. A quote without changed_at has
  // no age to test, so only the stream flags can mark it.
  const bool stale = app.stream_ended || app.stream_stalled || app.broker_link_lost ||
                     (quote.changed_at && app.now - *quote.changed_at > kOldQuoteAge);
  if (quote.delayed && stale) return "delayed stale";
  if (quote.delayed) return "delayed";
  if (stale) return "stale";
  return "";
}

// Needs both prices: last 101.5 and previous close 100 give 1.5, while a missing one gives no
// value rather than a change measured from zero.
std::optional<double> change_since_close(const QuoteEntry& quote) {
  if (!quote.last || !quote.previousClose) return std::nullopt;
  return *quote.last - *quote.previousClose;
}

}  // namespace

bool has_watchlist(const App& app) {
  return app.config.watchlist && !app.config.watchlist->symbols.empty();
}

std::optional<std::string> selected_watchlist_symbol(const App& app) {
  if (!has_watchlist(app) || !app.watchlist_table.selected) return std::nullopt;
  const auto& symbols = app.config.watchlist->symbols;
  const std::size_t row = *app.watchlist_table.selected;
  // The selection may point past the end of the list, so the row is checked before indexing.
  return row < symbols.size() ? std::optional<std::string>(symbols[row]) : std::nullopt;
}

// Reads the watchlist without checking that there is one, so call it only when has_watchlist(app)
// is true.
void draw_watchlist(term::Frame& frame, App& app, term::Rect area) {
  const auto& symbols = app.config.watchlist->symbols;
  const bool focused = app.watchlist_focused;
  term::Table table;
  table.block = table_block(focused ? fmt::format(" Watchlist ({}) — Tab:switch ", symbols.size())
                                    : fmt::format(" Watchlist ({}) ", symbols.size()),
                            focused);
  table.header = header_row({"Symbol", "Bid", "Ask", "Last", "Chg", "Mark"});
  table.highlight_style = kHighlight;
  const term::Style white{.fg = Color::White};
  for (const std::string& symbol : symbols) {
    term::Row row;
    row.cells.emplace_back(symbol, term::Style{.fg = app.active_symbol == symbol ? Color::Cyan
                                                                               : Color::White,
                                               .bold = true});
    const auto found = app.state.quotes.find(symbol);
    if (found == app.state.quotes.end()) {
      // Four dashes for bid, ask, last and change, then an empty mark, keep the row at six cells
      // like the header.
      for (int i = 0; i < 4; ++i) row.cells.emplace_back("--", term::Style{.fg = Color::DarkGray});
      row.cells.emplace_back("", term::Style{});
    } else {
      const QuoteEntry& quote = found->second;
      row.cells.emplace_back(fmt(quote.bid), term::Style{.fg = Color::Green});
      row.cells.emplace_back(fmt(quote.ask), term::Style{.fg = Color::Red});
      row.cells.emplace_back(fmt(quote.last), white);
      row.cells.push_back(signed_cell(change_since_close(quote)));
      row.cells.emplace_back(std::string(quote_mark(app, quote)), term::Style{.fg = Color::Yellow});
    }
    table.rows.push_back(std::move(row));
  }
  // The percentages add up to 100. Symbol and mark are not numeric, so they are the columns that
  // give way when numbers need more width.
  keep_numbers_whole(table, {14, 14, 14, 14, 14, 30}, {false, true, true, true, true, false},
                     area.intersection(frame.area()));
  frame.render_stateful_widget(table, area, app.watchlist_table);
}

}  // namespace quilldesk::tui

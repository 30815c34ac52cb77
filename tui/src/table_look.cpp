/*
 * Builds the shared parts of a table widget and settles its column widths shortly before drawing.
 * A caller fills the header and the rows first; keep_numbers_whole then measures those finished
 * cells, replaces the table's widths and shortens the numbers that still do not fit. It therefore
 * has to run after the last row is added and with the area the table will be drawn in.
 */
#include "table_look.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "screen_format.hpp"
#include "term/layout.hpp"

namespace quilldesk::tui {

using term::Color;
using term::Constraint;
using term::Style;

term::Block table_block(std::string title, bool focused) {
  term::Block block = term::Block::bordered();
  block.title = term::Line(std::move(title));
  block.border_style = Style{.fg = focused ? Color::Cyan : Color::Gray};
  return block;
}

void keep_numbers_whole(term::Table& table, const std::vector<std::uint16_t>& percentages,
                        const std::vector<bool>& numeric, term::Rect area) {
  const std::size_t columns = percentages.size();
  const term::Rect inner = table.block ? table.block->inner(area) : area;
  const std::size_t gaps = table.column_spacing * (columns > 0 ? columns - 1 : 0);
  // With 50 columns inside the border, six table columns and a spacing of 1, the gaps take 5 and
  // leave 45. An area narrower than its gaps gives 0 instead of wrapping around to a huge unsigned
  // width.
  const auto room = static_cast<std::uint16_t>(inner.width > gaps ? inner.width - gaps : 0);
  std::vector<Constraint> by_percentage;
  for (const std::uint16_t percentage : percentages)
    by_percentage.push_back(Constraint::percentage(percentage));
  std::vector<std::uint16_t> needed(columns, 0);
  const auto measure = [&](const term::Row& row) {
    for (std::size_t i = 0; i < std::min(columns, row.cells.size()); ++i) {
      // Indexed up to the number of percentages, so `numeric` needs at least that many entries.
      if (numeric[i])
        needed[i] = std::max(needed[i], static_cast<std::uint16_t>(row.cells[i].width()));
    }
  };
  if (table.header) measure(*table.header);
  for (const term::Row& row : table.rows) measure(row);
  const std::vector<std::uint16_t> widths =
      fit_column_widths(term::solve_lengths(by_percentage, room), numeric, needed, room);

  table.widths.clear();
  for (const std::uint16_t width : widths) table.widths.push_back(Constraint::length(width));
  for (term::Row& row : table.rows) {
    for (std::size_t i = 0; i < std::min(columns, row.cells.size()); ++i) {
      term::Line& cell = row.cells[i];
      if (!numeric[i] || cell.width() <= widths[i]) continue;
      // A column of width 0 has no space even for the ellipsis. The first span's style is kept, so
      // a shortened loss stays red.
      term::Line shown(widths[i] == 0 ? std::string() : std::string("…"),
                       cell.spans.empty() ? Style{} : cell.spans.front().style);
      shown.alignment = cell.alignment;
      cell = std::move(shown);
    }
  }
}

term::Row header_row(std::initializer_list<const char*> titles) {
  term::Row row;
  for (const char* title : titles) row.cells.emplace_back(title);
  row.style = kHeaderRow;
  return row;
}

term::Line signed_cell(std::optional<double> value) {
  const ColoredText text = fmt_colored(value);
  // Zero counts as a gain and gets the plus; NaN and infinity do not.
  if (value && std::isfinite(*value) && *value >= 0.0) return term::Line("+" + text.text, Style{.fg = text.color});
  return term::Line(text.text, Style{.fg = text.color});
}

term::Line last_price_cell(std::optional<double> last, bool delayed) {
  term::Line cell(fmt(last), Style{.fg = Color::White});
  if (last && delayed) cell.spans.push_back({std::string(kDelayedMark), Style{.fg = Color::Yellow}});
  return cell;
}

}  // namespace quilldesk::tui

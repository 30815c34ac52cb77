/*
 * Draws a table by fixing the column positions once, then painting the header and the visible
 * slice of rows with them. The caller's TableState carries selection and scroll offset between
 * frames, and render corrects both against the current row count and body height before drawing.
 * The rows held may be a window that starts at first_row in a longer list, so indexes in the state
 * count from the start of that list.
 */
#include "term/table.hpp"

#include <algorithm>

namespace term {
namespace {

struct Column {
  std::uint16_t x;
  std::uint16_t width;
};

std::vector<Column> place_columns(const std::vector<Constraint>& widths, std::uint16_t spacing,
                                  Rect inner) {
  const std::size_t gaps = widths.empty() ? 0 : widths.size() - 1;
  // Capped at the inner width so the subtraction below can't go under zero: 2 gaps of 2 in a width
  // of 3 count as 3, leaving 0 for the columns.
  const std::size_t gap_cells = std::min<std::size_t>(gaps * spacing, inner.width);
  const auto sizes = solve_lengths(widths, static_cast<std::uint16_t>(inner.width - gap_cells));
  std::vector<Column> columns;
  // Wider than 16 bits so the running sum can pass the right edge without wrapping round; a column
  // that starts beyond the edge is pinned there with width 0.
  std::uint32_t x = inner.x;
  for (auto size : sizes) {
    const auto start = static_cast<std::uint16_t>(std::min<std::uint32_t>(x, inner.right()));
    const auto width = static_cast<std::uint16_t>(
        std::min<std::uint32_t>(size, static_cast<std::uint32_t>(inner.right() - start)));
    columns.push_back(Column{start, width});
    x += size + spacing;
  }
  return columns;
}

void draw_row(const Row& row, Rect area, const std::vector<Column>& columns, Buffer& buffer) {
  buffer.set_style(area, row.style);
  for (std::size_t i = 0; i < row.cells.size() && i < columns.size(); ++i) {
    row.cells[i].render(Rect{columns[i].x, area.y, columns[i].width, 1}, buffer);
  }
}

}  // namespace

// Clamps the selection, then the offset, then scrolls just far enough to show the selection. With
// 10 rows, 4 visible, offset 0 and selection 6, the offset becomes 3 and the range 3 to 7, end
// excluded.
RowRange TableState::correct(std::size_t rows, std::size_t visible) {
  if (rows == 0) {
    selected.reset();
    offset = 0;
    return {};
  }
  if (selected) selected = std::min(*selected, rows - 1);
  const std::size_t last_full_offset = rows > visible ? rows - visible : 0;
  offset = std::min(offset, last_full_offset);
  if (selected && visible > 0) {
    if (*selected < offset) offset = *selected;
    if (*selected >= offset + visible) offset = *selected + 1 - visible;
  }
  return {offset, std::min(rows, offset + visible)};
}

std::size_t Table::visible_rows(Rect area) const {
  const Rect inner = block ? block->inner(area) : area;
  if (header && inner.height > 0) return inner.height - 1u;
  return inner.height;
}

void Table::render(Rect area_in, Buffer& buffer, TableState& state) const {
  const Rect area = area_in.intersection(buffer.area());
  buffer.set_style(area, style);
  Rect inner = area;
  if (block) {
    block->render(area, buffer);
    inner = block->inner(area);
  }
  const auto columns = place_columns(widths, column_spacing, inner);

  Rect body = inner;
  if (header && inner.height > 0) {
    draw_row(*header, inner.row(0), columns, buffer);
    body = Rect{inner.x, static_cast<std::uint16_t>(inner.y + 1), inner.width,
                static_cast<std::uint16_t>(inner.height - 1)};
  }

  const std::size_t count = row_count.value_or(first_row + rows.size());
  const RowRange shown = state.correct(count, body.height);
  for (std::size_t index = shown.first; index < shown.end; ++index) {
    const Rect row_area = body.row(static_cast<std::uint16_t>(index - shown.first));
    // A row outside the held window stays blank, but the highlight below still applies to it.
    if (index >= first_row && index - first_row < rows.size())
      draw_row(rows[index - first_row], row_area, columns, buffer);
    if (state.selected == index) buffer.set_style(row_area, highlight_style);
  }
}

void Table::render(Rect area, Buffer& buffer) const {
  TableState state;
  render(area, buffer, state);
}

}  // namespace term

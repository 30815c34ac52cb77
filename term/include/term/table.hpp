// Table: a header row and body rows of cells in columns, with one selectable
// row, optionally inside a block.
//
// Columns: `widths` has one constraint per column (see layout.hpp), applied to
// the inner width less the gaps of `column_spacing` blank cells between
// columns, so columns of 100 % in total fill the row exactly. Cells past the
// last width are not drawn; a cell's text is cut at its column's edge.
//
// Drawing order per row: the row's style over the whole row, then each cell's
// line (its own alignment and styles), then, on the selected row,
// highlight_style over the whole row, so the highlight wins over cell colours
// wherever it sets a field. The header, when present, takes the top row of
// the inner area and never scrolls. Each row is one line high.
//
// TableState outlives frames and belongs to the application; render() only
// corrects it (TableState::correct), never fails on it. An application that
// builds only the rows on screen corrects the state itself first, for the
// body height visible_rows() gives, and holds just the returned range (see
// first_row / row_count); render() then finds nothing left to correct.
//
// Table is a plain value built fresh for each frame; TableState is a plain
// value. Neither is synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "term/block.hpp"
#include "term/buffer.hpp"
#include "term/geometry.hpp"
#include "term/layout.hpp"
#include "term/style.hpp"
#include "term/text.hpp"

namespace term {

struct Row {
  std::vector<Line> cells{};
  Style style{};
};

// Body rows [first, end) of a table.
struct RowRange {
  std::size_t first = 0;
  std::size_t end = 0;

  friend bool operator==(const RowRange&, const RowRange&) = default;
};

struct TableState {
  std::optional<std::size_t> selected{};
  std::size_t offset = 0;

  // Corrects the state for a table of `rows` body rows of which `visible`
  // fit on screen, and returns the rows then shown. A selection past the last
  // row is moved to the last row (to none when there are no rows); the offset
  // (first visible body row) is moved as little as possible so that the
  // selected row is visible and no rows are hidden above an empty tail. With
  // `visible` 0 the offset is only kept inside the list. Correcting twice
  // changes nothing the second time.
  RowRange correct(std::size_t rows, std::size_t visible);

  friend bool operator==(const TableState&, const TableState&) = default;
};

struct Table {
  std::vector<Row> rows{};
  // A long table may hold only the rows it can show: `rows` then starts at
  // body row `first_row`, and `row_count` is the number of body rows in all
  // (rows not held are drawn blank). By default rows holds every row.
  std::size_t first_row = 0;
  std::optional<std::size_t> row_count{};
  std::optional<Row> header{};
  std::vector<Constraint> widths{};
  std::uint16_t column_spacing = 1;
  std::optional<Block> block{};
  Style style{};
  Style highlight_style{};

  // How many body rows fit in `area` (already clipped to the buffer): the
  // inner area's height less the header's line.
  std::size_t visible_rows(Rect area) const;

  void render(Rect area, Buffer& buffer, TableState& state) const;
  // Without a selection, from the first row.
  void render(Rect area, Buffer& buffer) const;
};

}  // namespace term

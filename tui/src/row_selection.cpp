/*
 * Keeps a table's selection on the same row while the list under it changes. follow_selected_row
 * looks for the remembered key first; failing that, it clamps the index and records the row it
 * lands on for the next pass.
 */
#include "row_selection.hpp"

namespace quilldesk::tui {

namespace {

// An index past the end selects the last row; an empty list selects nothing.
void clamp_table(term::TableState& table, std::size_t rows) {
  if (!table.selected || *table.selected < rows) return;
  if (rows == 0) {
    table.selected.reset();
    table.offset = 0;
  } else {
    table.selected = rows - 1;
  }
}

}  // namespace

void follow_selected_row(term::TableState& table, std::optional<SelectedRow>& row,
                         const TableRows& rows) {
  if (row && table.selected == row->index) {
    if (const auto now = rows.find(row->key, row->index)) {
      // Both indexes move together; otherwise the next pass would take the difference for a new
      // choice.
      table.selected = *now;
      row->index = *now;
      return;
    }
  }
  clamp_table(table, rows.count);
  remember_selected_row(table, row, rows);
}

void remember_selected_row(const term::TableState& table, std::optional<SelectedRow>& row,
                           const TableRows& rows) {
  row.reset();
  if (!table.selected || *table.selected >= rows.count) return;
  std::string key = rows.key_at(*table.selected);
  if (!key.empty()) row = SelectedRow{*table.selected, std::move(key)};
}

}  // namespace quilldesk::tui

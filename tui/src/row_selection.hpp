// Keeping a table's selection on the row the trader chose.
//
// A table's selection (term::TableState) is a row index, but what the trader
// selected is a thing: an order, a position. The lists under the index
// change between frames: a new order goes on top of the newest-first orders,
// a position opens or closes above the selected one. The same index would
// then name another row, and the hotkeys would trade a symbol the trader
// never chose. SelectedRow remembers the identity of the selected row and
// the index it had when it was recorded; once per loop pass
// follow_selected_row moves the index to where that row is now.
//
// Functions of their arguments alone; event-loop thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "term/table.hpp"

namespace quilldesk::tui {

struct SelectedRow {
  std::size_t index = 0;  // the selection's index when this was recorded
  std::string key;        // the row's identity (order_key, position_key)

  bool operator==(const SelectedRow&) const = default;
};

// How follow_selected_row sees one table's rows.
struct TableRows {
  std::size_t count = 0;
  // Where the row with `key` is now, preferring row `hint` when it has that
  // key (identities need not be unique); nothing when no row has it.
  std::function<std::optional<std::size_t>(std::string_view key, std::size_t hint)> find;
  // The identity of row `index` (below count).
  std::function<std::string(std::size_t index)> key_at;
};

// One loop pass over one table:
//  - while the index is the one `row` recorded, it moves to wherever the
//    remembered row is now; an index changed since then was set by whoever
//    chose a row without recording it, and is taken as it is;
//  - when the remembered row is gone, the index stays where it was, kept
//    inside the list: an index past the end selects the last row, or
//    nothing (first visible row 0) when the list is empty;
//  - `row` then remembers the row the selection ends on (nothing without a
//    selection, or when that row has no identity).
void follow_selected_row(term::TableState& table, std::optional<SelectedRow>& row,
                         const TableRows& rows);

// Records the row `table` selects now; for the keys that choose a row.
void remember_selected_row(const term::TableState& table, std::optional<SelectedRow>& row,
                           const TableRows& rows);

}  // namespace quilldesk::tui

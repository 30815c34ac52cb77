// The look every table of the main screen shares: the bordered box with its
// title, the header row, the selection, the widths that keep numbers whole,
// and the cells for a signed amount and a last price.
//
// Pure functions; event-loop thread (they build per-frame widgets).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "term/block.hpp"
#include "term/geometry.hpp"
#include "term/style.hpp"
#include "term/table.hpp"
#include "term/text.hpp"

namespace quilldesk::tui {

inline constexpr term::Style kHighlight{.fg = term::Color::White, .bg = term::Color::Blue,
                                        .bold = true};
inline constexpr term::Style kHeaderRow{.fg = term::Color::Yellow, .bold = true};

// Bordered, titled, the border Cyan when focused and Gray otherwise.
term::Block table_block(std::string title, bool focused);

// The header row: the titles in kHeaderRow.
term::Row header_row(std::initializer_list<const char*> titles);

// Lays the columns out by their percentages, except that numeric columns
// get the width their cells need first (fit_column_widths); a number that
// still cannot fit is shown as "…", never cut into another number.
void keep_numbers_whole(term::Table& table, const std::vector<std::uint16_t>& percentages,
                        const std::vector<bool>& numeric, term::Rect area);

// A profit or loss: "+12.50" in Green, "-3.00" in Red, the sign readable
// without colour; "--" in DarkGray when unknown.
term::Line signed_cell(std::optional<double> value);

// The last price (White), with kDelayedMark (Yellow) after it for delayed
// market data.
term::Line last_price_cell(std::optional<double> last, bool delayed);

}  // namespace quilldesk::tui

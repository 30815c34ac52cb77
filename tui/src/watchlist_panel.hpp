// The watchlist panel: one row per symbol of [watchlist] (config.hpp), in
// the file's order, with its bid, ask, last, the change of the last price
// since the previous close (where the broker gives one) and a mark:
// "delayed" for delayed market data, "stale" when the quote last changed
// longer ago than kOldQuoteAge (render.hpp) or the stream cannot be trusted
// (ended, stalled, or the broker's own link lost). A symbol without a quote
// shows "--".
//
// Its rows take part in the Tab order after the orders table (keys.cpp); the
// selected row's symbol becomes the active symbol (app.cpp). Without a
// watchlist, or with an empty one, there is no panel and the layout is as
// before.
//
// Event-loop thread only, as App.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app.hpp"
#include "term/frame.hpp"
#include "term/geometry.hpp"

namespace quilldesk::tui {

// The panel's width beside the tables, and the screen width from which it
// goes beside them (below it, it goes between the positions and the orders).
inline constexpr std::uint16_t kWatchlistWidth = 54;
inline constexpr std::uint16_t kWatchlistBesideFrom = 80 + kWatchlistWidth;

// Whether the configuration has a watchlist with at least one symbol.
bool has_watchlist(const App& app);

// The selected row's symbol, when the panel has a selection.
std::optional<std::string> selected_watchlist_symbol(const App& app);

void draw_watchlist(term::Frame& frame, App& app, term::Rect area);

}  // namespace quilldesk::tui

// Which symbols' quotes the screen asks the broker for, and when it asks.
//
// The screen shows quotes for the active symbol (the quote line, the
// hotkeys), every position (its worth columns) and the watchlist. A broker
// subscription names the whole list each time (DXtrade replaces its
// subscription with it; IBKR keeps one market-data line per symbol, the
// first one first), so the list is always built here, in one order: the
// symbol asked for first (the order form's), the active symbol, the
// positions' symbols in table order, then the watchlist's; each once, empty
// texts left out.
//
// Event-loop thread only, as App.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app.hpp"

namespace quilldesk::tui {

std::vector<std::string> shown_quote_symbols(const App& app,
                                             const std::optional<std::string>& first);

// Asks the broker for shown_quote_symbols(app, first) (the result is
// ignored: quotes are a view, a failed subscription shows as no quote) and
// remembers the list and the active symbol it was built for.
void subscribe_shown_quotes(App& app, const std::optional<std::string>& first = std::nullopt);

// Once per loop pass, on the main screen, while the stream runs: subscribes
// again when the active symbol has changed since the last subscription or a
// symbol the screen shows is not in it. A symbol that is no longer shown stays subscribed
// until then, so a position that closes asks nothing of the broker.
void keep_quotes_subscribed(App& app);

}  // namespace quilldesk::tui

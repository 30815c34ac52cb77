#include "quote_subscription.hpp"

#include <algorithm>

#include "trading/position_view.hpp"

namespace quilldesk::tui {

namespace {

// Calls `visit` with each shown symbol in the order of the header, repeats
// and empty texts included; the callers drop them.
template <typename Visit>
void for_each_shown_symbol(const App& app, const std::optional<std::string>& first,
                           Visit&& visit) {
  if (first) visit(*first);
  if (app.active_symbol) visit(*app.active_symbol);
  for (const Position& position : app.state.positions) {
    if (const std::optional<std::string> symbol = position_symbol(position)) visit(*symbol);
  }
  if (app.config.watchlist) {
    for (const std::string& symbol : app.config.watchlist->symbols) visit(symbol);
  }
}

bool holds(const std::vector<std::string>& symbols, const std::string& symbol) {
  return std::find(symbols.begin(), symbols.end(), symbol) != symbols.end();
}

}  // namespace

std::vector<std::string> shown_quote_symbols(const App& app,
                                             const std::optional<std::string>& first) {
  std::vector<std::string> symbols;
  for_each_shown_symbol(app, first, [&symbols](const std::string& symbol) {
    if (!symbol.empty() && !holds(symbols, symbol)) symbols.push_back(symbol);
  });
  return symbols;
}

void subscribe_shown_quotes(App& app, const std::optional<std::string>& first) {
  if (!app.handle) return;
  app.subscribed_quotes = shown_quote_symbols(app, first);
  app.subscribed_sorted = app.subscribed_quotes;
  std::ranges::sort(app.subscribed_sorted);
  app.subscribed_for_active = app.active_symbol;
  (void)app.handle->subscribe_quotes(app.subscribed_quotes);
}

// Looks at every shown symbol without building the list: this runs on
// every loop pass, a quote's among them.
void keep_quotes_subscribed(App& app) {
  // An ended stream's connection takes no new lines; the session that
  // follows it asks for them all.
  if (!app.handle || app.stream_ended) return;
  bool stale = app.subscribed_for_active != app.active_symbol;
  if (!stale) {
    for_each_shown_symbol(app, std::nullopt, [&](const std::string& symbol) {
      if (!stale && !symbol.empty() &&
          !std::ranges::binary_search(app.subscribed_sorted, symbol))
        stale = true;
    });
  }
  if (stale) subscribe_shown_quotes(app);
}

}  // namespace quilldesk::tui

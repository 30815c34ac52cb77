// Which quotes the screen asks for: the active symbol's, every position's
// and the watchlist's, in one list, asked again only when it lacks one.
#include "quote_subscription.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

TEST(ShownQuoteSymbols, FirstActivePositionsThenWatchlistEachOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> first;
    std::optional<std::string> active;
    std::vector<Position> positions;
    std::optional<WatchlistConfig> watchlist;
    std::vector<std::string> want;
  };
  // With no symbol to go by, this position is listed under the second string of its key, PC-7.
  Position by_code = position(std::nullopt, 5);
  by_code.positionKey = PositionKey{"7", "PC-7"};
  // A repeated symbol keeps its earliest place. In the positions case TSLA comes first as the
  // active symbol, so its own row adds nothing, AAPL is taken from the first row only, and PC-7
  // follows.
  const std::vector<Case> cases = {
      {"nothing shown", std::nullopt, std::nullopt, {}, std::nullopt, {}},
      {"the active symbol alone", std::nullopt, "AAPL", {}, std::nullopt, {"AAPL"}},
      {"the form's symbol before the active one", "MSFT", "AAPL", {}, std::nullopt,
       {"MSFT", "AAPL"}},
      {"positions in table order, repeats once, the code of one without a symbol",
       std::nullopt, "TSLA",
       {position("AAPL", 1), position("TSLA", -2), position("AAPL", 3), by_code,
        position("", 1)},
       std::nullopt, {"TSLA", "AAPL", "PC-7"}},
      {"the watchlist last", std::nullopt, "AAPL", {position("TSLA", 1)},
       WatchlistConfig{{"SPY", "AAPL", "QQQ"}}, {"AAPL", "TSLA", "SPY", "QQQ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::App app = test_app();
    app.active_symbol = c.active;
    app.state.positions = c.positions;
    app.config.watchlist = c.watchlist;
    // The comparison covers order as well as content, so a change in precedence fails here even if
    // the same symbols are returned.
    EXPECT_EQ(tui::shown_quote_symbols(app, c.first), c.want);
  }
}

// The steps build on one app and one recording broker, so each result depends on what the earlier
// calls already asked for; reordering them changes the expected list.
TEST(KeepQuotesSubscribed, AsksAgainOnlyForANewActiveSymbolOrAMissingOne) {
  tui::App app = test_app();
  auto broker = connect(app);
  tui::keep_quotes_subscribed(app);
  EXPECT_TRUE(broker->calls().empty()) << "nothing shown, nothing asked";

  app.state.positions = {position("AAPL", 1), position("TSLA", -1)};
  tui::keep_quotes_subscribed(app);
  // Nothing has changed since the call before, so this one must add no request.
  tui::keep_quotes_subscribed(app);
  app.state.positions = {position("AAPL", 1)};
  tui::keep_quotes_subscribed(app);  // a closed position asks nothing
  // AAPL is already covered, yet becoming the active symbol still triggers a request, now without
  // the closed TSLA.
  app.active_symbol = "AAPL";
  tui::keep_quotes_subscribed(app);
  // NVDA is missing from the last request, so the whole current list is sent again, not just the
  // new symbol.
  app.state.positions.push_back(position("NVDA", 3));
  tui::keep_quotes_subscribed(app);
  EXPECT_EQ(broker->calls(), (std::vector<BrokerCall>{{"subscribe_quotes", {"AAPL", "TSLA"}},
                                                      {"subscribe_quotes", {"AAPL"}},
                                                      {"subscribe_quotes", {"AAPL", "NVDA"}}}));
}

}  // namespace
}  // namespace quilldesk::testing

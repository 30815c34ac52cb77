// The fallbacks of a position's symbol, close id and selection identity: a
// position the broker sent without one of its fields is still shown, closed
// and followed under the right name.
#include "trading/position_view.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace quilldesk::testing {
namespace {

Position position_with(std::optional<std::string> symbol, std::optional<std::string> uid,
                       std::optional<std::string> code) {
  Position position;
  position.symbol = std::move(symbol);
  position.uid = std::move(uid);
  if (code) position.positionKey = PositionKey{.positionCode = std::move(code)};
  return position;
}

TEST(PositionView, FallbacksOfSymbolIdAndKey) {
  struct Case {
    const char* name;
    Position position;
    std::optional<std::string> symbol;
    std::string id;
    std::string key;
  };
  const Case cases[] = {
      {"every field", position_with("AAPL", "u1", "P1"), "AAPL", "u1", "P1"},
      {"no symbol: the code", position_with(std::nullopt, "u1", "P1"), "P1", "u1", "P1"},
      {"no uid: the code", position_with("AAPL", std::nullopt, "P1"), "AAPL", "P1", "P1"},
      {"no code", position_with("AAPL", "u1", std::nullopt), "AAPL", "u1", "u1"},
      {"symbol alone", position_with("AAPL", std::nullopt, std::nullopt), "AAPL", "", "AAPL"},
      {"nothing", position_with(std::nullopt, std::nullopt, std::nullopt), std::nullopt, "", ""},
      // An empty code is a code for the screen and the close request, but no
      // identity to follow.
      {"empty code", position_with(std::nullopt, "", ""), "", "", ""},
      {"empty symbol is kept", position_with("", "u1", "P1"), "", "u1", "P1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(position_symbol(c.position), c.symbol);
    EXPECT_EQ(position_id(c.position), c.id);
    EXPECT_EQ(position_key(c.position), c.key);
  }
}

}  // namespace
}  // namespace quilldesk::testing

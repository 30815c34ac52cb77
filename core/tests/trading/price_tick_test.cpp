// Prices on the tick: which tick applies, and the rounded price is exactly
// the decimal it is shown as.
#include "trading/price_tick.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "tws/wire_fields.hpp"

namespace quilldesk::testing {
namespace {

// Each price is checked in two forms: the wire text drops trailing zeros ("4512.5"), the status
// text keeps the tick's decimals ("4512.50"). With a tick of 0.25, 4512.4 is 18049.6 ticks, so it
// rounds to 18050 of them, 4512.5.
TEST(PriceTick, RoundsToTheTickWithoutFloatNoise) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    // Absent, 0 and NaN all fall back to the price rule: 0.01 for 1.00004, 0.0001 for 0.99996.
    std::optional<double> instrument_tick;
    double price;
    const char* sent;   // the wire text of the rounded price
    const char* shown;  // the status text
  } cases[] = {
      {"offset sum on the cent", std::nullopt, 187.12 + 0.05, "187.17", "187.17"},
      {"half a cent rounds up", std::nullopt, 10.005000001, "10.01", "10.01"},
      {"one dollar takes cents", std::nullopt, 1.00004, "1", "1.00"},
      {"below a dollar the tick is 0.0001", std::nullopt, 0.99996, "1", "1.0000"},
      {"sub-dollar", std::nullopt, 0.12346, "0.1235", "0.1235"},
      {"contract tick 0.05", 0.05, 187.17, "187.15", "187.15"},
      {"contract tick 0.25", 0.25, 4512.4, "4512.5", "4512.50"},
      {"contract tick 0.005", 0.005, 3.1234, "3.125", "3.125"},
      {"unusable contract tick: the price rule", 0.0, 187.123, "187.12", "187.12"},
      {"NaN contract tick: the price rule", nan, 187.123, "187.12", "187.12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Chosen from the price before rounding: 0.99996 keeps the 0.0001 tick although it rounds to
    // 1, hence "1.0000".
    const double tick = price_tick(c.instrument_tick, c.price);
    const double rounded = round_to_tick(c.price, tick);
    EXPECT_EQ(tws::plain_decimal(rounded), c.sent);
    EXPECT_EQ(tick_price_text(rounded, tick), c.shown);
  }
  // NaN never equals itself, so this needs isnan and stands outside the table.
  EXPECT_TRUE(std::isnan(round_to_tick(nan, 0.01)));
}

// A price off the grid moves to the next grid price in the step's direction: 187.17 at 0.05 gives
// 187.15 down and 187.2 up. Rounding to 187.15 first would make the step down land on 187.10.
TEST(PriceTick, StepsMoveOnTheGridAndNeverToZero) {
  const struct {
    const char* name;
    std::optional<double> instrument_tick;
    double price;
    int ticks;
    const char* stepped;  // the wire text, or "" for none
  } cases[] = {
      {"one cent up", std::nullopt, 187.17, 1, "187.18"},
      {"one cent down", std::nullopt, 187.17, -1, "187.16"},
      {"on a 0.05 grid", 0.05, 187.15, 1, "187.2"},
      {"off the grid, down to its next price below", 0.05, 187.17, -1, "187.15"},
      {"off the grid, up to its next price above", 0.05, 187.17, 1, "187.2"},
      {"a sum with float noise is on the grid", std::nullopt, 187.12 + 0.05, -1, "187.16"},
      {"below a dollar the tick is 0.0001", std::nullopt, 0.5, -1, "0.4999"},
      {"not down to zero", std::nullopt, 0.0001, -1, ""},
      {"not a number", std::nullopt, std::numeric_limits<double>::quiet_NaN(), 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> stepped = step_by_ticks(c.price, c.instrument_tick, c.ticks);
    // No result is written as "": one tick below 0.0001 would be zero, and NaN has no neighbours.
    EXPECT_EQ(stepped ? tws::plain_decimal(*stepped) : std::string(), c.stepped);
  }
}

}  // namespace
}  // namespace quilldesk::testing

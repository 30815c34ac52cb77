// The price steps orders go out at: the instrument's tick, and prices
// rounded to it without float noise.
//
// A price made by adding an offset to a quote (187.12 + 0.05) is
// 187.17000000000002 in binary, and would go out with that text; rounding it
// to the tick gives the double nearest the decimal 187.17, whose shortest
// text is "187.17", so the price shown and the price sent are the same.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

namespace quilldesk {

// The tick for an order at `price`: the instrument's minimum tick when it is
// a finite number above 0, else 0.01 at or above $1 and 0.0001 below.
double price_tick(std::optional<double> instrument_tick, double price);

// `price` rounded to the nearest multiple of `tick` (halves away from zero),
// as the double nearest that decimal. A price that is not finite, or a tick
// that is not a finite number above 0, gives the price unchanged.
double round_to_tick(double price, double tick);

// `price` moved `ticks` ticks (up for a positive count) on the grid of
// the tick at `price` (price_tick), as the double nearest that decimal; a
// price off the grid moves to the grid's next price that way first (187.17
// one 0.05 tick down is 187.15, up 187.20). The
// order form's Up / Down and the orders table's + / - use it. Absent when
// the result would be below half a tick: a price never steps down to zero.
std::optional<double> step_by_ticks(double price, std::optional<double> instrument_tick,
                                    int ticks);

// The price as the trader sees it: fixed point with the tick's decimals, at
// least two ("187.17", "0.1235", "10.00").
std::string tick_price_text(double price, double tick);

}  // namespace quilldesk

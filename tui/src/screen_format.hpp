// Formatting and geometry shared by the screens: optional numbers as text,
// sign colours, centred popup rectangles, the quote spans and whole-number
// quantities.
//
// Pure functions of their arguments; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/geometry.hpp"
#include "term/style.hpp"
#include "term/text.hpp"
#include "types/records.hpp"

namespace quilldesk::tui {

// A present finite value with exactly `decimals` decimals; "--" when absent,
// NaN or infinite (a number that is not one is shown as none).
std::string fmt(std::optional<double> value, int decimals = 2);

// `text` when it fits `width` cells, else "…" (nothing at width 0): a number
// cut to its first digits would read as a different number.
std::string fit_number(std::string text, std::size_t width);

// Widths that keep numbers whole. `wanted` are the columns' widths by their
// percentages, in a row of `room` cells; a numeric column (`numeric`) gets
// at least `needed`, the width its widest cell takes, from the room the
// percentages leave unused first, then from the text columns, the widest
// first, down to nothing. Only when the text columns have nothing left are
// numeric columns cut, from the last one back. The result never adds up to
// more than `room`.
std::vector<std::uint16_t> fit_column_widths(std::vector<std::uint16_t> wanted,
                                             const std::vector<bool>& numeric,
                                             const std::vector<std::uint16_t>& needed,
                                             std::uint16_t room);

// The widest a price or a metric may be where the screen shows it in a line.
inline constexpr std::size_t kPriceWidth = 14;
inline constexpr std::size_t kMetricWidth = 16;

// After a price in a table cell: the quote is delayed market data (the
// quote line says " (delayed)" in full).
inline constexpr std::string_view kDelayedMark = " d";

struct ColoredText {
  std::string text;
  term::Color color = term::Color::Reset;

  bool operator==(const ColoredText&) const = default;
};

// fmt's text, Green for zero or more, Red below zero, DarkGray for "--"
// (also for NaN and the infinities).
ColoredText fmt_colored(std::optional<double> value);

// min(width, area width) by min(height, area height), centred in `area`; the
// spare room is halved rounding down, so an odd cell goes right and below.
term::Rect popup_rect(std::uint16_t width, std::uint16_t height, term::Rect area);

// A hotkey's key string as the screen shows it: "Shift+" as "S-", "Alt+" as
// "M-", "Ctrl+" as "C-" ("Shift+!" -> "S-!").
std::string legend_key(std::string key);

// A quantity shown as a whole number: the fraction cut toward zero,
// saturating at the int64 range, NaN as 0.
std::int64_t whole_number(double value);

// How a status names an order that was sent: "order {id}" from a JSON reply
// that carries an orderChainId (else an orderId), as a string or a number;
// otherwise the reply's text as it is ("Order 12 submitted").
std::string order_reference(std::string_view reply);

// "Bid " + bid (Green bold) + "  ", "Ask " + ask (Red bold) + "  ",
// "Last " + last (White), each only when that price is known; prices as fmt
// gives them, "…" when wider than kPriceWidth, labels in `label_color`; " (delayed)" (Yellow) after them for
// delayed market data. Shared by the main quote line and the
// order form so the two never disagree on how a quote looks.
std::vector<term::Span> quote_spans(const PriceQuote& quote, term::Color label_color,
                                    bool delayed = false);

}  // namespace quilldesk::tui

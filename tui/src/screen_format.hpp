// Formatting and geometry shared by the screens: optional numbers as text,
// sign colours, centred popup rectangles, the quote spans and whole-number
// quantities.
//
// Pure functions of their arguments; thread-safe.
#pragma once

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

// A present value with exactly two decimals ("NaN" for NaN), "--" when absent.
std::string fmt(std::optional<double> value);

struct ColoredText {
  std::string text;
  term::Color color = term::Color::Reset;

  bool operator==(const ColoredText&) const = default;
};

// fmt's text, Green for zero or more, Red below zero and for NaN (a value
// that is not a number is never good news), DarkGray for "--".
ColoredText fmt_colored(std::optional<double> value);

// min(width, area width) by min(height, area height), centred in `area`; the
// spare room is halved rounding down, so an odd cell goes right and below.
term::Rect popup_rect(std::uint16_t width, std::uint16_t height, term::Rect area);

// A quantity shown as a whole number: the fraction cut toward zero,
// saturating at the int64 range, NaN as 0.
std::int64_t whole_number(double value);

// How a status names an order that was sent: "order {id}" from a JSON reply
// that carries an orderChainId (else an orderId), as a string or a number;
// otherwise the reply's text as it is ("Order 12 submitted").
std::string order_reference(std::string_view reply);

// "Bid " + bid (Green bold) + "  ", "Ask " + ask (Red bold) + "  ",
// "Last " + last (White), each only when that price is known; prices with two
// decimals, labels in `label_color`; " (delayed)" (Yellow) after them for
// delayed market data. Shared by the main quote line and the
// order form so the two never disagree on how a quote looks.
std::vector<term::Span> quote_spans(const PriceQuote& quote, term::Color label_color,
                                    bool delayed = false);

}  // namespace quilldesk::tui

/*
 * Turns optional numbers, key names and order replies into short text, and works out where cells
 * go on the screen. A quoted price passes through fmt and then fit_number before quote_spans gives
 * it a colour, so rounding comes before the width check. fit_column_widths and popup_rect deal in
 * sizes alone. No function here keeps anything between calls, so they can be called in any order.
 */
#include "screen_format.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/text_format.hpp"

namespace quilldesk::tui {

std::string fmt(std::optional<double> value, int decimals) {
  return value && std::isfinite(*value) ? format_fixed(*value, decimals) : std::string("--");
}

// The sign is taken from the unrounded value: -0.004 is Red although two decimals leave nothing of
// it. Negative zero compares equal to zero and so is Green.
ColoredText fmt_colored(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return {"--", term::Color::DarkGray};
  return {format_fixed(*value, 2), *value >= 0.0 ? term::Color::Green : term::Color::Red};
}

std::string fit_number(std::string text, std::size_t width) {
  if (term::Span{text, {}}.width() <= width) return text;
  return width == 0 ? std::string() : std::string("…");
}

std::vector<std::uint16_t> fit_column_widths(std::vector<std::uint16_t> wanted,
                                             const std::vector<bool>& numeric,
                                             const std::vector<std::uint16_t>& needed,
                                             std::uint16_t room) {
  std::vector<std::uint16_t>& widths = wanted;
  const std::size_t columns = widths.size();
  std::size_t used = 0;
  for (const std::uint16_t width : widths) used += width;
  // The sum is kept in size_t, so many 16-bit widths cannot wrap it. The comparison guards the
  // unsigned subtraction, which would become a huge number when the columns already exceed the
  // room.
  std::size_t spare = room > used ? room - used : 0;
  const auto is_numeric = [&](std::size_t i) { return i < numeric.size() && numeric[i]; };
  std::size_t short_by = 0;
  for (std::size_t i = 0; i < columns; ++i) {
    const std::uint16_t need = i < needed.size() ? needed[i] : 0;
    if (is_numeric(i) && need > widths[i]) {
      // Numeric columns grow at once and the debt is paid afterwards. With wanted {10, 20, 5}, the
      // last column numeric and needing 9, and room 36, short_by is 4 and spare is 1. The spare
      // cell leaves 3 to find, the 20 drops to 17, and the result {10, 17, 9} fills the 36.
      short_by += need - widths[i];
      widths[i] = need;
    }
  }
  const std::size_t from_spare = std::min(spare, short_by);
  short_by -= from_spare;
  spare -= from_spare;
  // Text gives way, the widest column first, a cell at a time.
  while (short_by > 0) {
    std::size_t widest = columns;
    for (std::size_t i = 0; i < columns; ++i) {
      // Here `columns` means that no text column has been found yet. The strict comparison picks
      // the leftmost of equal widths, so two columns of 10 that must give 3 cells end as 8 and 9.
      if (!is_numeric(i) && widths[i] > 0 && (widest == columns || widths[i] > widths[widest]))
        widest = i;
    }
    // Without this exit the next line would index past the end once every text column is at 0.
    if (widest == columns) break;
    --widths[widest];
    --short_by;
  }
  // No text left: the last numbers are cut (and shown as "…").
  for (std::size_t i = columns; i-- > 0 && short_by > 0;) {
    if (!is_numeric(i)) continue;
    // Limiting the cut to the column's own width keeps the subtraction from going below zero; what
    // remains is taken from the next numeric column to the left.
    const std::size_t cut = std::min<std::size_t>(short_by, widths[i]);
    widths[i] = static_cast<std::uint16_t>(widths[i] - cut);
    short_by -= cut;
  }
  return widths;
}

term::Rect popup_rect(std::uint16_t width, std::uint16_t height, term::Rect area) {
  const term::Size room = area.size();
  const auto w = std::min(width, room.width);
  const auto h = std::min(height, room.height);
  // Since w and h are already limited to the area, neither difference is negative. A width of 40
  // in an area of 81 starts 20 cells in and leaves 21 on the right.
  return term::Rect{static_cast<std::uint16_t>(area.x + (room.width - w) / 2),
                    static_cast<std::uint16_t>(area.y + (room.height - h) / 2), w, h};
}

std::string legend_key(std::string key) {
  static constexpr std::pair<std::string_view, std::string_view> kShort[] = {
      {"Shift+", "S-"}, {"Alt+", "M-"}, {"Ctrl+", "C-"}};
  for (const auto& [name, abbreviation] : kShort) {
    // Each search resumes behind the text just put in, so every occurrence is replaced and the
    // loop ends: "Ctrl+Shift+x" becomes "Ctrl+S-x", then "C-S-x".
    for (auto at = key.find(name); at != std::string::npos;
         at = key.find(name, at + abbreviation.size())) {
      key.replace(at, name.size(), abbreviation);
    }
  }
  return key;
}

std::int64_t whole_number(double value) {
  using Limits = std::numeric_limits<std::int64_t>;
  // NaN has to be handled first: it fails both range checks below, and converting it to an integer
  // is undefined.
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or past it saturates.
  if (value >= 9223372036854775808.0) return Limits::max();
  if (value <= -9223372036854775808.0) return Limits::min();
  return static_cast<std::int64_t>(std::trunc(value));
}

std::string order_reference(std::string_view reply) {
  // With exceptions off, text that is not JSON gives a discarded value, which is not an object, so
  // the reply comes back unchanged.
  const auto parsed = nlohmann::json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    for (const char* key : {"orderChainId", "orderId"}) {
      const auto id = parsed.find(key);
      if (id == parsed.end()) continue;
      // An empty or otherwise unusable id does not end the search: {"orderChainId": "", "orderId":
      // 42} gives "order 42".
      if (id->is_string() && !id->get_ref<const std::string&>().empty())
        return "order " + id->get<std::string>();
      if (id->is_number_integer()) return "order " + id->dump();
    }
  }
  return std::string(reply);
}

std::vector<term::Span> quote_spans(const PriceQuote& quote, term::Color label_color,
                                    bool delayed) {
  const term::Style label{.fg = label_color};
  std::vector<term::Span> spans;
  if (quote.bid) {
    spans.push_back({"Bid ", label});
    spans.push_back({fit_number(fmt(quote.bid), kPriceWidth), {.fg = term::Color::Green, .bold = true}});
    spans.push_back({"  ", {}});
  }
  if (quote.ask) {
    spans.push_back({"Ask ", label});
    spans.push_back({fit_number(fmt(quote.ask), kPriceWidth), {.fg = term::Color::Red, .bold = true}});
    spans.push_back({"  ", {}});
  }
  if (quote.last) {
    spans.push_back({"Last ", label});
    spans.push_back({fit_number(fmt(quote.last), kPriceWidth), {.fg = term::Color::White}});
  }
  if (delayed) spans.push_back({" (delayed)", {.fg = term::Color::Yellow}});
  return spans;
}

}  // namespace quilldesk::tui

#include "screen_format.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/text_format.hpp"

namespace quilldesk::tui {

std::string fmt(std::optional<double> value) {
  return value ? format_fixed(*value, 2) : std::string("--");
}

ColoredText fmt_colored(std::optional<double> value) {
  if (!value) return {"--", term::Color::DarkGray};
  return {format_fixed(*value, 2), *value >= 0.0 ? term::Color::Green : term::Color::Red};
}

term::Rect popup_rect(std::uint16_t width, std::uint16_t height, term::Rect area) {
  const term::Size room = area.size();
  const auto w = std::min(width, room.width);
  const auto h = std::min(height, room.height);
  return term::Rect{static_cast<std::uint16_t>(area.x + (room.width - w) / 2),
                    static_cast<std::uint16_t>(area.y + (room.height - h) / 2), w, h};
}

std::int64_t whole_number(double value) {
  using Limits = std::numeric_limits<std::int64_t>;
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or past it saturates.
  if (value >= 9223372036854775808.0) return Limits::max();
  if (value <= -9223372036854775808.0) return Limits::min();
  return static_cast<std::int64_t>(std::trunc(value));
}

std::string order_reference(std::string_view reply) {
  const auto parsed = nlohmann::json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    for (const char* key : {"orderChainId", "orderId"}) {
      const auto id = parsed.find(key);
      if (id == parsed.end()) continue;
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
    spans.push_back({format_fixed(*quote.bid, 2), {.fg = term::Color::Green, .bold = true}});
    spans.push_back({"  ", {}});
  }
  if (quote.ask) {
    spans.push_back({"Ask ", label});
    spans.push_back({format_fixed(*quote.ask, 2), {.fg = term::Color::Red, .bold = true}});
    spans.push_back({"  ", {}});
  }
  if (quote.last) {
    spans.push_back({"Last ", label});
    spans.push_back({format_fixed(*quote.last, 2), {.fg = term::Color::White}});
  }
  if (delayed) spans.push_back({" (delayed)", {.fg = term::Color::Yellow}});
  return spans;
}

}  // namespace quilldesk::tui

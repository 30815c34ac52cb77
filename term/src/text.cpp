/*
 * Builds lines from styled spans, measures them in display cells and draws them on a single row.
 * The line style is painted over the whole row first, and the spans then go on top with their own
 * styles.
 */
#include "term/text.hpp"

#include <utility>

#include "term/glyph.hpp"

namespace term {

std::size_t Span::width() const { return display_width(content); }

Line::Line(std::string text, Style span_style) : spans{Span{std::move(text), span_style}} {}

Line::Line(std::initializer_list<Span> spans_in, Style line_style)
    : spans(spans_in), style(line_style) {}

Line::Line(std::vector<Span> spans_in, Style line_style)
    : spans(std::move(spans_in)), style(line_style) {}

Line Line::aligned(Alignment align) const {
  Line copy = *this;
  copy.alignment = align;
  return copy;
}

std::size_t Line::width() const {
  std::size_t total = 0;
  for (const auto& span : spans) total += span.width();
  return total;
}

void Line::render(Rect area, Buffer& buffer, Alignment fallback) const {
  const Rect row = area.row(0).intersection(buffer.area());
  if (row.is_empty()) return;
  buffer.set_style(row, style);
  const std::size_t line_width = width();
  std::size_t offset = 0;
  // A line that fills or exceeds the row starts at its left edge whatever the alignment. Width 3
  // in a row of 8 leaves 5 spare: Center shifts by 2, Right by 5.
  if (line_width < row.width) {
    const std::size_t spare = row.width - line_width;
    switch (alignment.value_or(fallback)) {
      case Alignment::Left:
        break;
      case Alignment::Center:
        offset = spare / 2;
        break;
      case Alignment::Right:
        offset = spare;
        break;
    }
  }
  auto x = static_cast<std::uint16_t>(row.x + offset);
  for (const auto& span : spans) {
    if (x >= row.right()) break;
    // The returned column is where the next span starts, and the last argument keeps text inside
    // the row.
    x = buffer.set_string(x, row.y, span.content, span.style, row.right() - x);
  }
}

}  // namespace term

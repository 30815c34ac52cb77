// Styled text: spans and lines.
//
// A Span is a piece of text in one style; a Line is a row of spans with a style
// of its own and an optional alignment. Styles layer: a line's style is
// patched over the cells of its whole row, then each span's style over the
// cells its text covers, so a span that sets only a foreground keeps the
// line's background. Widths are display widths (glyph.hpp), never bytes.
//
// Plain values built fresh for each frame; not synchronised.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "term/buffer.hpp"
#include "term/geometry.hpp"
#include "term/style.hpp"

namespace term {

enum class Alignment { Left, Center, Right };

struct Span {
  std::string content{};
  Style style{};

  std::size_t width() const;
};

class Line {
 public:
  std::vector<Span> spans{};
  Style style{};
  // Unset: the alignment of whatever draws the line (Left by default).
  std::optional<Alignment> alignment{};

  Line() = default;
  // One span of `text` in `style` (the span's style, not the line's: only the
  // text's cells take it).
  Line(std::string text, Style span_style = {});
  Line(const char* text, Style span_style = {}) : Line(std::string(text), span_style) {}
  // The spans in order, with `line_style` over the whole row.
  Line(std::initializer_list<Span> spans, Style line_style = {});
  explicit Line(std::vector<Span> spans, Style line_style = {});

  // A copy with the given alignment.
  Line aligned(Alignment align) const;

  std::size_t width() const;

  // Draws the line on the first row of `area`: the line's style over that whole
  // row, then the spans from the column the alignment gives (`fallback` when
  // the line has none). A line wider than the area starts at its left edge and
  // is cut at its right edge. Cells the spans do not cover keep their symbols.
  void render(Rect area, Buffer& buffer, Alignment fallback = Alignment::Left) const;
};

}  // namespace term

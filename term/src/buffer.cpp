#include "term/buffer.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "term/glyph.hpp"

namespace term {
namespace {

// The space left where half of a wide glyph was. Assigned as one character
// rather than as the text " ": GCC 12 at -O3 reports a false -Wrestrict
// overlap inside the inlined string::operator=(const char*).
void blank_symbol(Cell& cell) { cell.symbol.assign(1, ' '); }

}  // namespace

// Fields the style leaves unset keep the cell's present value, so styles can be laid over one
// another.
void Cell::set_style(const Style& style) {
  if (style.fg) fg = *style.fg;
  if (style.bg) bg = *style.bg;
  if (style.bold) bold = *style.bold;
}

Buffer::Buffer(Rect area) : area_(area), content_(area.area()) {}

Buffer Buffer::with_lines(std::initializer_list<std::string_view> lines) {
  return with_lines(std::vector<std::string>(lines.begin(), lines.end()));
}

Buffer Buffer::with_lines(const std::vector<std::string>& lines) {
  std::uint16_t width = 0;
  for (const auto& line : lines) {
    // The buffer is as wide as the widest line in columns, not bytes; shorter lines leave default
    // cells on their right.
    width = static_cast<std::uint16_t>(std::max<std::size_t>(width, display_width(line)));
  }
  Buffer buffer(Rect{0, 0, width, static_cast<std::uint16_t>(lines.size())});
  std::uint16_t y = 0;
  for (const auto& line : lines) buffer.set_string(0, y++, line, Style{});
  return buffer;
}

// The position must lie inside the area, as nothing is checked here. For an area at (2, 1) that is
// 10 wide, cell (5, 3) has index 2 * 10 + 3 = 23.
std::size_t Buffer::index_of(std::uint16_t x, std::uint16_t y) const {
  return static_cast<std::size_t>(y - area_.y) * area_.width + (x - area_.x);
}

Cell* Buffer::cell(std::uint16_t x, std::uint16_t y) {
  return area_.contains({x, y}) ? &content_[index_of(x, y)] : nullptr;
}

const Cell* Buffer::cell(std::uint16_t x, std::uint16_t y) const {
  return area_.contains({x, y}) ? &content_[index_of(x, y)] : nullptr;
}

const Cell& Buffer::at(std::uint16_t x, std::uint16_t y) const {
  const Cell* found = cell(x, y);
  if (found == nullptr) {
    throw std::out_of_range("cell (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") outside the buffer");
  }
  return *found;
}

void Buffer::release(std::uint16_t x, std::uint16_t y) {
  Cell& target = content_[index_of(x, y)];
  if (target.is_continuation()) {
    if (x > area_.x) blank_symbol(content_[index_of(x - 1, y)]);
  } else if (symbol_width(target.symbol) == 2 && x + 1 < area_.right()) {
    Cell& second = content_[index_of(x + 1, y)];
    if (second.is_continuation()) blank_symbol(second);
  }
}

// The caller must have checked that the position is inside the area, and for width 2 that the next
// column is too.
void Buffer::put(std::uint16_t x, std::uint16_t y, std::string symbol, std::uint8_t width,
                 const Style& style) {
  release(x, y);
  // The second column may hold the first half of another wide glyph, whose right half one column
  // further on must then be blanked.
  if (width == 2) release(x + 1, y);
  Cell& first = content_[index_of(x, y)];
  first.symbol = std::move(symbol);
  first.set_style(style);
  if (width == 2) {
    Cell& second = content_[index_of(x + 1, y)];
    // The empty symbol is what marks the cell as a continuation. It takes the final style of the
    // first cell, so both halves look the same.
    second.symbol.clear();
    second.fg = first.fg;
    second.bg = first.bg;
    second.bold = first.bold;
  }
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text,
                                 const Style& style, std::size_t max_width) {
  if (!area_.contains({x, y})) return x;
  const std::size_t room = std::min<std::size_t>(area_.right() - x, max_width);
  std::size_t used = 0;
  // Printable ASCII not followed by a combining mark is a glyph of its own,
  // one cell wide: written without the reader's work, which is most of a
  // frame's.
  const auto plain = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
  };
  while (!text.empty() && plain(text.front()) &&
         (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80)) {
    if (used + 1 > room) return static_cast<std::uint16_t>(x + used);
    const auto column = static_cast<std::uint16_t>(x + used);
    release(column, y);
    Cell& cell = content_[index_of(column, y)];
    cell.symbol.assign(1, text.front());
    cell.set_style(style);
    ++used;
    text.remove_prefix(1);
  }
  GlyphReader reader(text);
  while (auto glyph = reader.next()) {
    if (glyph->width == 0) {
      // Only text that starts with zero-width code points gets here: they
      // belong to the glyph already on the left.
      std::uint16_t left = x;
      while (left > area_.x && content_[index_of(left - 1, y)].is_continuation()) --left;
      if (left > area_.x) content_[index_of(left - 1, y)].symbol += glyph->symbol;
      continue;
    }
    if (used + glyph->width > room) break;
    const auto column = static_cast<std::uint16_t>(x + used);
    put(column, y, std::move(glyph->symbol), glyph->width, style);
    used += glyph->width;
  }
  return static_cast<std::uint16_t>(x + used);
}

void Buffer::set_symbol(std::uint16_t x, std::uint16_t y, std::string_view text,
                        const Style& style) {
  if (!area_.contains({x, y})) return;
  GlyphReader reader(text);
  auto glyph = reader.next();
  // Only the first glyph of the text is used, and text without a visible one leaves the cell as it
  // was.
  if (!glyph || glyph->width == 0) return;
  if (glyph->width == 2 && x + 1 >= area_.right()) return;
  put(x, y, std::move(glyph->symbol), glyph->width, style);
}

void Buffer::set_style(Rect area, const Style& style) {
  if (style == Style{}) return;  // a patch that sets nothing: every cell as it was
  const Rect clipped = area.intersection(area_);
  for (std::uint16_t y = clipped.top(); y < clipped.bottom(); ++y) {
    for (std::uint16_t x = clipped.left(); x < clipped.right(); ++x) {
      content_[index_of(x, y)].set_style(style);
    }
  }
}

void Buffer::reset() { std::fill(content_.begin(), content_.end(), Cell{}); }

void Buffer::resize(Rect area) {
  area_ = area;
  content_.assign(area.area(), Cell{});
}

// Lists the cells of `next` that differ from this buffer, in row order. The updates point into
// `next`, so it must stay alive and keep its cells while the list is used.
std::vector<CellUpdate> Buffer::diff(const Buffer& next) const {
  std::vector<CellUpdate> updates;
  const Rect area = next.area_;
  // Indexes match up only when both areas are equal. Otherwise every cell except continuations is
  // listed, and this buffer's content is not read.
  const bool same_area = area_ == area;
  // Continuation cells are drawn by the wide glyph on their left, which is
  // listed whenever it changed. A wide glyph replaced by narrow ones needs no
  // extra care: its old continuation cell now holds a symbol, so it differs.
  for (std::size_t i = 0; i < next.content_.size(); ++i) {
    const Cell& now = next.content_[i];
    if (now.is_continuation() || (same_area && now == content_[i])) continue;
    updates.push_back(CellUpdate{static_cast<std::uint16_t>(area.x + i % area.width),
                                 static_cast<std::uint16_t>(area.y + i / area.width), &now});
  }
  return updates;
}

}  // namespace term

#include "base/text_format.hpp"

#include <cmath>

#include <fmt/format.h>

namespace quilldesk {

std::string format_fixed(double value, int decimals) {
  // Handled before fmt, which spells NaN in lower case.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return fmt::format("{:.{}f}", value, decimals);
}

std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < max_code_points) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t len = 1;
    if (lead >= 0xF0 && lead < 0xF8)
      len = 4;
    else if (lead >= 0xE0)
      len = lead < 0xF0 ? 3 : 1;
    else if (lead >= 0xC0)
      len = 2;
    // A truncated or malformed sequence advances one byte at a time.
    if (pos + len > text.size()) len = 1;
    // For E2 82 41, the 41 is no continuation byte, so E2 advances alone and the three bytes count
    // as three.
    for (std::size_t i = 1; i < len; ++i) {
      if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
        len = 1;
        break;
      }
    }
    pos += len;
    ++count;
  }
  return text.substr(0, pos);
}

std::string bounded_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t keep = max_bytes - kCutMark.size();
  // Back over the continuation bytes of a sequence the cut would split.
  for (int step = 0;
       step < 3 && keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80; ++step) {
    --keep;
  }
  std::string cut;
  cut.reserve(keep + kCutMark.size());
  cut.append(text.substr(0, keep)).append(kCutMark);
  return cut;
}

}  // namespace quilldesk

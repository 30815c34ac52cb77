// Reading fields of an incoming message by position: strict numbers (a field
// that is not entirely a number reads as absent) and texts that read as
// empty past the end, so a short message never reads out of bounds.
//
// Thread-safety: pure functions.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "wire.hpp"

namespace quilldesk::twssim {

inline std::optional<long long> int_field(const Fields& f, std::size_t at) {
  if (at >= f.size()) return std::nullopt;
  long long v = 0;
  const std::string& s = f[at];
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

inline std::optional<double> double_field(const Fields& f, std::size_t at) {
  if (at >= f.size() || f[at].empty()) return std::nullopt;
  double v = 0;
  const std::string& s = f[at];
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

inline const std::string& text_field(const Fields& f, std::size_t at) {
  static const std::string kEmpty;
  return at < f.size() ? f[at] : kEmpty;
}

}  // namespace quilldesk::twssim

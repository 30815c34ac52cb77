#include "json/json_event_reader.hpp"

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/utf8.hpp"

namespace quilldesk::json_event_reading {

namespace {

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// The bytes that end a run of plain string bytes: the closing quote, an
// escape, a control character (an error) and the first byte of a UTF-8
// sequence (checked apart).
bool ends_plain_run(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value == '"' || value == '\\' || value < 0x20 || value >= 0x80;
}

// Marks, in the high bit of each byte's place, the bytes of `word` for which
// ends_plain_run holds. Marks can be wrong only above a right one (a borrow
// runs upwards), so the lowest mark is always the first such byte.
std::uint64_t plain_run_ends(std::uint64_t word) {
  const auto zero_bytes = [](std::uint64_t v) { return (v - kEachByte) & ~v & kHighBits; };
  return zero_bytes(word ^ (kEachByte * '"')) | zero_bytes(word ^ (kEachByte * '\\')) |
         ((word - kEachByte * 0x20) & ~word & kHighBits) | (word & kHighBits);
}

// The first byte at or after `at` that ends a plain run, or `end`. Eight
// bytes at a time: the strings of a stream body are mostly long plain runs.
const char* find_plain_run_end(const char* at, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      if (const std::uint64_t marks = plain_run_ends(word); marks != 0) {
        return at + std::countr_zero(marks) / 8;
      }
      at += 8;
    }
  }
  while (at != end && !ends_plain_run(*at)) ++at;
  return at;
}

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// The first byte of the C locale's decimal point, as the library takes it.
char locale_decimal_point() {
  const std::lconv* conventions = std::localeconv();
  return conventions->decimal_point == nullptr ? '.' : *conventions->decimal_point;
}

}  // namespace

JsonTokens::JsonTokens(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {
  if (text.starts_with("\xEF\xBB\xBF")) at_ += 3;  // a byte order mark
}

void JsonTokens::skip_more_whitespace() {
  while (at_ != end_ && is_whitespace(*at_)) ++at_;
}

bool JsonTokens::read_string() {
  ++at_;  // the opening quote
  string_.clear();
  const char* run = at_;  // the plain bytes not yet copied start here
  while (true) {
    at_ = find_plain_run_end(at_, end_);
    if (at_ == end_) return false;
    const auto byte = static_cast<unsigned char>(*at_);
    if (byte == '"') {
      string_.append(run, static_cast<std::size_t>(at_ - run));
      ++at_;
      return true;
    }
    if (byte >= 0x80) {
      // A well-formed run of multi-byte sequences stays part of the plain run.
      const char* sequences = at_;
      while (at_ != end_ && static_cast<unsigned char>(*at_) >= 0x80) ++at_;
      if (!is_valid_utf8(std::string_view(sequences, at_))) return false;
      continue;
    }
    if (byte < 0x20) return false;  // a control character must be escaped
    string_.append(run, static_cast<std::size_t>(at_ - run));
    if (!read_escape()) return false;
    run = at_;
  }
}

bool JsonTokens::read_escape() {
  if (end_ - at_ < 2) return false;
  const char kind = at_[1];
  at_ += 2;
  switch (kind) {
    case '"':
    case '\\':
    case '/':
      string_ += kind;
      return true;
    case 'b':
      string_ += '\b';
      return true;
    case 'f':
      string_ += '\f';
      return true;
    case 'n':
      string_ += '\n';
      return true;
    case 'r':
      string_ += '\r';
      return true;
    case 't':
      string_ += '\t';
      return true;
    case 'u':
      break;
    default:
      return false;
  }
  char32_t code_point = 0;
  if (!read_hex4(code_point)) return false;
  if (code_point >= 0xDC00 && code_point <= 0xDFFF) return false;  // a low half alone
  if (code_point >= 0xD800 && code_point <= 0xDBFF) {
    // A high half: its low half must follow at once as another \u escape.
    char32_t low = 0;
    if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
    at_ += 2;
    if (!read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(string_, code_point);
  return true;
}

bool JsonTokens::read_hex4(char32_t& out) {
  if (end_ - at_ < 4) return false;
  std::uint32_t value = 0;
  const auto [stop, error] = std::from_chars(at_, at_ + 4, value, 16);
  // from_chars takes no sign for an unsigned value, so these are four hex digits.
  if (error != std::errc() || stop != at_ + 4) return false;
  at_ += 4;
  out = value;
  return true;
}

bool JsonTokens::read_literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - at_) < word.size() ||
      std::memcmp(at_, word.data(), word.size()) != 0) {
    return false;
  }
  at_ += word.size();
  return true;
}

bool JsonTokens::skip_digits() {
  if (at_ == end_ || !is_digit(*at_)) return false;
  do {
    ++at_;
  } while (at_ != end_ && is_digit(*at_));
  return true;
}

JsonTokens::Number JsonTokens::read_number() {
  const char* start = at_;
  const bool negative = *at_ == '-';
  if (negative) ++at_;
  if (at_ == end_ || !is_digit(*at_)) return Number::unsure;
  std::uint64_t magnitude = 0;
  bool too_big = false;
  if (*at_ == '0') {
    ++at_;  // no digit may follow a leading zero: the number ends here
  } else {
    for (; at_ != end_ && is_digit(*at_); ++at_) {
      const auto digit = static_cast<std::uint64_t>(*at_ - '0');
      too_big = too_big || __builtin_mul_overflow(magnitude, 10, &magnitude) ||
                __builtin_add_overflow(magnitude, digit, &magnitude);
    }
  }
  bool fraction = false;
  bool exponent = false;
  if (at_ != end_ && *at_ == '.') {
    ++at_;
    if (!skip_digits()) return Number::unsure;
    fraction = true;
  }
  if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
    ++at_;
    if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
    if (!skip_digits()) return Number::unsure;
    exponent = true;
  }

  if (!fraction && !exponent && !too_big) {
    if (!negative) {
      unsigned_ = magnitude;
      return Number::unsigned_integer;
    }
    constexpr auto kMinMagnitude =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (magnitude <= kMinMagnitude) {
      integer_ = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
      return Number::integer;
    }
  }
  // A fraction, an exponent or an integer out of range: a double, correctly
  // rounded like the library's strtod. Out of range (an error there, or a
  // rounding to zero it lets through) is left to the library.
  const auto [stop, error] = std::from_chars(start, at_, floating_);
  if (error != std::errc() || stop != at_ || !std::isfinite(floating_)) return Number::unsure;
  if (fraction) {
    // The library reads and reports the fraction with the C locale's point
    // in place of '.'; a program that never sets a locale has '.'.
    if (decimal_point_ == 0) decimal_point_ = locale_decimal_point();
    if (decimal_point_ != '.') return Number::unsure;
  }
  float_text_.clear();  // then appended: cheaper than assign, which allows for aliasing
  float_text_.append(start, static_cast<std::size_t>(at_ - start));
  return Number::floating;
}

}  // namespace quilldesk::json_event_reading

/*
 * Reads and writes the NUL-terminated text fields that make up a message payload. Reading is built
 * on next(), which cuts one field off the front of the remaining bytes; the typed readers convert
 * that field and differ in how they treat empty text and unset sentinels. A missing or malformed
 * field clears ok_, and from then on every read yields an empty, zero, false or absent value, so a
 * run of reads can be judged once at its end. Writing appends each value through text(), keeps the
 * first fault, and reports it only when checked() hands over the payload.
 */
#include "tws/wire_fields.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace quilldesk::tws {

namespace {

// Held as 64-bit so it compares directly with what parse_int returns.
constexpr std::int64_t kUnsetInt32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kUnsetInt64 = std::numeric_limits<std::int64_t>::max();
constexpr double kUnsetDouble = std::numeric_limits<double>::max();

// Accepts a number only if it fills the whole text, so "12a" and "" give nothing. The plus sign is
// stripped by hand because from_chars refuses it.
std::optional<std::int64_t> parse_int(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A double as Java prints it. Overflowing spellings read as DBL_MAX (the
// unset sentinel) so that every caller treats them as unset.
std::optional<double> parse_double(std::string_view text) {
  // The infinities must be matched before the last-character test below, which would refuse them
  // for ending in a letter.
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // from_chars would also take "inf" and "nan"; TWS never sends those.
  if (text.empty() ||
      !(std::isdigit(static_cast<unsigned char>(text.back())) || text.back() == '.')) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Tested before the range error, so that an overflowing number with trailing junk is still
  // refused as malformed.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large reads as unset; too small is a zero.
    const auto exponent = text.find_first_of("eE");
    // from_chars leaves value untouched when out of range, so the exponent's sign decides:
    // "1e-400" becomes 0, "1e400" becomes DBL_MAX.
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() &&
                      text[exponent + 1] == '-';
    if (tiny) return 0.0;
    return text.front() == '-' ? -kUnsetDouble : kUnsetDouble;
  }
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

// The four hex digits after "\u" at text[pos], if they are there.
std::optional<char32_t> escape_at(std::string_view text, std::size_t pos) {
  // The length test comes first because the caller may pass a position at or beyond the end when
  // it looks for a second surrogate.
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data() + pos + 2, text.data() + pos + 6, value, 16);
  if (ec != std::errc{} || end != text.data() + pos + 6) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace

// Writes the shortest digits that read back as the same double, never with an exponent: 1e-7 gives
// "0.0000001". Negative zero is written as "0" too.
std::string plain_decimal(double value) {
  if (value == 0 || !std::isfinite(value)) return "0";
  std::array<char, 400> buffer;  // DBL_MAX in fixed notation has 309 digits
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  return std::string(buffer.data(), end);
}

std::string decode_unicode_escapes(std::string_view text) {
  if (text.find("\\u") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = escape_at(text, i);
    // A backslash that starts no complete escape is copied as it stands, one byte at a time.
    if (!cp) {
      out += text[i++];
      continue;
    }
    char32_t code = *cp;
    std::size_t used = 6;
    if (code >= 0xD800 && code < 0xDC00) {
      const auto low = escape_at(text, i + 6);
      if (low && *low >= 0xDC00 && *low < 0xE000) {
        // Joins a surrogate pair into one character: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        used = 12;
      } else {
        // used stays 6, so whatever follows is still decoded on its own.
        code = 0xFFFD;  // a lone high surrogate is no character
      }
    } else if (code >= 0xDC00 && code < 0xE000) {
      code = 0xFFFD;
    }
    append_utf8(out, code);
    i += used;
  }
  return out;
}

// A NUL inside a value would split it into two fields and shift all later ones, so it is recorded
// as a fault. The bytes are appended regardless, which lets a chain of calls run on until
// checked().
FieldWriter& FieldWriter::text(std::string_view value) {
  if (value.find('\0') != std::string_view::npos && !fault_) {
    std::string shown;
    for (const char c : value)
      shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
    fault_ = fmt::format("text field \"{}\" holds a NUL", shown);
  }
  payload_ += value;
  payload_ += '\0';
  return *this;
}

// Moves the payload out, so call it once, after the last field.
Result<std::string> FieldWriter::checked() {
  if (fault_) return fail(Error::config(*fault_));
  return std::move(payload_);
}

FieldWriter& FieldWriter::integer(std::int64_t value) {
  std::array<char, 24> buffer;
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return text(std::string_view(buffer.data(), end));
}

FieldWriter& FieldWriter::decimal(double value) {
  // plain_decimal would turn infinity or NaN into "0"; the fault keeps that zero from being sent
  // as a real number.
  if (!std::isfinite(value) && !fault_)
    fault_ = fmt::format("number field {} is not finite", value);
  return text(plain_decimal(value));
}

FieldWriter& FieldWriter::optional_decimal(std::optional<double> value) {
  return value ? decimal(*value) : empty();
}

// The returned view points into the payload being read and must not outlive it. An empty field is
// a valid result, distinct from nullopt.
std::optional<std::string_view> FieldReader::next() {
  if (!ok_) return std::nullopt;
  const auto nul = rest_.find('\0');
  if (nul == std::string_view::npos) {
    ok_ = false;  // past the last field, or a field without its NUL
    return std::nullopt;
  }
  const auto field = rest_.substr(0, nul);
  rest_.remove_prefix(nul + 1);
  ++fields_read_;
  return field;
}

std::string FieldReader::text(std::size_t max_bytes) {
  auto field = next();
  if (!field) return std::string();
  // Only a prefix is decoded: an escape gives at least one byte for its six,
  // so this one decodes to more than max_bytes whenever the field is longer,
  // and the cut below falls well before a sequence split at its end.
  if (max_bytes < kWholeText / 8 && field->size() > 6 * max_bytes + 12) {
    // With max_bytes 10 this keeps 72 bytes, which even as twelve escapes decode to at least 12.
    field = field->substr(0, 6 * max_bytes + 12);
  }
  std::string text = decode_unicode_escapes(*field);
  // next() cuts at raw NULs, so one found here came from an escape.
  if (text.find('\0') != std::string::npos) {
    ok_ = false;
    return {};
  }
  bound_text(text, max_bytes);
  return text;
}

std::string_view FieldReader::raw() { return next().value_or(std::string_view()); }

void FieldReader::skip(std::size_t count) {
  for (std::size_t i = 0; i < count && ok_; ++i) next();
}

// Empty text reads as 0 without failing the reader; only malformed text clears ok_.
std::int64_t FieldReader::int64() {
  const auto field = next();
  if (!field || field->empty()) return 0;
  const auto value = parse_int(*field);
  if (!value) ok_ = false;
  return value.value_or(0);
}

std::int32_t FieldReader::int32() {
  const auto value = int64();
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    ok_ = false;
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

std::optional<std::int64_t> FieldReader::optional_int64() {
  const auto field = next();
  if (!field || field->empty()) return std::nullopt;
  const auto value = parse_int(*field);
  if (!value) {
    ok_ = false;
    return std::nullopt;
  }
  // Both sentinels count as unset whatever the field's width, so a genuine 2147483647 also reads
  // as absent.
  if (*value == kUnsetInt32 || *value == kUnsetInt64) return std::nullopt;
  return value;
}

double FieldReader::decimal() {
  const auto field = next();
  if (!field || field->empty()) return 0;
  const auto value = parse_double(*field);
  if (!value) ok_ = false;
  return value.value_or(0);
}

std::optional<double> FieldReader::optional_decimal() {
  const auto field = next();
  if (!field || field->empty()) return std::nullopt;
  const auto value = parse_double(*field);
  if (!value) {
    ok_ = false;
    return std::nullopt;
  }
  // The infinity test lets a field spelled "Infinity" through as a value, while DBL_MAX reads as
  // unset.
  if (*value >= kUnsetDouble && !std::isinf(*value)) return std::nullopt;
  return value;
}

// Drops grouping commas, so "1,234.5" reads as 1234.5. Without a comma the field is parsed in
// place, with no copy.
std::optional<double> FieldReader::quantity() {
  const auto field = next();
  if (!field || field->empty()) return std::nullopt;
  std::optional<double> value;
  if (field->find(',') == std::string_view::npos) {
    value = parse_double(*field);
  } else {
    std::string digits;
    for (const char c : *field) {
      if (c != ',') digits += c;
    }
    value = parse_double(digits);
  }
  if (!value) {
    ok_ = false;
    return std::nullopt;
  }
  // The 64-bit sentinel rounds to 2^63 as a double, and so does its parsed text, so the two
  // compare equal. Infinities of either sign count as unset here, unlike in optional_decimal.
  if (*value == static_cast<double>(kUnsetInt32) || *value == static_cast<double>(kUnsetInt64) ||
      std::fabs(*value) >= kUnsetDouble) {
    return std::nullopt;
  }
  return value;
}

// Any other text is false and leaves ok_ alone; only a missing field fails the reader.
bool FieldReader::boolean() {
  const auto field = next();
  return field && (*field == "1" || *field == "true");
}

}  // namespace quilldesk::tws

// Fields of a TWS API message: each field is its text followed by one NUL.
//
// FieldWriter builds an outgoing payload with the number spellings TWS
// accepts (plain decimals, never an exponent; unset numbers as the empty
// field). A text holding a NUL (the separator: it would split into two
// fields and move every later one) or a number that is not finite (no
// spelling TWS reads as what was meant) is never written: the writer keeps
// the first such fault and checked() refuses the whole payload with it. FieldReader walks an
// incoming payload and reads numbers the way TWS (a Java program) writes them: "" for 0 or unset,
// the sentinels 2147483647 / 9223372036854775807 / 1.7976931348623157E308 for unset, the exponent
// form of doubles. Reading past the last field or an unreadable number puts the reader in a failed
// state: every later read gives a default value and ok() stays false, so a decoder can read a whole
// message and check once.
//
// Plain values; not thread-safe (each instance belongs to one thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_format.hpp"
#include "base/error.hpp"

namespace quilldesk::tws {

class FieldWriter {
 public:
  FieldWriter& text(std::string_view value);
  FieldWriter& integer(std::int64_t value);
  // Shortest plain decimal that reads back as the same double ("195.5", "0").
  FieldWriter& decimal(double value);
  // The value, or the empty field when absent.
  FieldWriter& optional_decimal(std::optional<double> value);
  FieldWriter& boolean(bool value) { return integer(value ? 1 : 0); }
  FieldWriter& empty() { return text({}); }

  // For payloads of fixed fields only (ids, codes): no fault is possible.
  const std::string& payload() const& { return payload_; }
  std::string payload() && { return std::move(payload_); }
  // The payload, or a Config error naming the first refused field.
  [[nodiscard]] Result<std::string> checked();

 private:
  std::string payload_;
  std::optional<std::string> fault_;
};

// Shortest plain decimal text of a double, as FieldWriter::decimal writes it.
std::string plain_decimal(double value);

// Decodes the \uXXXX escapes TWS puts in texts into UTF-8 (surrogate pairs
// joined). A malformed escape is kept as it is.
std::string decode_unicode_escapes(std::string_view text);

class FieldReader {
 public:
  // Borrows the payload: it must outlive the reader.
  explicit FieldReader(std::string_view payload) : rest_(payload) {}
  FieldReader(std::string&&) = delete;  // would borrow a temporary

  // Text with \uXXXX escapes decoded, cut to `max_bytes` (bound_text,
  // base/text_format.hpp): record fields are read with kIdTextBytes or
  // kProseTextBytes, a list that is split up afterwards with kWholeText.
  // A text that decodes to a NUL (\u0000) fails the reader: it could only
  // go back out as two fields.
  std::string text(std::size_t max_bytes = kProseTextBytes);
  // Text exactly as sent (codes and names that never carry escapes).
  std::string_view raw();
  void skip(std::size_t count = 1);

  // Plain integer: "" reads as 0.
  std::int64_t int64();
  std::int32_t int32();
  // Optional integer: "" and the INT32/INT64 maxima read as absent.
  std::optional<std::int64_t> optional_int64();
  // Plain double: "" reads as 0.
  double decimal();
  // Optional double: "", DBL_MAX and anything that overflows read as absent.
  std::optional<double> optional_decimal();
  // A quantity: "," removed; "" and the three sentinels read as absent.
  std::optional<double> quantity();
  // "1" and "true" are true; everything else false.
  bool boolean();

  bool ok() const { return ok_; }
  // Marks the message as malformed (a decoder found a value out of range).
  void fail() { ok_ = false; }
  // Fields left unread (the empty piece after the last NUL is not a field).
  bool at_end() const { return rest_.empty(); }
  std::size_t fields_read() const { return fields_read_; }

 private:
  std::optional<std::string_view> next();

  std::string_view rest_;
  std::size_t fields_read_ = 0;
  bool ok_ = true;
};

}  // namespace quilldesk::tws

// Reading numbers the way TWS writes them, and writing them the way TWS reads them.
#include "tws/wire_fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "wire_test_support.hpp"

namespace quilldesk::tws {
namespace {

using testing::payload_of;

// The two ok flags stand apart from the values because nullopt comes back both for an unset field,
// which is fine, and for a malformed one, which fails the reader. Only ok() tells the two apart.
struct ReadCase {
  const char* name;
  std::string field;
  std::optional<double> optional_decimal;  // what optional_decimal() reads
  std::optional<double> quantity;          // what quantity() reads
  bool decimal_ok;
  bool quantity_ok;
};

TEST(FieldReaderTest, NumbersAsJavaWritesThem) {
  // The integer maxima mean unset to quantity() alone: optional_decimal() gives 2147483647.0 back
  // as a number. The commas row splits the other way, as "1,000.5" is 1000.5 to quantity() and
  // malformed to optional_decimal().
  const ReadCase cases[] = {
      {"plain", "150.25", 150.25, 150.25, true, true},
      {"whole with .0", "10.0", 10.0, 10.0, true, true},
      {"exponent form", "1.0E-4", 1.0E-4, 1.0E-4, true, true},
      {"negative", "-56.25", -56.25, -56.25, true, true},
      {"empty is unset", "", std::nullopt, std::nullopt, true, true},
      {"DBL_MAX is unset", "1.7976931348623157E308", std::nullopt, std::nullopt, true, true},
      {"overflowing spelling is unset", "1.8E308", std::nullopt, std::nullopt, true, true},
      {"INT32 max is an unset quantity", "2147483647", 2147483647.0, std::nullopt, true, true},
      {"INT64 max is an unset quantity", "9223372036854775807", 9223372036854775807.0, std::nullopt,
       true, true},
      {"grouping commas in a quantity", "1,000.5", std::nullopt, 1000.5, false, true},
      {"underflow reads as zero", "1E-400", 0.0, 0.0, true, true},
      {"text is malformed", "abc", std::nullopt, std::nullopt, false, false},
      {"nan is not a Java number", "nan", std::nullopt, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string payload = payload_of({c.field});
    // Each method gets a reader of its own, since a read uses up the field and a failure stays
    // with the reader.
    FieldReader d(payload);
    EXPECT_EQ(d.optional_decimal(), c.optional_decimal);
    FieldReader q(payload);
    EXPECT_EQ(q.quantity(), c.quantity);
    EXPECT_EQ(d.ok(), c.decimal_ok);
    EXPECT_EQ(q.ok(), c.quantity_ok);
  }
}

// The spelled-out word is a real value, unlike "1.8E308" in the table above, which overflows and
// reads as unset.
TEST(FieldReaderTest, InfinityOnlyAsTheJavaLiteral) {
  const std::string payload = payload_of({"Infinity", "-Infinity"});
  FieldReader r(payload);
  EXPECT_EQ(r.optional_decimal(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(r.optional_decimal(), -std::numeric_limits<double>::infinity());
  const std::string inf = payload_of({"inf"});
  FieldReader lower(inf);
  lower.decimal();
  EXPECT_FALSE(lower.ok());
}

TEST(FieldReaderTest, IntegersAndBooleans) {
  // One field for each read below, in the same order: two int32, three optional_int64, five
  // boolean. Adding a field here without its read shifts the later checks and breaks at_end().
  const std::string payload =
      payload_of({"42", "", "-1", "2147483647", "9223372036854775807", "1", "true", "0", "", "x"});
  FieldReader r(payload);
  EXPECT_EQ(r.int32(), 42);
  EXPECT_EQ(r.int32(), 0);  // empty plain field
  EXPECT_EQ(r.optional_int64(), -1);
  // An int64 field holding INT32 max reads as unset too, just like the INT64 max after it.
  EXPECT_EQ(r.optional_int64(), std::nullopt);
  EXPECT_EQ(r.optional_int64(), std::nullopt);
  // The five booleans are "1", "true", "0", empty and "x". The last one reads as false and, unlike
  // bad text in a number, leaves ok() true.
  EXPECT_TRUE(r.boolean());
  EXPECT_TRUE(r.boolean());
  EXPECT_FALSE(r.boolean());
  EXPECT_FALSE(r.boolean());
  EXPECT_FALSE(r.boolean());
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.at_end());
}

TEST(FieldReaderTest, Int32RejectsWhatDoesNotFit) {
  const std::string payload = payload_of({"3000000000"});
  FieldReader r(payload);
  r.int32();
  EXPECT_FALSE(r.ok());
}

// The explicit length 3 keeps the NUL inside the view; built from the pointer alone, it would end
// after "7".
TEST(FieldReaderTest, ReadingPastTheEndFailsAndStaysFailed) {
  // The last field lacks its NUL: a truncated payload.
  FieldReader r(
      std::string_view("7\0"
                       "8",
                       3));
  EXPECT_EQ(r.int32(), 7);
  // The "8" is present but unterminated, so it is not handed out as a number: the read gives 0 and
  // fails.
  EXPECT_EQ(r.int32(), 0);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.text(), "");
  EXPECT_FALSE(r.ok());
}

TEST(UnicodeEscapesTest, DecodedToUtf8) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"none", "APPLE INC", "APPLE INC"},
      {"two-byte", "SOCI\\u00e9T\\u00c9", "SOCI\xC3\xA9T\xC3\x89"},
      {"surrogate pair", "\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", "a\\ud83db",
       "a\xEF\xBF\xBD"
       "b"},
      {"not hex kept", "\\u12g4", "\\u12g4"},
      {"cut short kept", "x\\u00", "x\\u00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_unicode_escapes(c.in), c.out);
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Texts are cut to the bound the decoder asks for, after their escapes are
// decoded, and a huge field is decoded no further than the cut needs.
TEST(FieldReaderTest, TextsCutToTheirBound) {
  const std::string mark(kCutMark);
  // The id rows work with a bound of 64 bytes, mark included. 65 letters leave 61 and the mark;
  // two-byte characters leave 30, as a 31st would end at byte 62. The 32 escapes fill 192 bytes of
  // payload but decode to exactly 64, so they stay whole.
  const struct {
    const char* name;
    std::string field;
    std::size_t max_bytes;
    std::string text;
  } cases[] = {
      {"within the bound", "AAPL", kIdTextBytes, "AAPL"},
      {"one byte over", std::string(65, 'a'), kIdTextBytes, std::string(61, 'a') + mark},
      {"escapes count as what they decode to", repeated("\\u00e9", 32), kIdTextBytes,
       repeated("\xC3\xA9", 32)},
      {"cut between escaped characters, never inside one", repeated("\\u00e9", 1000), kIdTextBytes,
       repeated("\xC3\xA9", 30) + mark},
      {"a 15 MiB status", std::string(15u << 20, 'w'), kProseTextBytes,
       std::string(kProseTextBytes - 3, 'w') + mark},
      {"a 15 MiB status of escapes", repeated("\\u20ac", 15u << 18), kProseTextBytes,
       repeated("\u20ac", 340) + mark},
      {"a whole field", std::string(5000, 'l'), kWholeText, std::string(5000, 'l')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string payload = testing::payload_of({c.field, "next"});
    FieldReader r(payload);
    EXPECT_EQ(r.text(c.max_bytes), c.text);
    EXPECT_EQ(r.text(), "next") << "the reader stays in step";
    EXPECT_TRUE(r.ok());
  }
}

TEST(FieldReaderTest, TextEscapingANulFailsTheReader) {
  // Eight bytes for the first field with its NUL and nine for the second make 17. The second field
  // holds a NUL only once its escape is decoded, and then the whole text is refused, not cut at
  // that point.
  const std::string payload("A\\u0041\0B\\u0000C\0", 17);
  FieldReader r(payload);
  EXPECT_EQ(r.text(), "AA");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.text(), "");
  EXPECT_FALSE(r.ok());
}

TEST(FieldWriterTest, PlainDecimalsWithoutExponent) {
  // Negative zero loses its sign, and 1e16 is written out with all its 17 digits.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {195.5, "195.5"},
      {0, "0"},
      {-0.0, "0"},
      {10, "10"},
      {0.5, "0.5"},
      {150.25, "150.25"},
      {1e16, "10000000000000000"},
      {0.0001, "0.0001"},
      {-3.75, "-3.75"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plain_decimal(c.value), c.text);
  }
  // An absent decimal is written as an empty field, so the six bytes are "-1", NUL, NUL, "1", NUL.
  // The literal is split because \0 followed by 1 would be read as the single octal escape \01.
  EXPECT_EQ(FieldWriter().integer(-1).optional_decimal(std::nullopt).boolean(true).payload(),
            std::string("-1\0\0"
                        "1\0",
                        6));
}

}  // namespace
}  // namespace quilldesk::tws

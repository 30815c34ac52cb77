/*
 * Reads the same text with read_json_events and with nlohmann's sax_parse, each into a
 * JsonEventLog of its own, and compares verdicts and events. Most tests are tables of texts with
 * an expected Outcome, which run_cases hands row by row to expect_like_library. The reader may
 * give up as unsure, but the events it gave before that must be the beginning of the library's.
 * The last test goes through parse_json_tree instead, where a real handler builds a tree and
 * unsure texts go on to the library.
 */
#include "json/json_event_reader.hpp"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_event_log.hpp"
#include "json/json_tree_builder.hpp"

namespace quilldesk {

// For failure messages.
void PrintTo(JsonEventRead read, std::ostream* out) {
  // Indexed by the enumerator's value, so the names must stay in the order in which JsonEventRead
  // declares them, and a new enumerator needs a name here.
  constexpr const char* kNames[] = {"read", "refused", "unsure"};
  *out << kNames[static_cast<int>(read)];
}

namespace {

using test_support::JsonEventLog;

// What a text is to the reader and to the library.
enum class Outcome {
  read,       // read whole, with the library's events
  refused,    // the library's events up to the handler's refusal
  malformed,  // the reader is unsure and the library reports a parse error
  left,       // the reader is unsure of a form the library reads
};

// What one parser did with one text. The library has no JsonEventRead result, so in its run `read`
// keeps the initial value and the verdict is the return value of read_library.
struct Run {
  std::vector<std::string> lines;
  JsonEventRead read = JsonEventRead::unsure;
  bool refused = false;
};

// `refuse_at` is the index, counted from 0, of the event that the log turns down; without it the
// log accepts them all.
Run read_ours(const std::string& text, std::optional<std::size_t> refuse_at) {
  JsonEventLog log(refuse_at);
  Run run;
  run.read = read_json_events(text, log);
  run.lines = log.lines();
  run.refused = log.refused();
  return run;
}

// The library's verdict: true when it read the text with every event accepted.
bool read_library(const std::string& text, std::optional<std::size_t> refuse_at, Run& run) {
  JsonEventLog log(refuse_at);
  // The result is false both for a parse error and for a refusal by the handler; `refused` in the
  // run tells the two apart. Passing both ends of the text lets it contain NUL bytes.
  const bool ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &log);
  run.lines = log.lines();
  run.refused = log.refused();
  return ok;
}

// Checks one text against the library; `expected` says what it must be.
void expect_like_library(const std::string& text, Outcome expected,
                         std::optional<std::size_t> refuse_at = std::nullopt) {
  // Both parsers run before anything is judged, and with the same refusal index, so their logs can
  // be compared event by event.
  const Run ours = read_ours(text, refuse_at);
  Run library;
  const bool library_ok = read_library(text, refuse_at, library);
  switch (expected) {
    case Outcome::read:
      EXPECT_EQ(ours.read, JsonEventRead::read);
      EXPECT_TRUE(library_ok);
      EXPECT_EQ(ours.lines, library.lines);
      break;
    case Outcome::refused:
      EXPECT_EQ(ours.read, JsonEventRead::refused);
      EXPECT_FALSE(library_ok);
      // If the library failed without a refusal, it met a syntax error earlier, and the row
      // doesn't test what its name says.
      EXPECT_TRUE(library.refused) << "the library found a fault before the refusal";
      EXPECT_EQ(ours.lines, library.lines);
      break;
    case Outcome::malformed:
      EXPECT_EQ(ours.read, JsonEventRead::unsure);
      EXPECT_FALSE(library_ok);
      // Makes sure that the library stopped because of the text and not because the log turned an
      // event down.
      EXPECT_FALSE(library.refused);
      break;
    case Outcome::left:
      EXPECT_EQ(ours.read, JsonEventRead::unsure);
      // The text is valid, so giving up here costs a second parse but must not turn into an error
      // for the caller.
      EXPECT_TRUE(library_ok);
      break;
  }
  if (ours.read == JsonEventRead::unsure) {
    // Up to where it gave up, the reader gave what the library gives: a
    // handler that throws meets the same event either way.
    ASSERT_LE(ours.lines.size(), library.lines.size());
    // The size check before this has to be an ASSERT: with more events on our side than on the
    // library's, the end iterator computed here would lie past the vector.
    EXPECT_EQ(ours.lines, std::vector<std::string>(library.lines.begin(),
                                                   library.lines.begin() + ours.lines.size()));
  }
}

struct Case {
  const char* name;
  std::string text;
  Outcome expected;
  // Set just in the refusal tables; the other rows leave it out and so run with a log that accepts
  // everything.
  std::optional<std::size_t> refuse_at = std::nullopt;
};

// A failing row doesn't stop the table, and the trace names it in the message.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_like_library(c.text, c.expected, c.refuse_at);
  }
}

TEST(JsonEventReader, ValuesAndContainersAsTheLibrary) {
  using enum Outcome;
  // Texts with a NUL inside are built with an explicit length, since a plain literal would end at
  // the NUL and the row would test a shorter text. For "[1]\0x" the length 5 counts the NUL and
  // the x. The two NUL rows differ because the library takes NUL as the end of the text: after a
  // complete value that is fine, in place of a value it is an error.
  run_cases({
      {"null", "null", read},
      {"true", "true", read},
      {"false", "false", read},
      {"string", R"("abc")", read},
      {"empty string", R"("")", read},
      {"empty array", "[]", read},
      {"empty object", "{}", read},
      {"nested empties", R"([[],{},[{}],{"a":[]}])", read},
      {"nested values", R"({"a":[1,-2,3.5,"x",true,false,null,{"b":{"c":[]}}],"d":"e"})", read},
      {"white space everywhere", " \t\n\r{ \"a\" :\n[ 1 ,\t2 ] , \"b\" : { } }\r\n ", read},
      {"repeated key (the handler's business)", R"({"a":1,"a":2})", read},
      {"byte order mark", "\xEF\xBB\xBF[1]", read},
      {"broken byte order mark", "\xEF\xBB[1]", malformed},
      {"byte order mark alone", "\xEF\xBB\xBF", malformed},
      {"byte order mark after white space", " \xEF\xBB\xBF[1]", malformed},
      {"empty text", "", malformed},
      {"white space only", " \n\t\r", malformed},
      {"trailing white space", "[1] \n", read},
      {"trailing garbage", "[1] x", malformed},
      {"two values", "1 2", malformed},
      {"NUL after the value (the library's end of text)", std::string("[1]\0x", 5), left},
      {"NUL in place of a value", std::string("[1,\0]", 5), malformed},
      {"unclosed array", "[1", malformed},
      {"unclosed object", R"({"a":1)", malformed},
      {"stray close", "]", malformed},
      {"mismatched close", "[1}", malformed},
      {"mismatched close of an object", R"({"a":1])", malformed},
      {"comma before close", "[1,]", malformed},
      {"comma first", "[,1]", malformed},
      {"comma after the last member", R"({"a":1,})", malformed},
      {"missing comma", "[1 2]", malformed},
      {"key without value", R"({"a"})", malformed},
      {"colon without value", R"({"a":})", malformed},
      {"missing colon", R"({"a" 1})", malformed},
      {"number as key", R"({1:2})", malformed},
      {"literal cut short", "tru", malformed},
      {"literal misspelt", "[nul]", malformed},
      {"literal run on", "[truex]", malformed},
      {"capital literal", "[True]", malformed},
      {"comment", "[1 /* no */]", malformed},
  });
}

TEST(JsonEventReader, StringsAsTheLibrary) {
  using enum Outcome;
  // The surrogate pair D83D DE00 stands for 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, the
  // character that the 4-byte row spells as raw bytes. The row of smallest and largest runs
  // through U+0080, U+07FF, U+0800, U+FFFF, U+10000 and U+10FFFF; the overlong rows lie just below
  // these limits. When adding rows, keep in mind that a C++ \x escape swallows hex digits that
  // follow it, so the next character must not be one.
  run_cases({
      {"every escape", R"("\"\\\/\b\f\n\r\t")", read},
      {"unicode escapes of 1 to 3 bytes", R"("\u0041\u00e9\u20AC\u0000")", read},
      {"escapes in a key", R"({"a\"b\\c\u00E9\n":1})", read},
      {"escape at both ends of a long run", R"("\tabcdefghijklmnopqrstuvwxyz\t")", read},
      {"surrogate pair", R"("\uD83D\uDE00")", read},
      {"surrogate pair in lower case", R"("x\ud83d\ude00y")", read},
      {"lone high surrogate", R"("\uD83D")", malformed},
      {"high surrogate then a character", R"("\uD83Dx")", malformed},
      {"high surrogate then another escape", R"("\uD83D\n")", malformed},
      {"high surrogate then no low one", R"("\uD83D\u0041")", malformed},
      {"two high surrogates", R"("\uD83D\uD83D")", malformed},
      {"lone low surrogate", R"("\uDE00")", malformed},
      {"escape with a bad hex digit", R"("\u12G4")", malformed},
      {"escape with a sign", R"("\u+123")", malformed},
      {"escape cut short", R"("\u12")", malformed},
      {"unknown escape", R"("\x41")", malformed},
      {"backslash at the end", "\"\\", malformed},
      {"unterminated", R"("abc)", malformed},
      {"2-byte UTF-8", "\"caf\xC3\xA9\"", read},
      {"3-byte UTF-8", "\"\xE2\x82\xAC 5\"", read},
      {"4-byte UTF-8", "\"\xF0\x9F\x98\x80\"", read},
      {"smallest and largest of each length",
       "\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"", read},
      {"last before and first after the surrogates", "\"\xED\x9F\xBF\xEE\x80\x80\"", read},
      {"accents in a long key", "{\"na\xC3\xAFve caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9\":\"\"}", read},
      {"overlong 2-byte", "\"\xC0\x80\"", malformed},
      {"overlong 2-byte at C1", "\"\xC1\xBF\"", malformed},
      {"overlong 3-byte", "\"\xE0\x9F\xBF\"", malformed},
      {"overlong 4-byte", "\"\xF0\x8F\xBF\xBF\"", malformed},
      {"encoded surrogate", "\"\xED\xA0\x80\"", malformed},
      {"above U+10FFFF", "\"\xF4\x90\x80\x80\"", malformed},
      {"lead byte F5", "\"\xF5\x80\x80\x80\"", malformed},
      {"byte FF", "\"\xFF\"", malformed},
      {"truncated sequence before the quote", "\"\xE2\x82\"", malformed},
      {"truncated sequence before ASCII", "\"\xE2\x82x\"", malformed},
      {"stray continuation byte", "\"a\x80\"", malformed},
      {"continuation byte too many", "\"\xC3\xA9\xA9\"", malformed},
      {"raw tab", "\"a\tb\"", malformed},
      {"raw newline", "\"a\nb\"", malformed},
      {"raw U+0001", "\"\x01\"", malformed},
      {"raw U+001F", "\"\x1F\"", malformed},
      {"raw NUL", std::string("\"a\0b\"", 5), malformed},
      {"raw DEL (allowed)", "\"\x7F\"", read},
  });
}

// The eight-byte scan must stop at the first byte that ends a plain run
// wherever it lies in its word, and at none before.
TEST(JsonEventReader, StringBytesAtEveryPlaceOfAWord) {
  // A piece of string content to be moved through the word, and whether a string that contains it
  // is valid.
  struct Byte {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  const std::vector<Byte> bytes = {
      {"escape", "\\n", Outcome::read},         {"space", " ", Outcome::read},
      {"DEL", "\x7F", Outcome::read},           {"two-byte letter", "\xC3\xA9", Outcome::read},
      {"U+001F", "\x1F", Outcome::malformed},   {"stray continuation", "\x80", Outcome::malformed},
      {"escaped quote", "\\\"", Outcome::read},
  };
  for (const auto& byte : bytes) {
    // Eighteen starting places cover two full words of eight bytes and the start of a third, so
    // the piece is met in the first word scanned as well as in later ones.
    for (std::size_t before = 0; before < 18; ++before) {
      // The run behind the piece is empty, a single byte, just short of a word, or longer than
      // one, so that scanning has to start again correctly after an escape or a multi-byte letter.
      for (const std::size_t after : {0, 1, 7, 9}) {
        SCOPED_TRACE(testing::Message()
                     << byte.name << " after " << before << ", before " << after);
        // With the escape, two bytes before and one after, the text is ["aa\nb","c"]. The second
        // string shows that the reader went on from the right place after the closing quote.
        const std::string text =
            "[\"" + std::string(before, 'a') + byte.bytes + std::string(after, 'b') + "\",\"c\"]";
        expect_like_library(text, byte.expected);
      }
    }
  }
}

TEST(JsonEventReader, NumbersAsTheLibrary) {
  using enum Outcome;
  // The integer rows stand on both sides of each limit, because one step further changes the kind
  // of number that is reported. The two ends of the double range are treated differently: for
  // 1e309 the library reports an error, while 1e-400 it reads as zero. The reader is unsure of
  // both, so the first row is malformed and the second is left.
  run_cases({
      {"zero", "0", read},
      {"minus zero is a signed integer", "-0", read},
      {"small negative", "[-1,-12]", read},
      {"INT64_MIN", "-9223372036854775808", read},
      {"one below INT64_MIN becomes a double", "-9223372036854775809", read},
      {"INT64_MAX", "9223372036854775807", read},
      {"one past INT64_MAX is still unsigned", "9223372036854775808", read},
      {"UINT64_MAX", "18446744073709551615", read},
      {"one past UINT64_MAX becomes a double", "18446744073709551616", read},
      {"huge integer", "123456789012345678901234567890", read},
      {"zero with a fraction", "0.0", read},
      {"minus zero with a fraction", "-0.0", read},
      {"fraction", "[0.1,187.25,-3.5]", read},
      {"long mantissa", "0.30000000000000000000000000000000000000001", read},
      {"hard rounding case", "2.2250738585072011e-308", read},
      {"exponents", "[1e5,1E+2,1e-2,-2.5E-3,0e0]", read},
      {"largest double range", "1e308", read},
      {"past the double range", "1e309", malformed},
      {"negative past the double range", "-1e309", malformed},
      {"smallest subnormal", "5e-324", read},
      {"below the smallest subnormal (the library reads zero)", "1e-400", left},
      {"leading zero", "01", malformed},
      {"leading zero in an array", "[01]", malformed},
      {"leading zeros", "00", malformed},
      {"negative leading zero", "-01", malformed},
      {"minus alone", "-", malformed},
      {"minus then letter", "[-a]", malformed},
      {"point without digits after", "1.", malformed},
      {"point then exponent", "1.e5", malformed},
      {"point first", ".5", malformed},
      {"plus sign", "+1", malformed},
      {"exponent without digits", "1e", malformed},
      {"exponent sign without digits", "[1e+]", malformed},
      {"number run on", "[1x]", malformed},
      {"hex", "0x10", malformed},
  });
}

TEST(JsonEventReader, RefusalsAsTheLibrary) {
  using enum Outcome;
  // Many of these texts have a fault right behind the refused event. In "[1x" the number is event
  // 1, and a reader that looked at the x before reporting the number would answer unsure instead
  // of refused. The index counts starts, keys, values and ends: in {"a":1,"b" 1} the start is 0,
  // "a" is 1, its value 2 and "b" 3.
  run_cases({
      {"at the first bracket, before what follows is read", "[}", refused, 0},
      {"at an object's start", "{]", refused, 0},
      {"at a key, before its colon is looked at", R"({"a" 1})", refused, 1},
      {"at a later key", R"({"a":1,"b" 1})", refused, 3},
      {"at a number, before what follows is read", "[1x", refused, 1},
      {"at a string", R"(["a" "b"])", refused, 1},
      {"at an empty array's end", "[[]", refused, 2},
      {"at the last end", R"({"a":[]})", refused, 4},
      {"at the top value, whatever follows", "1 2", refused, 0},
  });

  // Every event of a text of every kind, refused in turn.
  const std::string text =
      R"({"a":[1,-2,3.5,"x",true,false,null,{}],"b\n":{"c":[[]]},"d":18446744073709551616})";
  // A first run without refusal finds out how many events there are, so the loop below follows
  // when the text is changed. As it stands the text gives 24: starts, ends, keys and values
  // together.
  const std::size_t events = read_ours(text, std::nullopt).lines.size();
  // Without this check a reader that gave up early would shorten the loop, and the test could pass
  // with hardly a refusal tried.
  ASSERT_GT(events, 20u);
  for (std::size_t at = 0; at < events; ++at) {
    SCOPED_TRACE(testing::Message() << "refused at event " << at);
    expect_like_library(text, refused, at);
  }
}

TEST(JsonEventReader, DeepNestingNeedsNoStack) {
  // Deep enough that a parser using a call frame for each level would risk running out of stack.
  constexpr std::size_t kDepth = 100'000;
  {
    SCOPED_TRACE("arrays never closed");
    // The text ends with all its arrays open, so the library reports an error, and the start
    // events that the reader gave before giving up must match the library's.
    expect_like_library(std::string(kDepth, '['), Outcome::malformed);
  }
  // Past kJsonEventDepth the reader leaves the text to the library, whose
  // parser needs no call frame a level; up to it the reader reads it.
  const auto arrays = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  const auto objects = [](std::size_t depth) {
    // objects(2) gives {"k":{"k":1}}: the innermost value is a number, so depth counts objects
    // alone.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
    return text + "1" + std::string(depth, '}');
  };
  struct DepthCase {
    const char* name;
    std::string text;
    Outcome expected;
  };
  // The bound itself still belongs to the reader, and one level more is left to the library.
  // Testing both sides catches a comparison that is off by one.
  const std::vector<DepthCase> cases = {
      {"arrays at the reader's bound", arrays(kJsonEventDepth), Outcome::read},
      {"arrays one past it", arrays(kJsonEventDepth + 1), Outcome::left},
      {"arrays closed", arrays(kDepth), Outcome::left},
      {"objects at the reader's bound", objects(kJsonEventDepth), Outcome::read},
      {"objects closed", objects(kDepth), Outcome::left},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_like_library(c.text, c.expected);
  }
}

// The reader with a real handler: the tree builder bounds the depth by
// refusing, and what the reader leaves to the library still comes out whole.
TEST(JsonEventReader, ParseJsonEventsFallsBackOnAFreshHandler) {
  struct Fallback {
    const char* name;
    std::string text;
    bool ok;
    // The tree printed as JSON when `ok` is true, otherwise the complete error text.
    std::string tree_or_error;
  };
  // In the 1e-400 row the reader has already reported an object, a key and an array when it gives
  // up. If the library's pass went into the same builder, those would arrive twice, so the
  // expected tree also shows that the second pass started anew. In the malformed row the stray
  // brace is the tenth character, hence column 10 in the library's message.
  const std::vector<Fallback> cases = {
      {"read by the reader", R"({"a":[1,2.5,"x"]})", true, R"({"a":[1,2.5,"x"]})"},
      {"left to the library", R"({"a":[1e-400,1]})", true, R"({"a":[0.0,1]})"},
      {"malformed after a partial tree", R"({"a":[1,2}})", false,
       "parse error at line 1, column 10: syntax error while parsing array - unexpected '}'; "
       "expected ']'"},
      {"refused by the builder", R"({"a":1,"a":2})", false, "duplicate field `a`"},
      {"refused at the depth bound", std::string(300, '['), false,
       "nesting deeper than 256 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The policy is what makes the second "a" an error in the duplicate row.
    const auto tree = parse_json_tree(c.text, RepeatPolicy::fail());
    // Has to stop the test on a mismatch, since the lines below read the tree or the error without
    // checking which one is there.
    ASSERT_EQ(tree.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(tree->dump(), c.tree_or_error);
    } else {
      // std::get throws if the error is of another kind, so this checks the kind of error along
      // with its text.
      EXPECT_EQ(std::get<JsonError>(tree.error().value()).text, c.tree_or_error);
    }
  }
}

}  // namespace
}  // namespace quilldesk

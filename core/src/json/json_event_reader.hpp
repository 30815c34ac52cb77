// read_json_events: a fast reader of JSON text that hands its events to a
// handler of the JSON library's event (SAX) interface, for the big stream
// bodies (a day's order list runs to megabytes), where the library's own
// lexer, which copies each byte of the text into a token buffer, was the
// larger part of the decode.
//
// It is not a second authority on JSON. It reads the plain forms it is sure
// of and gives up on the rest (JsonEventRead::unsure): malformed text of any
// kind, a number beyond a double's range (the library reads one too small as
// zero), a NUL byte outside a string (the library takes it for the end of
// the text), a fraction while the C locale's decimal point is not '.' (the
// library reads it in that locale). The caller then parses the text again
// with the library, on a fresh handler, so that every fault text and every
// rare form is the library's (see parse_json_events below, which does both).
//
// Contract: whenever it returns `read` or `refused`, the handler was given
// exactly the events, in the same order and with the same values (the same
// text for number_float), that Json::sax_parse(first, last, &handler) in
// strict mode without comments would have given it, and sax_parse would have
// returned the same (true, or false by the handler's refusal). That is:
//   - start_object / start_array (with size -1) at the bracket, before the
//     next token is read; a key before its ':' is looked at;
//   - white space is space, \t, \n and \r; a leading UTF-8 byte order mark is
//     skipped; the top value may be followed by white space only;
//   - an integer with '-' goes to number_integer, one without to
//     number_unsigned, one out of their range to number_float like any
//     number with a fraction or exponent (correctly rounded, as the library's
//     strtod, with the number's own text);
//   - strings with the escapes \" \\ \/ \b \f \n \r \t \uXXXX (surrogate
//     pairs joined into one code point) and well-formed UTF-8 (base/utf8.hpp),
//     built once each; parse_error is never called.
// Nesting has no bound of its own (the handlers bound it and refuse); it is
// followed on a heap stack, never by recursion.
//
// Thread-safety: a function of its arguments (and of the C locale's decimal
// point, which it looks up as the library does); the handler is the
// caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quilldesk {

enum class JsonEventRead {
  read,     // the whole text read, every event accepted
  refused,  // the handler returned false; it holds its error
  unsure,   // malformed, or a form left to the library; the handler is spoilt
};

namespace json_event_reading {

// The tokens of one text, read in place from a cursor. Each read_* starts at
// the token's first byte and, when it returns true, leaves the cursor just
// after the token.
class JsonTokens {
 public:
  enum class Number { integer, unsigned_integer, floating, unsure };

  explicit JsonTokens(std::string_view text);

  [[gnu::always_inline]] void skip_whitespace() {
    // Compact text has none: one look, inline.
    if (at_ != end_ && is_whitespace(*at_)) skip_more_whitespace();
  }
  // The byte at the cursor; '\0' at the end, which starts no token (nor does
  // a NUL byte in the text, where the library would see the end).
  [[nodiscard]] char peek() const { return at_ != end_ ? *at_ : '\0'; }
  void skip_byte() { ++at_; }
  [[nodiscard]] bool at_end() const { return at_ == end_; }

  // A string at its opening quote, into string().
  [[nodiscard]] bool read_string();
  // `word` ("true", "false", "null") at its first letter.
  [[nodiscard]] bool read_literal(std::string_view word);
  // A number at its '-' or first digit, into integer(), unsigned_integer()
  // or floating() and float_text().
  [[nodiscard]] Number read_number();

  // The string read last; the handler may take it away.
  [[nodiscard]] std::string& string() { return string_; }
  [[nodiscard]] std::int64_t integer() const { return integer_; }
  [[nodiscard]] std::uint64_t unsigned_integer() const { return unsigned_; }
  [[nodiscard]] double floating() const { return floating_; }
  [[nodiscard]] const std::string& float_text() const { return float_text_; }

 private:
  static bool is_whitespace(char byte) {
    return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t';
  }
  void skip_more_whitespace();
  bool read_escape();
  bool read_hex4(char32_t& out);
  bool skip_digits();

  const char* at_;
  const char* end_;
  std::string string_;
  std::string float_text_;
  std::int64_t integer_ = 0;
  std::uint64_t unsigned_ = 0;
  double floating_ = 0;
  char decimal_point_ = 0;  // the C locale's, looked up at the first fraction
};

// An object member's key and its ':', at the key's opening quote: nullopt
// when the member's value is next, else how the read ends.
template <typename Handler>
std::optional<JsonEventRead> read_key(JsonTokens& in, Handler& handler) {
  if (in.peek() != '"' || !in.read_string()) return JsonEventRead::unsure;
  if (!handler.key(in.string())) return JsonEventRead::refused;
  in.skip_whitespace();
  if (in.peek() != ':') return JsonEventRead::unsure;
  in.skip_byte();
  in.skip_whitespace();
  return std::nullopt;
}

}  // namespace json_event_reading

template <typename Handler>
[[nodiscard]] JsonEventRead read_json_events(std::string_view text, Handler& handler) {
  using json_event_reading::JsonTokens;
  using json_event_reading::read_key;
  constexpr auto kUnknownSize = static_cast<std::size_t>(-1);

  JsonTokens in(text);
  std::vector<bool> open_is_array;  // the open arrays and objects, innermost last
  in.skip_whitespace();
  while (true) {
    // A value starts at the cursor (white space skipped).
    switch (in.peek()) {
      case '{':
        in.skip_byte();
        if (!handler.start_object(kUnknownSize)) return JsonEventRead::refused;
        in.skip_whitespace();
        if (in.peek() == '}') {
          in.skip_byte();
          if (!handler.end_object()) return JsonEventRead::refused;
          break;
        }
        if (const auto end = read_key(in, handler)) return *end;
        open_is_array.push_back(false);
        continue;
      case '[':
        in.skip_byte();
        if (!handler.start_array(kUnknownSize)) return JsonEventRead::refused;
        in.skip_whitespace();
        if (in.peek() == ']') {
          in.skip_byte();
          if (!handler.end_array()) return JsonEventRead::refused;
          break;
        }
        open_is_array.push_back(true);
        continue;
      case '"':
        if (!in.read_string()) return JsonEventRead::unsure;
        if (!handler.string(in.string())) return JsonEventRead::refused;
        break;
      case 't':
        if (!in.read_literal("true")) return JsonEventRead::unsure;
        if (!handler.boolean(true)) return JsonEventRead::refused;
        break;
      case 'f':
        if (!in.read_literal("false")) return JsonEventRead::unsure;
        if (!handler.boolean(false)) return JsonEventRead::refused;
        break;
      case 'n':
        if (!in.read_literal("null")) return JsonEventRead::unsure;
        if (!handler.null()) return JsonEventRead::refused;
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        bool accepted = false;
        switch (in.read_number()) {
          case JsonTokens::Number::integer:
            accepted = handler.number_integer(in.integer());
            break;
          case JsonTokens::Number::unsigned_integer:
            accepted = handler.number_unsigned(in.unsigned_integer());
            break;
          case JsonTokens::Number::floating:
            accepted = handler.number_float(in.floating(), in.float_text());
            break;
          case JsonTokens::Number::unsure:
            return JsonEventRead::unsure;
        }
        if (!accepted) return JsonEventRead::refused;
        break;
      }
      default:
        return JsonEventRead::unsure;
    }

    // A value has ended: close the containers it ends, up to the next value.
    while (true) {
      in.skip_whitespace();
      if (open_is_array.empty()) return in.at_end() ? JsonEventRead::read : JsonEventRead::unsure;
      const bool array = open_is_array.back();
      const char next = in.peek();
      if (next == ',') {
        in.skip_byte();
        in.skip_whitespace();
        if (!array) {
          if (const auto end = read_key(in, handler)) return *end;
        }
        break;
      }
      if (next != (array ? ']' : '}')) return JsonEventRead::unsure;
      in.skip_byte();
      if (!(array ? handler.end_array() : handler.end_object())) return JsonEventRead::refused;
      open_is_array.pop_back();
    }
  }
}

// Feeds the events of `text` to a handler: read_json_events first and, when
// it is unsure, Json::sax_parse (strict, no comments) from the start on a
// fresh handler. `fresh()` readies a handler that has seen no event (undoing
// whatever the one before built) and returns a reference to it; it is called
// once, or twice when the library has to parse. True when the text was read
// with every event accepted; false when the handler fresh() gave last
// refused an event or was told of a parse error (its parse_error), and then
// holds the error. Exceptions of the handler pass through.
template <typename FreshHandler>
[[nodiscard]] bool parse_json_events(std::string_view text, FreshHandler&& fresh) {
  switch (read_json_events(text, fresh())) {
    case JsonEventRead::read:
      return true;
    case JsonEventRead::refused:
      return false;
    case JsonEventRead::unsure:
      break;
  }
  return nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &fresh());
}

}  // namespace quilldesk

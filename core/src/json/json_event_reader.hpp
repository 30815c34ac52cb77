// read_json_events: JSON text read by Boost.JSON's event parser
// (basic_parser), its events handed to a handler of the JSON library's event
// (SAX) interface: the one event source of every reader of text from outside
// (the tree builder, the record lists, the stream's envelopes). Boost stays
// in json_event_reader.cpp; the handler is reached through JsonEventSink, one
// virtual call per event.
//
// It reads the forms both parsers read alike and gives up on the rest
// (JsonEventRead::unsure): malformed text of any kind, a number beyond a
// double's range either way (the JSON library reads one too small as zero),
// a fraction while the C locale's decimal point is not '.' (the JSON library
// reads it in that locale). The caller then parses the text again with the
// JSON library, on a fresh handler, so that every fault text and every rare
// form is that library's (parse_json_events below does both).
//
// Contract: whenever it returns `read` or `refused`, the handler was given
// exactly the events, in the same order and with the same values (the same
// text for number_float), that Json::sax_parse(first, last, &handler) in
// strict mode without comments would have given it, and sax_parse would have
// returned the same (true, or false by the handler's refusal). That is:
//   - start_object / start_array with size -1; a leading UTF-8 byte order
//     mark is skipped, as sax_parse skips it;
//   - an integer with '-' goes to number_integer, one without to
//     number_unsigned, one out of their range to number_float like any
//     number with a fraction or exponent, whose value is read again from its
//     own text (correctly rounded, as the JSON library's strtod; Boost 1.81's
//     own doubles may differ in the last bit);
//   - strings and keys are built whole, escapes resolved, well-formed UTF-8
//     only; parse_error is never called.
// Nesting: Boost's parser recurses, one call frame a level, so text nested
// deeper than kJsonEventDepth levels is left to the JSON library (unsure),
// whose parser keeps its levels on the heap. The bound is far past the
// handlers' own (kMaxJsonDepth, at which they refuse), so it never decides
// what text from outside reads as; it keeps the stack small on any thread.
//
// Thread-safety: a function of its arguments (and of the C locale's decimal
// point); the handler is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quilldesk {

inline constexpr std::size_t kJsonEventDepth = 1024;

enum class JsonEventRead {
  read,     // the whole text read, every event accepted
  refused,  // the handler returned false; it holds its error
  unsure,   // malformed, or a form left to the JSON library; the handler is spoilt
};

// The event interface of JsonTreeBuilder and the other handlers, as virtual
// calls, so that the parser's template is instantiated once.
class JsonEventSink {
 public:
  virtual bool null() = 0;
  virtual bool boolean(bool value) = 0;
  virtual bool number_integer(std::int64_t value) = 0;
  virtual bool number_unsigned(std::uint64_t value) = 0;
  virtual bool number_float(double value, const std::string& text) = 0;
  virtual bool string(std::string& value) = 0;
  virtual bool key(std::string& key) = 0;
  virtual bool start_object() = 0;
  virtual bool end_object() = 0;
  virtual bool start_array() = 0;
  virtual bool end_array() = 0;

 protected:
  ~JsonEventSink() = default;
};

template <typename Handler>
class JsonEventSinkFor final : public JsonEventSink {
 public:
  explicit JsonEventSinkFor(Handler& handler) : handler_(handler) {}

  bool null() override { return handler_.null(); }
  bool boolean(bool value) override { return handler_.boolean(value); }
  bool number_integer(std::int64_t value) override { return handler_.number_integer(value); }
  bool number_unsigned(std::uint64_t value) override { return handler_.number_unsigned(value); }
  bool number_float(double value, const std::string& text) override {
    return handler_.number_float(value, text);
  }
  bool string(std::string& value) override { return handler_.string(value); }
  bool key(std::string& key) override { return handler_.key(key); }
  bool start_object() override { return handler_.start_object(kUnknownSize); }
  bool end_object() override { return handler_.end_object(); }
  bool start_array() override { return handler_.start_array(kUnknownSize); }
  bool end_array() override { return handler_.end_array(); }

 private:
  static constexpr auto kUnknownSize = static_cast<std::size_t>(-1);
  Handler& handler_;
};

[[nodiscard]] JsonEventRead read_json_events(std::string_view text, JsonEventSink& sink);

template <typename Handler>
[[nodiscard]] JsonEventRead read_json_events(std::string_view text, Handler& handler) {
  JsonEventSinkFor<Handler> sink(handler);
  return read_json_events(text, static_cast<JsonEventSink&>(sink));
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

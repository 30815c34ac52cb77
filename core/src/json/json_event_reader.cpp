#include "json/json_event_reader.hpp"

#include <charconv>
#include <clocale>
#include <limits>
#include <system_error>

// Boost.JSON header-only: the parser's template here, and with it the few
// compiled parts of the library that the parser uses (its stack, its memory
// resources, its error category), rather than the whole library (src.hpp).
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/detail/impl/default_resource.ipp>
#include <boost/json/detail/impl/except.ipp>
#include <boost/json/detail/impl/shared_resource.ipp>
#include <boost/json/detail/impl/stack.ipp>
#include <boost/json/impl/error.ipp>

namespace quilldesk {
namespace {

namespace bj = boost::json;

class SinkHandler {
 public:
  static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

  explicit SinkHandler(JsonEventSink& sink) : sink_(sink) {}

  bool on_document_begin(bj::error_code& /*ec*/) { return true; }
  bool on_document_end(bj::error_code& /*ec*/) { return true; }
  bool on_array_begin(bj::error_code& ec) { return accepted(sink_.start_array(), ec); }
  bool on_array_end(std::size_t /*n*/, bj::error_code& ec) {
    return accepted(sink_.end_array(), ec);
  }
  bool on_object_begin(bj::error_code& ec) { return accepted(sink_.start_object(), ec); }
  bool on_object_end(std::size_t /*n*/, bj::error_code& ec) {
    return accepted(sink_.end_object(), ec);
  }
  // A string, key or number may come in parts (text fed in pieces); each is
  // gathered in text_ and handed on whole.
  bool on_string_part(bj::string_view part, std::size_t /*n*/, bj::error_code& /*ec*/) {
    return gather(part);
  }
  bool on_string(bj::string_view part, std::size_t /*n*/, bj::error_code& ec) {
    return give_text(part, &JsonEventSink::string, ec);
  }
  bool on_key_part(bj::string_view part, std::size_t /*n*/, bj::error_code& /*ec*/) {
    return gather(part);
  }
  bool on_key(bj::string_view part, std::size_t /*n*/, bj::error_code& ec) {
    return give_text(part, &JsonEventSink::key, ec);
  }
  bool on_number_part(bj::string_view part, bj::error_code& /*ec*/) { return gather(part); }
  // Integers as the library read them, signed by their text as the JSON
  // library's lexer does ("-0" included); a fraction or exponent is read
  // again (the library's own doubles may be off in the last bit).
  bool on_int64(std::int64_t value, bj::string_view part, bj::error_code& ec) {
    const bool negative = text_.empty() ? part.front() == '-' : text_.front() == '-';
    text_.clear();
    return accepted(negative ? sink_.number_integer(value)
                             : sink_.number_unsigned(static_cast<std::uint64_t>(value)),
                    ec);
  }
  bool on_uint64(std::uint64_t value, bj::string_view /*part*/, bj::error_code& ec) {
    text_.clear();
    return accepted(sink_.number_unsigned(value), ec);
  }
  bool on_double(double /*value*/, bj::string_view part, bj::error_code& ec) {
    gather(part);
    return read_again(ec);
  }
  bool on_bool(bool value, bj::error_code& ec) { return accepted(sink_.boolean(value), ec); }
  bool on_null(bj::error_code& ec) { return accepted(sink_.null(), ec); }
  bool on_comment_part(bj::string_view /*part*/, bj::error_code& /*ec*/) { return false; }
  bool on_comment(bj::string_view /*part*/, bj::error_code& /*ec*/) { return false; }

  [[nodiscard]] bool refused() const { return refused_; }

 private:
  bool gather(bj::string_view part) {
    text_.append(part.data(), part.size());
    return true;
  }
  bool give_text(bj::string_view last, bool (JsonEventSink::*give)(std::string&),
                 bj::error_code& ec) {
    gather(last);
    const bool ok = (sink_.*give)(text_);
    text_.clear();
    return accepted(ok, ec);
  }
  bool accepted(bool ok, bj::error_code& ec) {
    if (!ok) {
      refused_ = true;
      ec = bj::error::syntax;  // the parse stops; refused_ tells why
    }
    return ok;
  }
  bool give_up(bj::error_code& ec) {
    ec = bj::error::syntax;
    return false;
  }

  // A number Boost gives as a double, read again from its text (text_) as
  // nlohmann/json's lexer reads it: an integer there ("-0", or one beyond 64
  // bits, which becomes a double after all), or a fraction or exponent.
  bool read_again(bj::error_code& ec) {
    const char* first = text_.data();
    const char* last = first + text_.size();
    bool ok = false;
    if (text_.find_first_of(".eE") == std::string::npos) {
      if (text_.front() == '-') {
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) {
          ok = sink_.number_integer(value);
          return finish_number(ok, ec);
        }
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) {
          ok = sink_.number_unsigned(value);
          return finish_number(ok, ec);
        }
      }
    } else if (decimal_point() != '.') {
      return give_up(ec);
    }
    double value = 0;
    if (std::from_chars(first, last, value).ec != std::errc()) return give_up(ec);
    ok = sink_.number_float(value, text_);
    return finish_number(ok, ec);
  }
  bool finish_number(bool ok, bj::error_code& ec) {
    text_.clear();
    return accepted(ok, ec);
  }
  char decimal_point() {
    if (decimal_point_ == 0) {
      const char* point = std::localeconv()->decimal_point;
      decimal_point_ = point != nullptr && *point != '\0' ? *point : '.';
    }
    return decimal_point_;
  }

  JsonEventSink& sink_;
  std::string text_;  // the string, key or number being read
  bool refused_ = false;
  char decimal_point_ = 0;
};

}  // namespace

JsonEventRead read_json_events(std::string_view text, JsonEventSink& sink) {
  // sax_parse skips a byte order mark; Boost.JSON would call it malformed.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  bj::parse_options options;
  options.max_depth = kJsonEventDepth;
  bj::basic_parser<SinkHandler> parser(options, sink);
  bj::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (parser.handler().refused()) return JsonEventRead::refused;
  if (ec || used != text.size()) return JsonEventRead::unsure;
  return JsonEventRead::read;
}

}  // namespace quilldesk

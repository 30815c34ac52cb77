// JsonEventLog: a JSON event (SAX) handler that writes down each event it is
// given as one line of text, so that two sources of events (our reader and
// the library's parser) can be compared line by line, and a failure shows
// where they part.
//
// It accepts every event, or refuses the one numbered `refuse_at` (counting
// from 0), as a handler that found a fault would; the refused event is
// written down too. A parse error the parser reports is the line
// "parse error" and ends the parse. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quilldesk::test_support {

class JsonEventLog {
 public:
  using Json = nlohmann::json;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit JsonEventLog(std::optional<std::size_t> refuse_at = std::nullopt)
      : refuse_at_(refuse_at) {}

  bool null() { return note("null"); }
  bool boolean(bool value) { return note(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) { return note(fmt::format("integer {}", value)); }
  bool number_unsigned(number_unsigned_t value) { return note(fmt::format("unsigned {}", value)); }
  bool number_float(number_float_t value, const string_t& text) {
    // The shortest form that reads back tells every double apart, -0 included.
    return note(fmt::format("float {} text {}", value, text));
  }
  bool string(string_t& value) {
    // Taken, as the tree builders take it: the source must not count on it.
    return note("string " + quoted(std::exchange(value, "(taken)")));
  }
  bool binary(binary_t& /*value*/) { return note("binary"); }
  bool key(string_t& value) { return note("key " + quoted(std::exchange(value, "(taken)"))); }
  bool start_object(std::size_t size) {
    return note(fmt::format("start_object {}", size_text(size)));
  }
  bool end_object() { return note("end_object"); }
  bool start_array(std::size_t size) {
    return note(fmt::format("start_array {}", size_text(size)));
  }
  bool end_array() { return note("end_array"); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const Json::exception& /*error*/) {
    lines_.emplace_back("parse error");
    return false;
  }

  [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
  // True once the event numbered refuse_at was refused.
  [[nodiscard]] bool refused() const { return refused_; }

 private:
  bool note(std::string line) {
    const bool refuse = refuse_at_ == lines_.size();
    lines_.push_back(std::move(line));
    refused_ = refused_ || refuse;
    return !refuse;
  }

  static std::string size_text(std::size_t size) {
    return size == static_cast<std::size_t>(-1) ? "unknown" : std::to_string(size);
  }

  // The bytes in double quotes, each one outside printable ASCII as \xNN, so
  // that a wrong byte is seen for what it is.
  static std::string quoted(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7F || c == '\\' || c == '"') {
        out += fmt::format("\\x{:02X}", byte);
      } else {
        out += c;
      }
    }
    return out + "\"";
  }

  std::optional<std::size_t> refuse_at_;
  std::vector<std::string> lines_;
  bool refused_ = false;
};

}  // namespace quilldesk::test_support

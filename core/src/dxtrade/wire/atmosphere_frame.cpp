#include "dxtrade/wire/atmosphere_frame.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/text_format.hpp"
#include "dxtrade/wire/ws_debug.hpp"

namespace quilldesk::dxtrade::ws {

namespace {

using detail::ws_debug_on;
using detail::ws_line;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

bool is_tracking_id(std::string_view text) {
  return text.size() == kTrackingIdLength && std::all_of(text.begin(), text.end(), [](char c) {
           return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
         });
}

// The decimal value of a digit run, or nullopt when it exceeds `limit`.
std::optional<std::size_t> digits_value(std::string_view digits, std::size_t limit) {
  std::size_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > limit) return std::nullopt;
  }
  return value;
}

// UTF-16 code units of the character a UTF-8 byte starts: a continuation
// byte adds none, a four-byte lead two (a surrogate pair), any other byte one.
std::size_t utf16_units(unsigned char byte) {
  // Branch-free so that the counting loop below runs over long messages fast.
  return static_cast<std::size_t>((byte & 0xC0) != 0x80) + static_cast<std::size_t>(byte >= 0xF0);
}

// The byte count of the first `units` UTF-16 code units of `text`, or
// nullopt when the text is shorter or the count ends inside a character.
std::optional<std::size_t> bytes_for_utf16_units(std::string_view text, std::size_t units) {
  // Every unit takes at least one byte, so the first `units` bytes hold at
  // most `units` units; count them in bulk and then extend by the shortfall.
  if (units > text.size()) return std::nullopt;
  std::size_t bytes = 0;
  std::size_t counted = 0;
  while (counted < units) {
    const std::size_t take = units - counted;
    if (bytes + take > text.size()) return std::nullopt;
    const std::size_t end = bytes + take;
    for (std::size_t i = bytes; i < end;) {
      // Eight ASCII bytes (one unit each) at once: a full order list is
      // megabytes of them.
      std::uint64_t word = 0;
      if (i + sizeof word <= end) {
        std::memcpy(&word, text.data() + i, sizeof word);
        if ((word & 0x8080808080808080U) == 0) {
          counted += sizeof word;
          i += sizeof word;
          continue;
        }
      }
      counted += utf16_units(static_cast<unsigned char>(text[i]));
      ++i;
    }
    bytes = end;
  }
  if (counted != units) return std::nullopt;  // half of a surrogate pair
  // Continuation bytes of the last character belong to it.
  while (bytes < text.size() && utf16_units(static_cast<unsigned char>(text[bytes])) == 0) ++bytes;
  return bytes;
}

// "<digits>|" at the start of the text.
bool starts_with_length_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i > 0 && i < text.size() && text[i] == '|';
}

class FrameParser {
 public:
  explicit FrameParser(std::string_view text) : text_(text) {}

  AtmosphereFrame run() {
    std::size_t pos = 0;
    bool use_lengths = true;
    while (true) {
      const std::size_t bar = text_.find('|', pos);
      const std::size_t end = bar == std::string_view::npos ? text_.size() : bar;
      const std::string_view segment = text_.substr(pos, end - pos);
      if (use_lengths && bar != std::string_view::npos && all_digits(segment)) {
        if (auto next = take_length_prefixed(segment, bar + 1)) {
          pos = *next;
          continue;
        }
        use_lengths = false;
      }
      plain_segment(segment);
      if (bar == std::string_view::npos) break;
      pos = bar + 1;
    }
    return std::move(frame_);
  }

 private:
  // The message `length` code units long that starts at `start`, when it
  // is one envelope ending where a message may end. Gives the position
  // after it (after its closing "|", if any).
  std::optional<std::size_t> take_length_prefixed(std::string_view length, std::size_t start) {
    const std::string_view rest = text_.substr(start);
    const auto units = digits_value(length, rest.size());
    if (!units) return std::nullopt;
    const auto bytes = bytes_for_utf16_units(rest, *units);
    if (!bytes) return std::nullopt;
    const std::string_view after = rest.substr(*bytes);
    const bool at_bar = !after.empty() && after.front() == '|';
    if (!after.empty() && !at_bar && !starts_with_length_prefix(after)) return std::nullopt;
    const std::string_view candidate = rest.substr(0, *bytes);
    auto message = decode_ws_message(candidate);
    if (!message) return std::nullopt;
    frame_.messages.push_back(std::move(*message));
    return start + *bytes + (at_bar ? 1 : 0);
  }

  void plain_segment(std::string_view segment) {
    if (segment.empty() || all_digits(segment)) return;
    if (!frame_.tracking_id && is_tracking_id(segment)) {
      frame_.tracking_id = std::string(segment);
      return;
    }
    auto message = decode_ws_message(segment);
    if (message) {
      frame_.messages.push_back(std::move(*message));
      return;
    }
    if (!ws_debug_on()) return;
    if (segment.starts_with('{')) {
      ws_line("[ws] Failed to parse envelope: {} | raw: {}",
              std::get<JsonError>(message.error().value()).text,
              truncate_code_points(segment, 300));
    } else {
      ws_line("[ws] Non-JSON frame part ({} chars): {}", segment.size(),
              truncate_code_points(segment, 200));
    }
  }

  std::string_view text_;
  AtmosphereFrame frame_;
};

}  // namespace

AtmosphereFrame parse_atmosphere_frame(std::string_view text) { return FrameParser(text).run(); }

}  // namespace quilldesk::dxtrade::ws

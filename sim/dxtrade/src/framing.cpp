/*
 * Builds the text frames of the stream and removes the length prefix from frames that clients
 * send. The length comes from walking the UTF-8 bytes and adding up UTF-16 units, and the other
 * builders of framed messages rest on that count.
 */
#include "framing.hpp"

#include <fmt/format.h>

namespace quilldesk::sim {

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 1;
    std::size_t utf16_units = 1;
    // Bytes that cannot start a sequence, such as 0xC0 or 0xF5 and above, match no branch and
    // count as one unit.
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      utf16_units = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    }
    // A sequence cut short or with a bad continuation byte: count the lead
    // byte alone and go on from the next byte.
    if (i + length > utf8.size()) length = 1, utf16_units = 1;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) {
        length = 1;
        utf16_units = 1;
        break;
      }
    }
    units += utf16_units;
    i += length;
  }
  return units;
}

std::string frame_message(std::string_view text) {
  return fmt::format("{}|{}", utf16_length(text), text);
}

std::string frame_messages(const std::vector<std::string_view>& texts) {
  std::string out;
  for (std::string_view t : texts) out += frame_message(t);
  return out;
}

std::string handshake_frame(std::string_view tracking_id, std::int64_t heartbeat_ms) {
  return fmt::format("{}|{}|X", tracking_id, heartbeat_ms);
}

std::string heartbeat_frame() { return frame_message("X"); }

// The digits are not compared with the real length. "12|abc" gives "abc", while "|abc" and "12"
// come back whole.
std::string_view strip_length_prefix(std::string_view frame) {
  std::size_t i = 0;
  while (i < frame.size() && frame[i] >= '0' && frame[i] <= '9') ++i;
  if (i > 0 && i < frame.size() && frame[i] == '|') return frame.substr(i + 1);
  return frame;
}

}  // namespace quilldesk::sim

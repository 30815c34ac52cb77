/*
 * Builds outgoing frames, each a four-byte big-endian length followed by the payload, and cuts
 * received bytes back into payloads. append collects bytes in whatever pieces they arrive, and
 * next is called until it returns nullopt, which means more bytes are needed.
 */
#include "tws/frame_cutter.hpp"

#include <fmt/format.h>

namespace quilldesk::tws {

namespace {

void append_length(std::string& out, std::size_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  out += static_cast<char>((n >> 24) & 0xFF);
  out += static_cast<char>((n >> 16) & 0xFF);
  out += static_cast<char>((n >> 8) & 0xFF);
  out += static_cast<char>(n & 0xFF);
}

}  // namespace

std::string encode_frame(std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 4);
  append_length(out, payload.size());
  out += payload;
  return out;
}

std::string encode_handshake() {
  const std::string versions = fmt::format("v{}..{}", kMinServerVersion, kMaxServerVersion);
  // The length is given because the literal contains a NUL, where a plain string constructor would
  // stop. This prefix stands outside the frame.
  std::string out("API\0", 4);
  out += encode_frame(versions);
  return out;
}

void FrameCutter::append(std::string_view bytes) {
  if (broken_) return;
  // Drop what was handed out before growing, so the buffer holds at most one
  // frame plus one read's worth of bytes.
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::expected<std::optional<std::string_view>, std::string> FrameCutter::next() {
  if (broken_) return std::unexpected(*broken_);
  if (buffered() < 4) return std::nullopt;
  // Unsigned, so that bytes above 0x7F do not sign-extend: 00 00 01 02 gives 258.
  const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
  const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) |
                             (std::size_t{p[2]} << 8) | std::size_t{p[3]};
  if (length > kMaxPayload) {
    // Kept for good: after a bad length the next frame's start is unknown, so later calls return
    // the same error.
    broken_ = fmt::format("frame length {} exceeds the limit of {} bytes", length, kMaxPayload);
    return std::unexpected(*broken_);
  }
  if (buffered() - 4 < length) return std::nullopt;
  // Points into buffer_, so it must be used before the next append, which may move the bytes. A
  // zero length gives an empty payload, not nullopt.
  const std::string_view payload(buffer_.data() + start_ + 4, length);
  start_ += 4 + length;
  return payload;
}

}  // namespace quilldesk::tws

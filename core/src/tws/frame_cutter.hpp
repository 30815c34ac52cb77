// Framing of the TWS API byte stream.
//
// After the handshake prefix every message in both directions is a 4-byte
// big-endian payload length followed by the payload. TCP keeps no message
// boundaries, so FrameCutter accumulates bytes and cuts whole payloads out
// of them. A length above kMaxPayload means the stream is broken (we are out
// of step or the peer is not TWS): the cutter fails and stays failed.
//
// Not thread-safe: one cutter belongs to the connection's reader thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quilldesk::tws {

inline constexpr std::size_t kMaxPayload = 0xFFFFFF;
inline constexpr int kMinServerVersion = 176;
inline constexpr int kMaxServerVersion = 178;

// The payload behind its length prefix.
std::string encode_frame(std::string_view payload);

// What the client writes first: "API\0", then the advertised version range
// "v176..178" as a frame without a trailing NUL.
std::string encode_handshake();

class FrameCutter {
 public:
  void append(std::string_view bytes);

  // The next whole payload (valid until the next call of append or next),
  // nothing while more bytes are needed, or the reason the stream is broken.
  std::expected<std::optional<std::string_view>, std::string> next();

  // Bytes received but not yet cut into a frame.
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;  // first byte not yet handed out
  std::optional<std::string> broken_;
};

}  // namespace quilldesk::tws

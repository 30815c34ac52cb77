// The TWS API socket framing as the server side sees it: the client's
// handshake ("API\0" + a length-prefixed version text), then frames of a
// 4-byte big-endian length and NUL-terminated fields in both directions.
// Also the number spellings this server writes (Java-like, as TWS does).
//
// Thread-safety: plain values and pure functions; a FrameCutter belongs to
// one connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilldesk::twssim {

using Fields = std::vector<std::string>;

inline constexpr std::size_t kMaxPayload = 0xFFFFFF;
inline constexpr std::string_view kHandshakePrefix{"API\0", 4};

// One frame: length prefix + every field followed by NUL.
std::string encode_frame(const Fields& fields);

// The version range a client offers: "v176..178", "v178", optionally
// followed by " +options".
struct VersionRange {
  int min = 0;
  int max = 0;
  std::string options;  // text after the first space, if any
};
std::expected<VersionRange, std::string> parse_version_text(std::string_view text);

// Cuts an incoming byte stream into frames. The first unit is the handshake
// (prefix + one length-prefixed payload without a trailing NUL); after
// handshake_done() every unit is a normal frame split into fields.
class FrameCutter {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }

  // The handshake's version text once complete; nullopt while incomplete;
  // an error when the prefix is wrong or the length too large.
  std::expected<std::optional<std::string>, std::string> take_handshake();

  // The next complete frame's fields (trailing empty piece dropped); nullopt
  // while incomplete; an error for an oversized or empty frame.
  std::expected<std::optional<Fields>, std::string> take_frame();

 private:
  std::optional<std::uint32_t> peek_length(std::size_t at) const;
  std::string buffer_;
};

// Doubles the way a Java program prints them: whole values keep ".0"
// (185.0), others in shortest round-trip form (185.25), DBL_MAX as
// "1.7976931348623157E308".
std::string java_double(double value);
// A price or amount with two decimals ("100234.56").
std::string money(double value);
// A quantity: shortest decimal, no ".0" ("100", "0.5", "-50").
std::string decimal(double value);

inline constexpr std::string_view kUnsetDouble = "1.7976931348623157E308";
inline constexpr std::string_view kUnsetInt = "2147483647";

}  // namespace quilldesk::twssim

/*
 * Turns field lists into length-prefixed frames, cuts received bytes back into handshake text and
 * fields, and spells numbers for the wire. Incoming bytes gather in one buffer; take_handshake()
 * has to succeed before take_frame() is used, because the prefix would otherwise be read as a
 * frame length. Both look before they consume: incomplete input stays in the buffer and gives an
 * empty optional, and an error consumes nothing either, so the same bytes fail again on the next
 * call.
 */
#include "wire.hpp"

#include <charconv>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

namespace quilldesk::twssim {
namespace {

void put_u32(std::string& out, std::uint32_t n) {
  out.push_back(static_cast<char>((n >> 24) & 0xFF));
  out.push_back(static_cast<char>((n >> 16) & 0xFF));
  out.push_back(static_cast<char>((n >> 8) & 0xFF));
  out.push_back(static_cast<char>(n & 0xFF));
}

// The whole text has to be a number that fits an int: "176x", an empty text and "99999999999" all
// give nullopt.
std::optional<int> to_int(std::string_view text) {
  int value = 0;
  auto [parsed_end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || parsed_end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string encode_frame(const Fields& fields) {
  std::string payload;
  for (const std::string& field : fields) {
    payload += field;
    payload.push_back('\0');
  }
  std::string out;
  out.reserve(payload.size() + 4);
  // The length counts each field's NUL but not its own four bytes: {"15", "1"} is announced as 5.
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out += payload;
  return out;
}

std::expected<VersionRange, std::string> parse_version_text(std::string_view text) {
  VersionRange range;
  if (auto sp = text.find(' '); sp != std::string_view::npos) {
    range.options = std::string(text.substr(sp + 1));
    text = text.substr(0, sp);
  }
  if (text.empty() || text.front() != 'v') {
    return std::unexpected(fmt::format("bad version text '{}'", text));
  }
  text.remove_prefix(1);
  // Without ".." both bounds are the same text, so "v178" becomes 178 to 178.
  std::string_view lo = text, hi = text;
  if (auto dots = text.find(".."); dots != std::string_view::npos) {
    lo = text.substr(0, dots);
    hi = text.substr(dots + 2);
  }
  auto lowest = to_int(lo), highest = to_int(hi);
  if (!lowest || !highest || *lowest > *highest) {
    return std::unexpected(fmt::format("bad version text 'v{}'", text));
  }
  range.min = *lowest;
  range.max = *highest;
  return range;
}

std::optional<std::uint32_t> FrameCutter::peek_length(std::size_t at) const {
  if (buffer_.size() < at + 4) return std::nullopt;
  auto byte_at = [&](std::size_t i) {
    // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended into the
    // higher bytes of the length.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[at + i]));
  };
  return (byte_at(0) << 24) | (byte_at(1) << 16) | (byte_at(2) << 8) | byte_at(3);
}

std::expected<std::optional<std::string>, std::string> FrameCutter::take_handshake() {
  // Compares only as much of the prefix as has arrived: "AP" may still become a handshake, while
  // "GE" is refused at once.
  const std::size_t have = std::min(buffer_.size(), kHandshakePrefix.size());
  if (std::string_view(buffer_).substr(0, have) != kHandshakePrefix.substr(0, have)) {
    return std::unexpected(std::string("handshake does not start with API\\0"));
  }
  auto len = peek_length(kHandshakePrefix.size());
  if (!len) return std::optional<std::string>{};
  if (*len > kMaxPayload) {
    return std::unexpected(fmt::format("handshake length {} too large", *len));
  }
  const std::size_t total = kHandshakePrefix.size() + 4 + *len;
  if (buffer_.size() < total) return std::optional<std::string>{};
  std::string text = buffer_.substr(kHandshakePrefix.size() + 4, *len);
  buffer_.erase(0, total);
  return std::optional<std::string>(std::move(text));
}

std::expected<std::optional<Fields>, std::string> FrameCutter::take_frame() {
  auto len = peek_length(0);
  if (!len) return std::optional<Fields>{};
  // Checked before waiting for the payload, so a huge announced length fails now instead of
  // letting the buffer grow towards it.
  if (*len > kMaxPayload) return std::unexpected(fmt::format("frame length {} too large", *len));
  if (*len == 0) return std::unexpected(std::string("empty frame"));
  if (buffer_.size() < 4 + *len) return std::optional<Fields>{};
  std::string_view payload(buffer_.data() + 4, *len);
  Fields fields;
  std::size_t start = 0;
  while (start < payload.size()) {
    auto nul = payload.find('\0', start);
    if (nul == std::string_view::npos) {
      // A last field without its NUL: keep it rather than lose it.
      fields.emplace_back(payload.substr(start));
      break;
    }
    fields.emplace_back(payload.substr(start, nul - start));
    start = nul + 1;
  }
  // The fields are copies by now; payload views this buffer and must not be used after the erase.
  buffer_.erase(0, 4 + *len);
  return std::optional<Fields>(std::move(fields));
}

std::string java_double(double value) {
  if (value >= DBL_MAX) return std::string(kUnsetDouble);
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == std::floor(value) && std::fabs(value) < 1e15) return fmt::format("{:.1f}", value);
  return fmt::format("{}", value);
}

std::string money(double value) {
  if (std::fabs(value) < 0.005) value = 0;  // no "-0.00"
  return fmt::format("{:.2f}", value);
}

std::string decimal(double value) {
  if (value == 0) value = 0;  // -0 → 0
  return fmt::format("{}", value);
}

}  // namespace quilldesk::twssim

// Atmosphere framing of the stream (message-size tracking on).
//
// Every message goes out as "<length>|<text>", the length counted in UTF-16
// code units of the text (so one per ASCII byte, two per character outside
// the Basic Multilingual Plane). Several framed messages may share one
// WebSocket text frame, written back to back: "12|{...}34|{...}" — there is
// no "|" between a message and the next length. The first frame of a stream
// is the handshake "<tracking id>|<heartbeat interval ms>|X" and a heartbeat
// is the framed padding "1|X".
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quilldesk::sim {

// Which envelopes may share a frame: None — one envelope per frame; Market —
// the envelopes of one market-data batch; All — every batch is one frame.
enum class Coalesce { None, Market, All };

// UTF-16 code units of UTF-8 text; a malformed byte counts as one unit.
std::size_t utf16_length(std::string_view utf8);

// "<utf16 length>|<text>"
std::string frame_message(std::string_view text);

// The framed messages, concatenated (one frame holding several messages).
std::string frame_messages(const std::vector<std::string_view>& texts);

std::string handshake_frame(std::string_view tracking_id, std::int64_t heartbeat_ms);

std::string heartbeat_frame();

// A frame a client sent, without a leading "<digits>|" length prefix when it
// has one (clients may write with or without it).
std::string_view strip_length_prefix(std::string_view frame);

}  // namespace quilldesk::sim

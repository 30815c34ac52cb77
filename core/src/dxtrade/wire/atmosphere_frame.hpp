// Cutting one received WebSocket text frame of the DXtrade stream into its
// Atmosphere segments and decoding them into messages.
//
// The server frames each message as "<length>|<message>", the length
// counting the message in UTF-16 code units (JavaScript string length),
// and may send several messages in one frame with no separator between a
// message and the next length ("12|{...}15|{...}"). Other segments are cut
// by "|": the 36-character tracking id, the heartbeat interval, a padding
// "X". The frame is read from the front:
//
//   1. A segment of decimal digits followed by "|" is tried as a length
//      prefix: when exactly that many code units follow, they parse as one
//      envelope (message.hpp), and they end at the frame's end, at a "|"
//      (consumed) or right before another "<digits>|", they are taken as
//      that envelope, whatever "|" its JSON holds. The first prefix that
//      fails this test ends the use of lengths: from that segment on, the
//      rest of the frame is cut only at "|".
//   2. Any other segment, in either mode: an empty one or one of digits
//      only is skipped; the first one of exactly 36 hexadecimal digits and
//      "-" is the tracking id; anything else must parse as one envelope, or
//      it is dropped with the debug line "[ws] Failed to parse envelope: {}
//      | raw: {:.300}" (when it starts with "{") or "[ws] Non-JSON frame
//      part ({} chars): {:.200}" (the length in bytes).
//
// Every envelope that parses gives one message (decode_ws_message), after
// the debug line "[ws] Got message type={} accountId={}" (compact JSON).
// Debug lines need QUILLDESK_DEBUG (read once per process).
//
// Pure function over the text; thread-safe. Never fails: what cannot be
// used is dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/wire/message.hpp"

namespace quilldesk::dxtrade::ws {

inline constexpr std::size_t kTrackingIdLength = 36;

struct AtmosphereFrame {
  std::optional<std::string> tracking_id;  // the first one of the frame
  std::vector<DxTradeMessage> messages;    // in the order of the segments
};

[[nodiscard]] AtmosphereFrame parse_atmosphere_frame(std::string_view text);

}  // namespace quilldesk::dxtrade::ws

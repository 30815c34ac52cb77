// WireTap: where a connector shows a session recording (quilldesk-tui
// --record) each message it receives from the broker, as received: `source`
// names the wire ("ws": a DXtrade WebSocket message's text, "tws": a TWS
// frame's payload), `data` is the message, valid only during the call.
//
// Called on the thread that reads the message (connect, stream or TWS
// reader), so a tap is safe to call from any thread and returns at once
// (it queues, never writes). An empty tap is not called.
#pragma once

#include <functional>
#include <string_view>

namespace quilldesk {

using WireTap = std::function<void(std::string_view source, std::string_view data)>;

}  // namespace quilldesk

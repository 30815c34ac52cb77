// The debug switch of the DXtrade connect code (login, connect sequence,
// trading operations): their lines marked "debug" are written only when it is
// on. On when QUILLDESK_DEBUG is set to any text, the empty text included.
//
// Read once, at the first call, and kept for the life of the process: a later
// change of the environment has no effect here. The stream transport, the
// message decoding and the application state keep switches of their own.
// Thread-safe.
#pragma once

namespace quilldesk::dxtrade {

bool debug_enabled();

}  // namespace quilldesk::dxtrade

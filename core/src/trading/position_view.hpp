// How the screens and keys see a position: the symbol it is shown and closed
// under, the id a close request names, and the identity a selection follows.
// Each falls back on the position key when the broker left a field out.
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>

#include "types/records.hpp"

namespace quilldesk {

// symbol, else the key's positionCode; nothing when both are absent.
std::optional<std::string> position_symbol(const Position& position);

// The id close_position takes: uid, else the key's positionCode, else "".
std::string position_id(const Position& position);

// A position's identity: its key's positionCode, else its uid, else its
// symbol, else "" (none: such a row is followed by its index alone). Empty
// texts count as absent.
std::string position_key(const Position& position);

}  // namespace quilldesk

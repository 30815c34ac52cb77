// The answers of the handle's REST requests read as the handle uses them:
// the symbol search, the order pre-check, and instrument ids written as text.
// (The instrument-info answer is read by parse_instrument, wire_records.hpp.)
//
// Pure apart from the debug lines of log_pre_check_answer; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "types/records.hpp"

namespace quilldesk::dxtrade {

// The answer of the symbol search: {"root": {"suggests": [...]}}, either level
// may be missing (no suggestions). A suggestion's "id" may be any JSON value;
// it is read as its text form.
[[nodiscard]] Result<std::vector<SymbolSuggest>> suggestions_from(std::string_view body);

// A signed decimal 64-bit integer with at most one leading "+" or "-";
// anything else (a lone sign, other characters, overflow) is no id at all.
[[nodiscard]] std::optional<std::int64_t> parse_instrument_id(std::string_view text);

// One debug line for the pre-check answer: its buying-power summary when it
// has one, else the answer itself cut to 500 code points.
void log_pre_check_answer(std::string_view body);

}  // namespace quilldesk::dxtrade

// The two field rules the JSON readers and writers of trading records use
// for values whose wire type the server does not keep steady.
//
// string_or_number — optional id texts the server sends as a JSON string or
// a JSON number:
//   read:  null -> absent; string -> the string unchanged; integer -> its
//          decimal digits ("-" when negative); float -> shortest round-trip
//          form as the JSON writer prints it ("1.5", "12.0"); true, false,
//          arrays and objects -> their compact JSON text.
//   write: absent -> null; present -> a JSON string.
//
// nan_as_none — optional prices and quantities the server may send as the
// string "NaN":
//   read:  a number -> that value as a double (integers converted); any
//          string (including "NaN"), null, booleans, arrays and objects ->
//          absent. Never an error.
//   write: a finite value -> a JSON number (shortest round-trip form when
//          printed); absent, NaN and the infinities -> null.
//
// The readers take an already-parsed value, so neither can fail; a malformed
// document is rejected by the parser before a rule sees it (records_json.hpp).
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quilldesk {

[[nodiscard]] std::optional<std::string> read_string_or_number(const nlohmann::json& value);
void write_string_or_number(const std::optional<std::string>& value, nlohmann::json& out);
void write_string_or_number(const std::optional<std::string>& value, nlohmann::ordered_json& out);

[[nodiscard]] std::optional<double> read_nan_as_none(const nlohmann::json& value);
void write_nan_as_none(std::optional<double> value, nlohmann::json& out);
void write_nan_as_none(std::optional<double> value, nlohmann::ordered_json& out);

}  // namespace quilldesk

// BrokerEvents and AppState snapshots as JSON, for session recordings
// (recording_file.hpp).
//
// Writing. event_to_json gives {"event": <variant name>, ...its fields}:
// trading records by their own JSON (records_json.hpp: every field, in
// record order), Account, PriceQuote and ShortLocateRequest as objects of
// their fields (an absent optional is left out), times as epoch
// milliseconds. state_to_json writes every field of an AppState the same
// way; a quote's change time is not written (a session's quotes are stamped
// when it is installed).
//
// Reading gives back an equal value: event_from_json(event_to_json(e)) == e
// and the same for a state, field by field. A value that is not what the
// writer makes fails with Error::json naming the field ("event `Orders`:
// field `orders`: [2].quantity: invalid type: ..."), an unknown event name
// with "unknown event `Foo`".
//
// Pure functions over their arguments; thread-safe. No exception escapes.
#pragma once

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "events/broker_event.hpp"
#include "json/json_value.hpp"
#include "state/app_state.hpp"

namespace quilldesk::recording {

[[nodiscard]] nlohmann::ordered_json event_to_json(const BrokerEvent& event);
[[nodiscard]] Result<BrokerEvent> event_from_json(Json&& value);

[[nodiscard]] nlohmann::ordered_json state_to_json(const AppState& state);
[[nodiscard]] Result<AppState> state_from_json(Json&& value);

}  // namespace quilldesk::recording

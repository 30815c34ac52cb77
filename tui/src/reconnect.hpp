// Reconnecting by itself, as the event loop drives it. The rules (waits,
// which failures stop it) are in reconnect_policy.hpp; the state is
// App::reconnect.
//
// When a stream the trader did not end stops (App::stream_ended with a
// handle installed) and `[broker] reconnect` is not false, the old
// connection is closed (so TWS frees the client id), the header counts down
// " RECONNECTING in N s " and, when the wait is over, one attempt runs on the
// connect thread with the configuration and the account the screen showed.
// A session that arrives takes the old one's place (resume_session) and the
// status says "Reconnected after {n} s"; a failure waits for the next
// attempt, or, when only the trader can mend it, stops the retries. While it
// reconnects no order, cancel, switch or refresh goes out. `d` ends it all
// (do_disconnect). Each attempt takes the configuration in force (an edit
// saved meanwhile applies), but one that now names another broker stops it.
//
// Event-loop thread only (App belongs to it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"

namespace quilldesk::tui {

inline constexpr std::string_view kReconnectingRefusal =
    "Reconnecting — nothing goes out until the session is back (d stops)";

// One step per loop pass, after the events: begins on a stream that ended,
// starts an attempt that is due.
void drive_reconnect(App& app);

// The outcome of the running attempt (collect_connect_result hands it over).
void collect_reconnect(App& app, ConnectResult result);

// kReconnectingRefusal while it reconnects; nothing otherwise.
std::optional<std::string> reconnect_refusal(const App& app);

// The header's badge while it reconnects: " RECONNECTING in N s " while it
// waits, " RECONNECTING… " while an attempt runs.
std::optional<std::string> reconnect_badge(const App& app);

}  // namespace quilldesk::tui

#include "reconnect.hpp"

#include <fmt/format.h>

#include "debug_log.hpp"

namespace quilldesk::tui {

namespace {

void begin(App& app) {
  app.reconnect.begin(app.now, app.state.current_account_id());
  // TWS frees the client id only once the old connection is closed; the
  // stream threads still running end with it.
  app.handle->disconnect();
  const std::string_view reason = app.stream_end_reason;
  if (app.status.starts_with("Not replaced:")) {
    // A replacement the end gave up stays in view: the trader must know its
    // new order never went.
    app.status += " — reconnecting by itself (d stops)";
  } else {
    app.status = reason.empty()
                     ? std::string("Stream ended — reconnecting by itself (d stops)")
                     : fmt::format("Stream ended: {} — reconnecting by itself (d stops)", reason);
  }
  debug_log("stream ended; reconnect in {} s", app.reconnect.seconds_left(app.now));
}

void start_attempt(App& app) {
  if (broker_type_name(app.config.broker.broker_type) != app.broker_name) {
    // Saved in the editor since the connect: a session of another broker
    // does not continue this one.
    app.reconnect.phase = Reconnect::Phase::Stopped;
    app.status = fmt::format("Reconnect stopped: the configuration now names {} — press d, then c",
                             configured_broker_label(app.config));
    return;
  }
  app.reconnect.attempt_started();
  Config config = app.config;
  // The broker's default account may not be the one the trader was on.
  if (app.reconnect.account) config.account.id = app.reconnect.account;
  app.status = fmt::format("Reconnecting to {}… (attempt {})", configured_broker_label(config),
                           app.reconnect.attempts);
  spawn_connect(app, std::move(config));
}

void attempt_failed(App& app, const Error& error) {
  app.connect_rx.reset();
  debug_log("reconnect failed: {}", error);
  if (!retry_can_mend(error)) {
    app.reconnect.phase = Reconnect::Phase::Stopped;
    app.status = fmt::format("Reconnect stopped: {} — press d, then c once it is mended", error);
    return;
  }
  app.reconnect.attempt_failed(app.now);
  app.status = fmt::format("Reconnect failed: {} — trying again by itself (d stops)", error);
}

}  // namespace

void drive_reconnect(App& app) {
  switch (app.reconnect.phase) {
    case Reconnect::Phase::Idle:
      // A replay has no broker to go back to: the recording holds the
      // session the live program came back with.
      if (app.replay) return;
      if (!reconnect_enabled(app.config) || !app.handle) return;
      if (!app.stream_ended && app.stalled_since &&
          app.now - *app.stalled_since >= kStalledTooLong) {
        // Open but silent: nothing it shows can be trusted any more.
        app.stream_ended = true;
        app.stream_end_reason = fmt::format(
            "stalled for {} s",
            std::chrono::duration_cast<std::chrono::seconds>(app.now - *app.stalled_since).count());
      }
      if (app.stream_ended) begin(app);
      return;
    case Reconnect::Phase::Waiting:
      if (app.reconnect.due(app.now)) start_attempt(app);
      return;
    case Reconnect::Phase::Attempting:
    case Reconnect::Phase::Stopped:
      return;
  }
}

void collect_reconnect(App& app, ConnectResult result) {
  if (!result) {
    attempt_failed(app, result.error());
    return;
  }
  if (auto resumed = resume_session(app, std::move(*result)); !resumed) {
    attempt_failed(app, resumed.error());
    return;
  }
  const auto seconds = app.reconnect.resumed(app.now);
  app.status = fmt::format("Reconnected after {} s", seconds);
  if (app.reconnect.account && app.state.current_account_id() != app.reconnect.account) {
    app.status += fmt::format(" — {} is not offered any more; showing {}", *app.reconnect.account,
                              app.state.current_account_id().value_or("no account"));
  }
}

std::optional<std::string> reconnect_refusal(const App& app) {
  if (!app.reconnect.active()) return std::nullopt;
  return std::string(kReconnectingRefusal);
}

std::optional<std::string> reconnect_badge(const App& app) {
  switch (app.reconnect.phase) {
    case Reconnect::Phase::Waiting:
      return fmt::format(" RECONNECTING in {} s ", app.reconnect.seconds_left(app.now));
    case Reconnect::Phase::Attempting:
      return std::string(" RECONNECTING… ");
    case Reconnect::Phase::Idle:
    case Reconnect::Phase::Stopped:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quilldesk::tui

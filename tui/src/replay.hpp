// --replay FILE [--speed N]: a session recording (recording/recording_file.hpp)
// shown again on the same state and screen, with no broker.
//
// Replay feeds the records to the event loop's own paths, in file order and
// at their recorded times: a recorded session arrives as a connect result
// (collect_connect_result installs it; no journal is written), its events
// through the session's event channel (apply_pending_events applies them),
// the stream's end as that channel closing, a disconnect through
// do_disconnect. A recorded key that only moves the view (selection, focus,
// help, the popups' own fields) is handled by the key handlers; any other
// (an order, a connect, a refresh, Enter in a popup) is not run: the screen
// takes the status, mode and connecting flag recorded after it. The loop's
// clock is the recording's: a record is handled at its time, so quote ages
// and order times come out as they were.
//
// A last line that was cut short and skipped is named on the status line
// at the start and again at the end.
//
// Speed: 1 plays at the recorded pace, N times faster, 0 as fast as
// possible (drawing a frame every kFrameBudget of work). Space pauses and
// resumes; `.` handles one record while paused. The handle of a replayed
// session (ReplayHandle) sends nothing: every order-sending key, and any
// other that would ask the broker, refuses with "Replay: orders are off".
//
// Event-loop thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app.hpp"
#include "recording/recording_file.hpp"

namespace quilldesk::tui {

inline constexpr std::string_view kReplayRefusal = "Replay: orders are off";

// The configuration the recording was made with, read from its header.
[[nodiscard]] std::expected<Config, std::string> recorded_config(
    const recording::Header& header);

class Replay {
 public:
  using WallClock = std::chrono::steady_clock;
  // Work done at speed 0 before a frame is drawn.
  static constexpr std::chrono::milliseconds kFrameBudget{30};

  Replay(recording::Recording recording, double speed);

  // The recording's time now: the last handled record's, moving on with
  // the wall clock (times the speed) while playing at a pace.
  [[nodiscard]] std::chrono::system_clock::time_point now() const;

  // Handles every record that is due at `wall`, then brings the screen's
  // data up to date (update_before_draw) once more.
  void advance(App& app, WallClock::time_point wall);

  // How long the loop may wait for a key before the next record is due.
  [[nodiscard]] std::chrono::milliseconds wait(const App& app, WallClock::time_point wall) const;

  // A key the trader pressed during the replay: true when the replay took
  // it (Space, `.`, a refused key); false to hand it to dispatch_key.
  bool key(App& app, const term::KeyEvent& key, WallClock::time_point wall);

  [[nodiscard]] bool paused() const { return paused_; }
  [[nodiscard]] bool finished() const { return next_ >= recording_.records.size(); }
  [[nodiscard]] std::size_t handled() const { return next_; }
  [[nodiscard]] const recording::Recording& recording() const { return recording_; }

 private:
  [[nodiscard]] bool due(const recording::Record& record, WallClock::time_point wall) const;
  void handle(App& app, recording::Record& record);
  void replay_key(App& app, const recording::entry::Key& key);

  recording::Recording recording_;
  double speed_;
  std::size_t next_ = 0;
  bool paused_ = false;
  bool step_ = false;
  // The pace: record time `origin_t_` was reached at `origin_wall_`.
  std::int64_t origin_t_ = 0;
  std::optional<WallClock::time_point> origin_wall_;
  std::int64_t time_ = 0;  // the last handled record's time
  bool advancing_ = false;  // inside advance(): the clock stands at time_
  bool end_told_ = false;   // the end's word on a skipped line is said
  // The replayed session's event channel, while its stream "runs".
  std::optional<EventSender> events_;
};

// The App for a replay: the recorded configuration, the replay's clock, no
// connector and no credentials; the status names a skipped last line.
App make_replay_app(Config config, std::shared_ptr<Replay> replay);

}  // namespace quilldesk::tui

/*
 * Plays a recorded session back through the ordinary App, with no broker behind it.
 * make_replay_app builds an App whose clock is the Replay; advance then takes the records that are
 * due, sets the time to theirs and passes them to handle, which feeds them in as connection
 * results, broker events, key presses or configuration changes. A handle that refuses orders and
 * queries stands where the broker's would. Pacing rests on a pair of origins, one in recorded time
 * and one on the wall clock, which pausing and resuming set anew.
 */
#include "replay.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "config/credentials.hpp"
#include "keys.hpp"
#include "run_tui.hpp"
#include "session_recording.hpp"

namespace quilldesk::tui {

namespace {

// Joins several lambdas into one object by inheriting the call operator of each, so std::visit
// picks the one that fits the record's type. A new record type without a lambda fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

Error refusal() { return Error::broker(std::string(kReplayRefusal)); }

// The handle of a replayed session: it reaches no broker and sends nothing.
class ReplayHandle final : public BrokerHandle {
 public:
  explicit ReplayHandle(std::string name) : name_(std::move(name)) {}

  // Orders, queries and account switches fail with the same refusal text; the two calls that
  // return {} report success and do nothing, so they raise no error in the replay.
  Result<std::string> place_order(const OrderRequest&) override { return fail(refusal()); }
  Result<std::string> cancel_order(std::string_view, std::string_view) override {
    return fail(refusal());
  }
  Result<std::string> close_position(std::string_view, std::string_view) override {
    return fail(refusal());
  }
  Result<std::vector<SymbolSuggest>> search_symbol(std::string_view) override {
    return fail(refusal());
  }
  Result<Instrument> get_instrument_info(std::string_view) override { return fail(refusal()); }
  Result<void> switch_account(std::string_view) override { return fail(refusal()); }
  // The quotes that follow are in the recording.
  Result<void> subscribe_quotes(std::span<const std::string>) override { return {}; }
  Result<std::vector<Position>> get_positions() override { return fail(refusal()); }
  Result<std::vector<Order>> get_orders() override { return fail(refusal()); }
  Result<void> request_order_history(std::int64_t, std::int64_t) override { return {}; }
  std::string_view broker_name() const override { return name_; }

 private:
  const std::string name_;
};

// Its stream: the events the replay sends.
class ReplayStreamer final : public BrokerStreamer {
 public:
  explicit ReplayStreamer(EventReceiver events) : events_(std::move(events)) {}
  // Callable on an rvalue only, as the receiver is moved out and can be handed over once.
  Result<EventReceiver> start() && override { return std::move(events_); }

 private:
  EventReceiver events_;
};

// A recorded key that only moves the view in its mode: handled again by the
// key handlers. Every other key's effect is taken from the record.
bool moves_view_only(InputMode mode, const term::KeyEvent& key) {
  switch (mode) {
    case InputMode::Normal: {
      if (is_chord(key.modifiers)) return false;
      if (key.code == term::Key::Up || key.code == term::Key::Down || key.code == term::Key::Tab)
        return true;
      // b, s and a are included because they open the order form and the account picker; the
      // recorded keys that follow need that popup open to have their effect.
      constexpr std::array<char32_t, 6> kViewLetters = {U'j', U'k', U'?', U'b', U's', U'a'};
      const auto ch = key.code.as_char();
      return ch && std::ranges::find(kViewLetters, *ch) != kViewLetters.end();
    }
    case InputMode::Help:
      return true;
    case InputMode::OrderForm:
    case InputMode::AccountPicker:
      // Typing and moving within the popup is repeated so it looks as it did. Enter is held back
      // because it would submit; its outcome comes from the record.
      return key.code != term::Key::Enter;
    case InputMode::ConfigForm:
    case InputMode::LoginPrompt:
    case InputMode::Confirm:
      return false;
  }
  return false;
}

// The trader's keys that act in a replay of the main screen, besides
// Space and `.`: moving the view, help and quitting.
bool view_key(const term::KeyEvent& key) {
  if (is_chord(key.modifiers)) return false;
  if (key.code == term::Key::Up || key.code == term::Key::Down || key.code == term::Key::Tab)
    return true;
  // Shorter than the list for recorded keys: the viewer may not open the order form or the account
  // picker, but may quit.
  constexpr std::array<char32_t, 4> kLetters = {U'j', U'k', U'?', U'q'};
  const auto ch = key.code.as_char();
  return ch && std::ranges::find(kLetters, *ch) != kLetters.end();
}

// Ctrl+C, Ctrl+Z and Ctrl+L act as in any session (dispatch_key).
bool loop_chord(const term::KeyEvent& key) {
  // Both cases of each letter are accepted, so the chord also works with Shift or Caps Lock.
  if (!term::has(key.modifiers, term::Modifiers::Control)) return false;
  const auto ch = key.code.as_char();
  return ch && (*ch == U'c' || *ch == U'z' || *ch == U'l' || *ch == U'C' || *ch == U'Z' ||
                *ch == U'L');
}

}  // namespace

std::expected<Config, std::string> recorded_config(const recording::Header& header) {
  // Config reads files: the header's text goes through one of its own.
  std::string name = (std::filesystem::temp_directory_path() / "quilldesk-replay-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::unexpected("Cannot read the recording's configuration: no temporary file");
  // A short write counts as a failure; loading half a configuration could succeed with settings
  // missing.
  const bool written =
      ::write(fd, header.config.data(), header.config.size()) ==
      static_cast<ssize_t>(header.config.size());
  ::close(fd);
  MemoryCredentialStore no_login;
  auto config = written ? Config::load(std::filesystem::path(name), no_login)
                        : Result<Config>(fail(Error::config("write failed")));
  std::error_code ignored;
  // Runs whether loading worked or not, before either return. The error_code overload keeps a
  // failed removal from throwing.
  std::filesystem::remove(name, ignored);
  if (!config)
    return std::unexpected(
        fmt::format("The recording's configuration does not read: {}", config.error()));
  return std::move(*config);
}

Replay::Replay(recording::Recording recording, double speed)
    : recording_(std::move(recording)), speed_(speed) {
  // An empty recording has no front(). Otherwise the replay's time and the origin of its pace both
  // start at the first record.
  if (!recording_.records.empty()) time_ = origin_t_ = recording_.records.front().t;
}

std::chrono::system_clock::time_point Replay::now() const {
  std::int64_t t = time_;
  // While records are handled the time is theirs, exactly as recorded.
  if (speed_ > 0 && !paused_ && !advancing_ && origin_wall_ && !finished()) {
    const auto elapsed =
        std::chrono::duration<double, std::milli>(WallClock::now() - *origin_wall_).count();
    const auto paced = origin_t_ + static_cast<std::int64_t>(elapsed * speed_);
    // With origin 1000, speed 2 and 300 ms gone, the paced time is 1600; if the next record is at
    // 1500, the clock waits at 1500. It neither passes a record not yet handled nor falls behind
    // time_. The inner max keeps the bounds in order, which clamp requires, when the next record
    // carries an earlier time.
    t = std::clamp(paced, time_, std::max(time_, recording_.records[next_].t));
  }
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(t));
}

bool Replay::due(const recording::Record& record, WallClock::time_point wall) const {
  // Speed 0 means no pacing. Otherwise a record 2000 ms after the origin is due after 1000 ms at
  // speed 2.
  if (speed_ == 0 || !origin_wall_) return true;
  const auto elapsed = std::chrono::duration<double, std::milli>(wall - *origin_wall_).count();
  return static_cast<double>(record.t - origin_t_) <= elapsed * speed_;
}

void Replay::advance(App& app, WallClock::time_point wall) {
  if (!origin_wall_) origin_wall_ = wall;
  // From here to the end of the function now() returns time_ exactly, so whatever reads the App's
  // clock while records are handled sees recorded time.
  advancing_ = true;
  bool events_waiting = false;  // sent, not yet applied
  const auto deadline = wall + kFrameBudget;
  while (!finished()) {
    recording::Record& record = recording_.records[next_];
    // A broker's message is for the reader of the file; its time is its
    // reading thread's, not the loop's, and a step passes over it.
    const bool wire = std::holds_alternative<recording::entry::Wire>(record.entry);
    // While paused, one record passes per step request and the loop stops before the next.
    if (paused_ && !step_) break;
    if (!paused_ && !wire && !due(record, wall)) break;
    ++next_;
    if (wire) continue;
    // Used up only by a record that is really handled; wire records were skipped above and do not
    // cost the step.
    if (paused_) step_ = false;
    const bool event = std::holds_alternative<recording::entry::Event>(record.entry);
    // The events of one loop pass are applied together, at their time, as
    // the live loop did.
    if (events_waiting && (!event || record.t != time_)) {
      update_before_draw(app);
      events_waiting = false;
    }
    time_ = record.t;
    handle(app, record);
    events_waiting = event;
    if (paused_) break;
    // Unpaced, the loop would run to the end without a redraw. The clock is read only every 64
    // records to keep that check cheap.
    if (speed_ == 0 && next_ % 64 == 0 && WallClock::now() > deadline) break;
  }
  // end_told_ makes this happen once, so a later status is not overwritten on each call.
  if (finished() && !end_told_) {
    end_told_ = true;
    // Said at the start too, but the records' own statuses came after.
    if (const auto skipped = recording_.skipped_line)
      app.status = fmt::format("Replay ended: line {} was cut short and skipped", *skipped);
  }
  if (paused_ || finished()) {
    // The pace starts again from here when playing resumes.
    origin_t_ = time_;
    origin_wall_ = wall;
  }
  // Applies events still waiting from the loop, and must come before advancing_ is cleared so that
  // they get their recorded time.
  update_before_draw(app);
  advancing_ = false;
}

std::chrono::milliseconds Replay::wait(const App& app, WallClock::time_point wall) const {
  const auto idle = key_wait(app.refresh_ms);
  if (paused_ || finished()) return idle;
  if (speed_ == 0) return std::chrono::milliseconds(0);
  // Needs origin_wall_, which the first advance sets; call that before waiting on a paced replay.
  const auto elapsed = std::chrono::duration<double, std::milli>(wall - *origin_wall_).count();
  // A record 2000 ms past the origin at speed 4 with 300 ms gone leaves 500 - 300 = 200 ms. An
  // overdue record gives 0, and a distant one is cut to the idle wait so that keys are still
  // noticed.
  const double until = static_cast<double>(recording_.records[next_].t - origin_t_) / speed_ -
                       elapsed;
  return std::clamp(std::chrono::milliseconds(static_cast<std::int64_t>(std::max(until, 0.0))),
                    std::chrono::milliseconds(0), idle);
}

// Returns true when the key is used up here, and false to let it go on to the ordinary handling.
bool Replay::key(App& app, const term::KeyEvent& key, WallClock::time_point wall) {
  if (key.kind != term::KeyEventKind::Press || loop_chord(key)) return false;
  // Chords yield no character, so Ctrl with Space or a dot does not steer the replay.
  const auto ch = is_chord(key.modifiers) ? std::nullopt : key.code.as_char();
  if (ch == U' ') {
    paused_ = !paused_;
    // Both origins are reset on pausing and on resuming, so the time spent paused is not taken as
    // progress and no burst of records follows.
    origin_t_ = time_;
    origin_wall_ = wall;
    return true;
  }
  if (ch == U'.') {
    // While playing, the dot does nothing but is still used up.
    if (paused_) step_ = true;
    return true;
  }
  switch (app.mode) {
    case InputMode::Normal:
      if (view_key(key)) return false;
      app.status = std::string(kReplayRefusal);
      return true;
    case InputMode::Help:
      return false;
    default:
      // In the forms and prompts other keys may edit what is shown; Enter would submit it and is
      // refused.
      if (key.code != term::Key::Enter) return false;
      app.status = std::string(kReplayRefusal);
      return true;
  }
}

void Replay::replay_key(App& app, const recording::entry::Key& key) {
  if (key.key) {
    const term::KeyEvent event = key_event(*key.key);
    // Looks at the mode before the record changes it, because the key was pressed in that mode.
    if (moves_view_only(app.mode, event)) (void)dispatch_key(app, event);
  }
  // Set after the key was handled, so the recorded status, connecting flag and mode overrule what
  // the handler left. A mode name that does not read keeps the present mode.
  app.status = key.status;
  app.connecting = key.connecting;
  if (auto mode = mode_from_name(key.mode); mode && *mode != app.mode) app.mode = *mode;
  update_before_draw(app);
}

// Moves the contents out of the record, so each record can be handled only once.
void Replay::handle(App& app, recording::Record& record) {
  namespace entry = recording::entry;
  std::visit(
      Overloaded{
          [](entry::Wire&) {},
          [&](entry::Connected& e) {
            // Each connection gets a channel of its own. The sending end is kept in events_ for
            // the Event records to come, and the receiving end goes to the session's streamer.
            auto [events, receiver] = make_channel<BrokerEvent>();
            events_.emplace(std::move(events));
            BrokerSession session{std::move(e.state),
                                  std::make_shared<ReplayHandle>(std::move(e.broker_name)),
                                  std::make_unique<ReplayStreamer>(std::move(receiver))};
            // The result is already in the channel when the App gets the receiver, so a connection
            // takes the same way in as a live one without a thread or a wait.
            auto [result, connect_rx] = make_channel<ConnectResult>();
            (void)result.send(ConnectResult(std::move(session)));
            app.connect_rx.emplace(std::move(connect_rx));
            update_before_draw(app);
          },
          [&](entry::ConnectFailed& e) {
            app.status = std::move(e.status);
            app.connecting = false;
          },
          [&](entry::Event& e) {
            // Events recorded while no channel is open are dropped.
            if (events_) (void)events_->send(std::move(e.event));
          },
          [&](entry::StreamEnded&) {
            // The sending end is destroyed before the update, so that the App can notice the end
            // of the stream at this record's time.
            events_.reset();
            update_before_draw(app);
          },
          [&](entry::Key& e) { replay_key(app, e); },
          [&](entry::ConfigChanged& e) {
            // A configuration that does not read leaves the present one in force. refresh_ms is
            // copied before the move, which empties *config.
            if (auto config = recorded_config(recording::Header{.config = std::move(e.config)})) {
              app.refresh_ms = config->tui.refresh_ms;
              app.config = std::move(*config);
            }
          },
          [&](entry::Disconnected&) {
            (void)do_disconnect(app);
            events_.reset();
          },
          [](entry::End&) {},
      },
      record.entry);
}

App make_replay_app(Config config, std::shared_ptr<Replay> replay) {
  // Connecting from within the replay is refused too; sessions come from the Connected records
  // alone.
  Connector no_connect = [](const Config&) -> Result<BrokerSession> { return fail(refusal()); };
  App app = make_app(std::move(config), std::move(no_connect),
                     std::make_shared<MemoryCredentialStore>());
  // The lambda holds its own shared pointer, so the replay lives at least as long as the clock
  // that asks it.
  app.clock = [replay] { return replay->now(); };
  // Set at once, so that the first frame already shows the recorded time and not the present.
  app.now = app.clock();
  if (const auto skipped = replay->recording().skipped_line)
    app.status = fmt::format("Replay: line {} was cut short and skipped", *skipped);
  // Moved last, because the lines above still read through replay.
  app.replay = std::move(replay);
  return app;
}

}  // namespace quilldesk::tui

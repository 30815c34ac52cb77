/*
 * Turns what the event loop knows into recording entries, and turns recorded names and numbers
 * back into modes and keys. Entries about the App go through record, which stamps them with
 * app.now, while wire_tap keeps its own recorder and reads the system clock for each message.
 * record_key has to run after the key was handled, because it reads the resulting mode, status and
 * configuration from App.
 */
#include "session_recording.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/version.hpp"
#include "program_name.hpp"

namespace quilldesk::tui {

namespace {

// Both lookups use this one table, so a name read back gives the same mode. A new InputMode needs
// a row here, or it is recorded as "Normal".
constexpr std::array<std::pair<InputMode, std::string_view>, 6> kModeNames = {{
    {InputMode::Normal, "Normal"},
    {InputMode::OrderForm, "OrderForm"},
    {InputMode::AccountPicker, "AccountPicker"},
    {InputMode::ConfigForm, "ConfigForm"},
    {InputMode::Help, "Help"},
    {InputMode::LoginPrompt, "LoginPrompt"},
}};

// The modes whose keys spell the login.
bool keys_are_private(InputMode mode) {
  return mode == InputMode::LoginPrompt || mode == InputMode::ConfigForm;
}

}  // namespace

std::string_view mode_name(InputMode mode) {
  for (const auto& [value, name] : kModeNames) {
    if (value == mode) return name;
  }
  return "Normal";
}

std::optional<InputMode> mode_from_name(std::string_view name) {
  for (const auto& [value, text] : kModeNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

recording::KeyPress key_press(const term::KeyEvent& key) {
  // The enum values themselves are stored, so renumbering term::Key or term::Modifiers changes
  // what existing recordings mean.
  return {static_cast<int>(key.code.key), static_cast<std::uint32_t>(key.code.value),
          static_cast<int>(key.modifiers)};
}

term::KeyEvent key_event(const recording::KeyPress& press) {
  term::KeyEvent key;
  const auto kind = static_cast<term::Key>(press.code);
  if (kind == term::Key::Char) {
    key.code = term::KeyCode::character(press.value);
  } else if (kind == term::Key::F) {
    key.code = term::KeyCode::function(press.value);
  } else {
    key.code = term::KeyCode(kind);
  }
  // Only the low three bits are kept, so a stored 13 is read as 5.
  key.modifiers = static_cast<term::Modifiers>(press.modifiers & 7);
  return key;
}

std::int64_t epoch_ms(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::expected<recording::Recorder, std::string> start_recording(const std::filesystem::path& path,
                                                                const Config& config) {
  // A configuration that cannot be written as TOML leaves the header's text empty; the recording
  // starts all the same.
  auto toml = config::to_toml(config);
  recording::Header header;
  header.broker = std::string(broker_type_name(config.broker.broker_type));
  header.program = fmt::format("{} {}", kProgramName, version_text());
  header.config = toml ? std::move(*toml) : std::string();
  return recording::Recorder::start(path, header);
}

WireTap wire_tap(const recording::Recorder& recorder) {
  // The recorder is captured by value, so the tap does not depend on the caller's object staying
  // alive. Source and data are copied into strings because the views may not outlast the call.
  return [recorder](std::string_view source, std::string_view data) {
    recorder.record(recording::Record{epoch_ms(std::chrono::system_clock::now()),
                                      recording::entry::Wire{std::string(source), std::string(data)}});
  };
}

void record(const App& app, recording::Entry entry) {
  if (!app.recorder) return;
  app.recorder->record(recording::Record{epoch_ms(app.now), std::move(entry)});
}

void record_key(const App& app, const term::KeyEvent& key, InputMode mode_before,
                const Config& config_before) {
  if (!app.recorder) return;
  // The configuration record precedes the key that saved it. If the conversion fails, only the key
  // record is written.
  if (!(app.config == config_before)) {
    auto toml = config::to_toml(app.config);
    if (toml) record(app, recording::entry::ConfigChanged{std::move(*toml)});
  }
  recording::entry::Key entry;
  // The mode before the press decides. A key that closes the login prompt leaves app.mode at
  // another mode, yet it was typed into the prompt.
  if (!keys_are_private(mode_before)) entry.key = key_press(key);
  entry.mode = std::string(mode_name(app.mode));
  entry.status = app.status;
  entry.connecting = app.connecting;
  record(app, std::move(entry));
}

void report_recording_failure(App& app) {
  if (!app.recorder) return;
  if (auto failure = app.recorder->take_failure()) app.status = std::move(*failure);
}

void finish_recording(const App& app) {
  // The clock is read afresh because app.now still holds the time of its last update. The wait is
  // at most two seconds, and its result is dropped.
  if (app.recorder) (void)app.recorder->finish(epoch_ms(app.clock()), std::chrono::seconds(2));
}

}  // namespace quilldesk::tui

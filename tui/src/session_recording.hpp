// --record FILE: what the event loop writes into a session recording
// (recording/recording_file.hpp) as the session runs. Each call stamps its
// record with the loop's time (App::now) and hands it to App::recorder's
// writer thread; without a recorder each is nothing. None waits on the disk.
//
// Written: the session a connect installs (its state as the connect loaded
// it), a failed connect, every event applied to the state (from the stream,
// or read by a refresh), the stream's end, each key press with what the
// screen showed after it, a configuration the editor saved, the session's
// end and the recording's. Keys pressed in the login prompt and the
// configuration editor are written without the key: they spell the login.
//
// Event-loop thread only, as App.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app.hpp"
#include "recording/recorder.hpp"

namespace quilldesk::tui {

// The mode's name in a recording ("Normal", "OrderForm", ...), and back.
std::string_view mode_name(InputMode mode);
std::optional<InputMode> mode_from_name(std::string_view name);

// The key in the recording's plain numbers, and back.
recording::KeyPress key_press(const term::KeyEvent& key);
term::KeyEvent key_event(const recording::KeyPress& press);

std::int64_t epoch_ms(std::chrono::system_clock::time_point time);

// Opens `path` for recording a session of `config` (the header names the
// broker, this program's version and the configuration's file text). The
// error is the text to show: "Cannot record to {path}: {system error}".
[[nodiscard]] std::expected<recording::Recorder, std::string> start_recording(
    const std::filesystem::path& path, const Config& config);

// The broker's messages into the recording, each at its reader's clock.
WireTap wire_tap(const recording::Recorder& recorder);

// One record at the loop's time; nothing without a recorder.
void record(const App& app, recording::Entry entry);

// After a key press has been handled: the key (unless `mode_before` was the
// login prompt or the configuration editor) and what the screen now shows;
// a configuration the key saved (`config_before` differs) as a record of
// its own first.
void record_key(const App& app, const term::KeyEvent& key, InputMode mode_before,
                const Config& config_before);

// A write failure of the recorder goes to the status line, once.
void report_recording_failure(App& app);

// On quit: the end record, and a wait (bounded) for the file to hold it.
void finish_recording(const App& app);

}  // namespace quilldesk::tui

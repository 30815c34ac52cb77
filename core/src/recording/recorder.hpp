// Recorder: writes a session recording (recording_file.hpp) on a background
// thread named "recorder", fed by a channel, so that the thread that trades
// never waits on the disk: record() moves the record into the channel and
// returns; the thread turns it into its line and writes it.
//
// start() creates (or empties) the file with mode 0600 and writes the header
// before it returns, so a file that cannot be opened or written is the
// caller's error at once ("Cannot record to {path}: {system error}"). A
// write that fails later (a full disk) stops the recording: nothing more is
// written, and take_failure() gives the text for the status line once
// ("Recording stopped: {system error}"). The thread wakes for a record,
// gathers for 50 ms and writes what came (in 64 KiB writes at most), so a
// killed program loses little and a busy one costs few wake-ups and writes.
//
// record() is safe from any thread (the connectors' readers write the wire
// records); the rest is for the one thread that owns the recording (the
// event loop). Copies share the one writer. The thread ends once finish() has been called, or every copy is
// gone, after writing what was queued.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "recording/recording_file.hpp"

namespace quilldesk::recording {

class Recorder {
 public:
  [[nodiscard]] static std::expected<Recorder, std::string> start(
      const std::filesystem::path& path, const Header& header);

  // Queues one record; nothing once the recording has stopped.
  void record(Record record) const;

  // The failure that stopped the recording, the first time it is asked for
  // after it happened; nullopt before and after.
  [[nodiscard]] std::optional<std::string> take_failure() const;

  // Queues the end record (at `end_time`, epoch ms) behind everything sent
  // and waits, at most `limit`, for the thread to have written it; true when
  // it did (also after a failure stopped the recording, writing nothing).
  bool finish(std::int64_t end_time, std::chrono::milliseconds limit) const;

  struct Shared;  // what the thread and the loop share (recorder.cpp)

 private:
  Recorder(Sender<Record> sender, std::shared_ptr<Shared> shared)
      : sender_(std::move(sender)), shared_(std::move(shared)) {}

  Sender<Record> sender_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quilldesk::recording

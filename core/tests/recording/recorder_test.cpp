// The recording's writer thread against real files: private, every record
// in order, a file that cannot be opened refused at start, and a write that
// fails mid-session (the file may grow no more, as on a full disk) stopping
// the recording with one failure text while record() goes on returning.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <string>

#include "recording/recorder.hpp"
#include "support/file_size_limit.hpp"
#include "support/scratch_files.hpp"

namespace quilldesk::recording {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

const Header kHeader{kFormatVersion, "ibkr", "quilldesk-tui test", "[broker]\n"};

Record quote(std::int64_t t, double bid) {
  return Record{t, entry::Event{event::PriceUpdate{{.symbol = "AAPL", .bid = bid}}}};
}

TEST(Recorder, WritesAPrivateFileOfEveryRecordInOrder) {
  TempDir dir;
  const auto path = dir / "session.jsonl";
  test_support::write_file(path, "old text that must go\n");
  ::chmod(path.c_str(), 0644);
  {
    auto recorder = Recorder::start(path, kHeader);
    ASSERT_TRUE(recorder) << recorder.error();
    for (int i = 0; i < 1000; ++i) recorder->record(quote(i, 100.0 + i));
    EXPECT_TRUE(recorder->finish(2000, 5s));
  }
  EXPECT_EQ(test_support::permission_bits(path), 0600u);
  auto read = read_recording(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->header.broker, "ibkr");
  ASSERT_EQ(read->records.size(), 1001u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(read->records[i].t, i);
  EXPECT_TRUE(std::holds_alternative<entry::End>(read->records.back().entry));
  EXPECT_EQ(read->records.back().t, 2000);
}

TEST(Recorder, AFileThatCannotBeOpenedIsRefusedAtStart) {
  TempDir dir;
  const auto path = dir / "no-such-dir" / "s.jsonl";
  auto recorder = Recorder::start(path, kHeader);
  ASSERT_FALSE(recorder);
  EXPECT_EQ(recorder.error(), "Cannot record to " + path.string() + ": No such file or directory");

  auto full = Recorder::start("/dev/full", kHeader);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "Cannot record to /dev/full: No space left on device");
}

TEST(Recorder, AFailedWriteStopsTheRecordingAndSaysSoOnce) {
  TempDir dir;
  const auto path = dir / "s.jsonl";
  std::optional<std::string> failure;
  {
    // The file may not grow past its header and a few records.
    test_support::FileSizeLimit limit(4096);
    auto recorder = Recorder::start(path, kHeader);
    ASSERT_TRUE(recorder) << recorder.error();
    EXPECT_FALSE(recorder->take_failure());
    for (int i = 0; i < 100 && !failure; ++i) {
      // Bigger than the limit in one batch, so the write fails.
      for (int j = 0; j < 100; ++j) recorder->record(quote(i * 100 + j, 1.0));
      std::this_thread::sleep_for(10ms);
      failure = recorder->take_failure();
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "Recording stopped: File too large");
    EXPECT_FALSE(recorder->take_failure());  // once
    recorder->record(quote(1, 1.0));         // still only a queue, never a fault
    EXPECT_TRUE(recorder->finish(0, 5s));
  }
  // What was written before the failure is still a recording.
  auto read = read_recording(path);
  ASSERT_TRUE(read) << read.error();
}

}  // namespace
}  // namespace quilldesk::recording

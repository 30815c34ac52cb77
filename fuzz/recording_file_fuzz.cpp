// libFuzzer target: arbitrary bytes as a session recording (what
// quilldesk-tui --replay reads, a file that may come from anyone).
//
// Besides the sanitizers' findings it checks what the reader and writer
// promise:
//   - a file reads, or fails with one error naming it;
//   - every record read, written again and read again, gives the same line
//     (nothing a recording can hold is lost or changed between the two);
//   - a skipped line is the file's last.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "recording/recording_file.hpp"

namespace {

using namespace quilldesk;
using quilldesk::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = recording::parse_recording(text, "fuzz.jsonl");
  if (!read) {
    check(read.error().starts_with("fuzz.jsonl"));
    return 0;
  }
  if (read->skipped_line) check(!text.ends_with('\n'));
  for (const recording::Record& record : read->records) {
    const std::string line = recording::record_line(record);
    auto again = recording::parse_record(line);
    check(again.has_value());
    check(recording::record_line(*again) == line);
  }
  const std::string header = recording::header_line(read->header);
  auto header_again = recording::parse_header(header);
  check(header_again.has_value() && recording::header_line(*header_again) == header);
  return 0;
}

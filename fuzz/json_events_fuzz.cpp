// libFuzzer target: arbitrary bytes through read_json_events, held against
// the JSON library's own event parser (Json::sax_parse, strict, no comments)
// on the same text.
//
// The reader may give up on any text (unsure), having given the handler a
// part of what the library gives it; whenever it does not give up, the
// library must have given the handler the same events, line for line, and
// the same verdict: the text read whole, or the handler's refusal. Each input
// is read twice: with a handler that accepts everything, then with one that
// refuses an event picked by the input's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json_event_log.hpp"
#include "json/json_event_reader.hpp"
#include "fuzz_check.hpp"

namespace {

using quilldesk::JsonEventRead;
using quilldesk::read_json_events;
using quilldesk::test_support::JsonEventLog;

using quilldesk::fuzz::check;

// Reads `text` with our reader and, unless it is unsure, with the library,
// and holds the two against each other. Returns our reader's verdict and
// how many events it gave.
JsonEventRead check_against_library(std::string_view text, std::optional<std::size_t> refuse_at,
                                    std::size_t& events) {
  JsonEventLog ours(refuse_at);
  const JsonEventRead read = read_json_events(text, ours);
  events = ours.lines().size();
  JsonEventLog library(refuse_at);
  const bool library_read =
      nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &library);
  if (read == JsonEventRead::unsure) {
    // The events before it gave up are the library's first ones.
    check(events <= library.lines().size());
    check(std::equal(ours.lines().begin(), ours.lines().end(), library.lines().begin()));
    return read;
  }
  check(library_read == (read == JsonEventRead::read));
  check(library.refused() == (read == JsonEventRead::refused));
  check(ours.refused() == (read == JsonEventRead::refused));
  check(library.lines() == ours.lines());
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t events = 0;
  check_against_library(text, std::nullopt, events);
  if (events == 0) return 0;

  std::size_t pick = size;
  for (std::size_t i = 0; i < size; i += 7) pick = pick * 31 + data[i];
  const std::size_t refuse_at = pick % events;
  std::size_t events_with_refusal = 0;
  const JsonEventRead with_refusal = check_against_library(text, refuse_at, events_with_refusal);
  // The events up to the refused one are the same as before.
  check(events_with_refusal == refuse_at + 1);
  check(with_refusal == JsonEventRead::refused);
  return 0;
}

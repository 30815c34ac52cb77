// libFuzzer target: terminal input bytes, arriving at chosen times, through
// the key decoder as the key reader drives it.
//
// Input: byte 0 picks the terminal whose key strings are recognised; then
// records of [gap][length][bytes]: `gap` milliseconds after the previous
// record (0..255, so both sides of the 50 ms escape wait come up), `length`
// bytes (as many as are left when fewer) fed at once.
//
// Besides the sanitizers' findings it checks what the decoder promises:
//   - the same bytes at the same times give the same keys however often
//     next() is asked: a decoder asked after every feed and one asked only at
//     the end report the same keys in the same order;
//   - a key held back has a deadline no earlier than the last feed, and once
//     that deadline has passed nothing is held back any more;
//   - every key has a text form (what the debug log and the hotkey help show).
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "term/key_decoder.hpp"
#include "fuzz_check.hpp"

namespace {

using term::KeyDecoder;
using term::KeyEvent;

using quilldesk::fuzz::check;

void drain(KeyDecoder& decoder, KeyDecoder::Clock::time_point now, std::vector<KeyEvent>& keys) {
  while (auto key = decoder.next(now)) {
    check(!term::to_string(*key).empty());
    keys.push_back(*key);
  }
}

constexpr std::array<std::string_view, 4> kTerminals = {"xterm", "tmux-256color", "linux", "vt100"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view terminal = kTerminals[data[0] % kTerminals.size()];
  KeyDecoder eager(terminal);
  KeyDecoder lazy(terminal);
  std::vector<KeyEvent> eager_keys;
  std::vector<KeyEvent> lazy_keys;

  auto now = KeyDecoder::Clock::time_point{} + std::chrono::hours(1);
  std::size_t at = 1;
  while (at + 2 <= size) {
    now += std::chrono::milliseconds(data[at]);
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::string_view bytes(reinterpret_cast<const char*>(data + at + 2), length);
    at += 2 + length;
    eager.feed(bytes, now);
    lazy.feed(bytes, now);
    drain(eager, now, eager_keys);
    if (const auto deadline = eager.pending_deadline()) check(*deadline >= now);
  }
  if (const auto deadline = eager.pending_deadline()) {
    drain(eager, *deadline, eager_keys);
    check(!eager.pending_deadline().has_value());
  }
  now += std::chrono::seconds(10);
  drain(eager, now, eager_keys);
  drain(lazy, now, lazy_keys);
  check(!eager.pending_deadline().has_value() && !lazy.pending_deadline().has_value());
  check(eager_keys == lazy_keys);
  return 0;
}

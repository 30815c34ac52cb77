/*
 * Feeds raw terminal input to KeyDecoder and checks which key events come out. feed() takes bytes
 * with the time they arrived, and next() is asked with a time of its own until it has no key left.
 * Since the time is an argument, the waits after an ESC are tested without sleeping. The tests
 * cover complete sequences, sequences to be dropped, input split over several reads, and the names
 * of keys in logs.
 */
#include "term/key_decoder.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace term {
namespace {

using namespace std::chrono_literals;
using Clock = KeyDecoder::Clock;

// The clock's epoch. Other times are offsets from it, and no real clock is read.
const Clock::time_point kStart{};

KeyEvent key(KeyCode code, Modifiers modifiers = Modifiers::None) {
  return KeyEvent{code, modifiers, KeyEventKind::Press};
}
KeyEvent chr(char32_t c, Modifiers modifiers = Modifiers::None) {
  return key(KeyCode::character(c), modifiers);
}

// Every key the bytes give, including a held-back Esc once its wait is over.
std::vector<KeyEvent> decode_all(KeyDecoder& decoder, Clock::time_point now) {
  // The loop ends at the first empty answer. That can also mean that an unfinished sequence is
  // still waiting, so a test must pick `now` late enough for the keys it expects.
  std::vector<KeyEvent> keys;
  while (auto k = decoder.next(now)) keys.push_back(*k);
  return keys;
}

// Each case has a new decoder and gets its bytes in one read, then is decoded at that same moment,
// so no wait can run out. Where a sequence is to be dropped, a "q" often follows: it must come out
// alone, which shows that the whole sequence was swallowed and not a byte more.
TEST(KeyDecoder, BytesToKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeyEvent> expected;
  };
  const Modifiers Ctrl = Modifiers::Control, Alt = Modifiers::Alt, Shift = Modifiers::Shift;
  // The modifier parameter is one more than a bit set of Shift 1, Alt 2 and Ctrl 4: in "1;5A" 5 -
  // 1 = 4 is Ctrl, in "1;2B" 2 - 1 = 1 is Shift. "\x9b" is the one-byte form of ESC [, except
  // inside UTF-8, where it is a continuation byte. 1114111 is 0x10FFFF, the last code point, so
  // 1114112 is the first to be refused.
  const Case cases[] = {
      {"plain letter", "a", {chr(U'a')}},
      {"upper-case letter has no Shift unless reported", "A", {chr(U'A')}},
      {"digit and punctuation", "1!", {chr(U'1'), chr(U'!')}},
      {"space", " ", {chr(U' ')}},
      {"Ctrl+C is c with Control", "\x03", {chr(U'c', Ctrl)}},
      {"Ctrl+A", "\x01", {chr(U'a', Ctrl)}},
      {"Alt+x", "\x1bx", {chr(U'x', Alt)}},
      {"Alt+upper-case letter", "\x1bX", {chr(U'X', Alt)}},
      {"Alt+Ctrl+c", "\x1b\x03", {chr(U'c', Ctrl | Alt)}},
      {"Shift+Tab from CSI Z", "\x1b[Z", {key(Key::Tab, Shift)}},
      {"Tab", "\t", {key(Key::Tab)}},
      {"Enter is CR", "\r", {key(Key::Enter)}},
      {"Backspace is DEL", "\x7f", {key(Key::Backspace)}},
      {"arrows, normal mode",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {key(Key::Up), key(Key::Down), key(Key::Right), key(Key::Left)}},
      {"arrows, application mode", "\x1bOA\x1bOD", {key(Key::Up), key(Key::Left)}},
      {"Ctrl+Up and Shift+Down", "\x1b[1;5A\x1b[1;2B", {key(Key::Up, Ctrl), key(Key::Down, Shift)}},
      {"Alt+Up by escape prefix", "\x1b\x1b[A", {key(Key::Up, Alt)}},
      {"Home and End, xterm", "\x1b[H\x1b[F", {key(Key::Home), key(Key::End)}},
      {"Home and End, vt220", "\x1b[1~\x1b[4~", {key(Key::Home), key(Key::End)}},
      {"editing keys",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {key(Key::Insert), key(Key::Delete), key(Key::PageUp), key(Key::PageDown)}},
      {"F1 and F4 (SS3)", "\x1bOP\x1bOS", {key(KeyCode::function(1)), key(KeyCode::function(4))}},
      {"F5 and F12", "\x1b[15~\x1b[24~", {key(KeyCode::function(5)), key(KeyCode::function(12))}},
      {"keypad Enter", "\x1bOM", {key(Key::Enter)}},
      {"two-byte UTF-8", "é", {chr(U'é')}},
      {"three-byte UTF-8", "中", {chr(U'中')}},
      {"invalid UTF-8", "\xff", {chr(U'\uFFFD')}},
      {"reported Shift upper-cases the letter", "\x1b[97;2u", {chr(U'A', Shift)}},
      {"several keys in one read", "ab\x1b[Ac", {chr(U'a'), chr(U'b'), key(Key::Up), chr(U'c')}},
      {"mouse report is dropped", "\x1b[M !!q", {chr(U'q')}},
      // libtermkey itself reads outside its tables on these (a crash), or
      // memory it never set (any key).
      {"sequence with an intermediate byte is dropped", "\x1b[(Aq", {chr(U'q')}},
      {"... with parameters and two intermediates", "\x1b[1;5$(Rq", {chr(U'q')}},
      {"... after a private marker", "\x1b[?$Z", {}},
      {"sequence with a private marker is dropped", "\x1b[?1C\x1b[>1;2Aq", {chr(U'q')}},
      {"... after an escape prefix", "\x1b\x1b[ Hq", {chr(U'q')}},
      {"... from the one-byte introducer", "\x9b(Cq", {chr(U'q')}},
      {"... with control and high bytes before it", "\x1b[\x14\xc3\x1b(Aq", {chr(U'q')}},
      {"... and after it",
       "\x1b[1;(\x02\xbc"
       "5Aq",
       {chr(U'q')}},
      {"tilde sequence without parameter is dropped", "\x1b[~\x1b[?~q", {chr(U'q')}},
      {"... also after a sequence with one", "\x1b[1~\x1b[~q", {key(Key::Home), chr(U'q')}},
      {"u sequence without parameter is dropped", "\x1b[u\x9b>uq", {chr(U'q')}},
      {"tilde sequence with an empty parameter stays unknown", "\x1b[;~q", {chr(U'q')}},
      {"modifyOtherKeys form without the key is dropped",
       "\x1b[27~\x9b"
       "27;5~q",
       {chr(U'q')}},
      {"modifyOtherKeys form with the key", "\x1b[27;5;113~", {chr(U'q', Modifiers::Control)}},
      {"u sequence with an empty first parameter is dropped", "\x1b[;u\x1b[;5uq", {chr(U'q')}},
      {"code point far past Unicode is dropped", "\x1b[12222222222222222222uq", {chr(U'q')}},
      {"code point past Unicode is dropped", "\x1b[1114112u\x1b[27;5;1114112~q", {chr(U'q')}},
      {"parameter of eight digits is dropped", "\x1b[1;00000005Aq", {chr(U'q')}},
      {"last code point", "\x1b[1114111u", {chr(U'\U0010FFFF')}},
      {"0x9B inside UTF-8 is a letter", "\xc4\x9b(A", {chr(U'ě'), chr(U'('), chr(U'A')}},
      {"intermediate outside a sequence is text", "( A", {chr(U'('), chr(U' '), chr(U'A')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.feed(c.bytes, kStart);
    EXPECT_EQ(decode_all(decoder, kStart), c.expected);
  }
}

// ESC may be a key or the start of a sequence, so it is held back for 50 ms. The deadline counts
// from the feed, not from the last next(), and is inclusive: nothing at 49 ms, Esc at 50. After
// that no deadline is pending and the key must not come a second time.
TEST(KeyDecoder, LoneEscapeWaitsForItsDeadline) {
  KeyDecoder decoder("xterm", 50ms);
  decoder.feed("\x1b", kStart);
  EXPECT_EQ(decoder.next(kStart + 49ms), std::nullopt);
  EXPECT_EQ(decoder.pending_deadline(), kStart + 50ms);
  EXPECT_EQ(decoder.next(kStart + 50ms), key(Key::Esc));
  EXPECT_EQ(decoder.pending_deadline(), std::nullopt);
  EXPECT_EQ(decoder.next(kStart + 60ms), std::nullopt);
}

TEST(KeyDecoder, EscapeTimingDecidesBetweenEscAndAlt) {
  struct Case {
    const char* name;
    std::chrono::milliseconds gap;
    // Asking must make no difference to the result; the time given to feed() decides. In the last
    // case nobody notices the deadline at 50 ms, yet an "x" that arrives at 80 ms must not be
    // joined to the old ESC.
    bool ask_between;  // whether next() is called before the second byte
    std::vector<KeyEvent> expected;
  };
  const Case cases[] = {
      {"x within the wait: Alt+x", 20ms, true, {chr(U'x', Modifiers::Alt)}},
      {"x after the wait: Esc then x", 80ms, true, {key(Key::Esc), chr(U'x')}},
      {"x after the wait, nobody asked in between: still Esc then x",
       80ms,
       false,
       {key(Key::Esc), chr(U'x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder("xterm", 50ms);
    std::vector<KeyEvent> keys;
    decoder.feed("\x1b", kStart);
    if (c.ask_between) {
      // One call is enough, since only the ESC has been fed: it gives Esc at 80 ms and nothing at
      // 20 ms.
      if (auto k = decoder.next(kStart + c.gap)) keys.push_back(*k);
    }
    decoder.feed("x", kStart + c.gap);
    for (auto k : decode_all(decoder, kStart + c.gap)) keys.push_back(k);
    EXPECT_EQ(keys, c.expected);
  }
}

// The pieces add up to ESC [1;5C. They come 10 ms apart, well within the wait, so next() must hold
// back the unfinished part without losing it or giving it out as Esc and text.
TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder decoder("xterm", 50ms);
  decoder.feed("\x1b[", kStart);
  EXPECT_EQ(decoder.next(kStart + 10ms), std::nullopt);
  decoder.feed("1;5", kStart + 10ms);
  EXPECT_EQ(decoder.next(kStart + 20ms), std::nullopt);
  decoder.feed("C", kStart + 20ms);
  EXPECT_EQ(decode_all(decoder, kStart + 20ms),
            std::vector<KeyEvent>{key(Key::Right, Modifiers::Control)});
}

// The "(" that makes the sequence one to drop comes in a read of its own, so the decoder has to
// remember across feeds that it is inside a sequence.
TEST(KeyDecoder, SequenceWithIntermediateSplitAcrossReadsIsDropped) {
  KeyDecoder decoder("xterm", 50ms);
  decoder.feed("\x1b[1", kStart);
  decoder.feed("(", kStart + 10ms);
  decoder.feed("Aq", kStart + 20ms);
  EXPECT_EQ(decode_all(decoder, kStart + 20ms), std::vector<KeyEvent>{chr(U'q')});
}

// The first byte promises more bytes, but its wait is over at 50 ms and the next read comes at 100
// ms. It must therefore end as U+FFFD, and the "\x9b" must start a new sequence and not count as
// its continuation. That sequence has the intermediate "$" and is dropped, which leaves the "q".
TEST(KeyDecoder, SequenceAfterATimedOutPrefixIsGuardedToo) {
  KeyDecoder decoder("xterm", 50ms);
  decoder.feed("\xfd", kStart);  // the lead byte of a 6-byte UTF-8 character
  decoder.feed("\x9b$Rq", kStart + 100ms);
  EXPECT_EQ(decode_all(decoder, kStart + 100ms),
            (std::vector<KeyEvent>{chr(U'\uFFFD'), chr(U'q')}));
}

// All 1000 bytes go in with one feed() and no next() in between, so the decoder has to keep what
// does not fit at once. The last key shows that the order held: 999 % 26 is 11, the letter "l".
TEST(KeyDecoder, InputLargerThanLibtermkeysBufferIsNotLost) {
  KeyDecoder decoder;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>('a' + i % 26);
  decoder.feed(bytes, kStart);
  const auto keys = decode_all(decoder, kStart);
  // An ASSERT, because back() on an empty vector would be undefined.
  ASSERT_EQ(keys.size(), 1000u);
  EXPECT_EQ(keys.back(), chr(U'a' + 999 % 26));
}

// Modifiers are named in a fixed order, whatever order they were combined in: Alt | Control gives
// "Ctrl+Alt". Characters that would not show in a log get a name or their code point, and a
// release is marked while a press is not.
TEST(KeyEvent, NamesForLogs) {
  EXPECT_EQ(to_string(chr(U'c', Modifiers::Control)), "Ctrl+c");
  EXPECT_EQ(to_string(key(Key::Tab, Modifiers::Shift)), "Shift+Tab");
  EXPECT_EQ(to_string(chr(U'x', Modifiers::Alt | Modifiers::Control)), "Ctrl+Alt+x");
  EXPECT_EQ(to_string(key(KeyCode::function(5))), "F5");
  EXPECT_EQ(to_string(chr(U'中')), "中");
  EXPECT_EQ(to_string(chr(U' ')), "Space");
  EXPECT_EQ(to_string(chr(U'\x01')), "U+0001");
  EXPECT_EQ(to_string(KeyEvent{KeyCode(Key::Up), Modifiers::None, KeyEventKind::Release}),
            "Up [release]");
}

}  // namespace
}  // namespace term

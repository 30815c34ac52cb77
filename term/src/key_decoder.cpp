#include "term/key_decoder.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <new>
#include <string>

#include <termkey.h>
#include <utf8proc.h>

namespace term {
namespace {

std::optional<KeyCode> keysym_code(TermKeySym sym) {
  switch (sym) {
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      return KeyCode(Key::Backspace);
    case TERMKEY_SYM_TAB:
      return KeyCode(Key::Tab);
    case TERMKEY_SYM_ENTER:
      return KeyCode(Key::Enter);
    case TERMKEY_SYM_ESCAPE:
      return KeyCode(Key::Esc);
    case TERMKEY_SYM_SPACE:
      return KeyCode::character(U' ');
    case TERMKEY_SYM_UP:
      return KeyCode(Key::Up);
    case TERMKEY_SYM_DOWN:
      return KeyCode(Key::Down);
    case TERMKEY_SYM_LEFT:
      return KeyCode(Key::Left);
    case TERMKEY_SYM_RIGHT:
      return KeyCode(Key::Right);
    // vt220-style ESC [1~ and ESC [4~ are what Home and End send in tmux and
    // on the Linux console.
    case TERMKEY_SYM_FIND:
    case TERMKEY_SYM_HOME:
      return KeyCode(Key::Home);
    case TERMKEY_SYM_SELECT:
    case TERMKEY_SYM_END:
      return KeyCode(Key::End);
    case TERMKEY_SYM_PAGEUP:
      return KeyCode(Key::PageUp);
    case TERMKEY_SYM_PAGEDOWN:
      return KeyCode(Key::PageDown);
    case TERMKEY_SYM_INSERT:
      return KeyCode(Key::Insert);
    case TERMKEY_SYM_DELETE:
      return KeyCode(Key::Delete);
    default:
      return std::nullopt;
  }
}

std::optional<KeyEvent> to_event(const TermKeyKey& key) {
  Modifiers modifiers = Modifiers::None;
  if (key.modifiers & TERMKEY_KEYMOD_SHIFT) modifiers = modifiers | Modifiers::Shift;
  if (key.modifiers & TERMKEY_KEYMOD_CTRL) modifiers = modifiers | Modifiers::Control;
  if (key.modifiers & TERMKEY_KEYMOD_ALT) modifiers = modifiers | Modifiers::Alt;

  std::optional<KeyCode> code;
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE: {
      auto cp = static_cast<utf8proc_int32_t>(key.code.codepoint);
      // Terminals that report Shift do so with the unshifted letter; the
      // letter typed is the upper-case one, as a plain terminal would send.
      if (has(modifiers, Modifiers::Shift)) cp = utf8proc_toupper(cp);
      code = KeyCode::character(static_cast<char32_t>(cp));
      break;
    }
    case TERMKEY_TYPE_FUNCTION:
      if (key.code.number > 0) code = KeyCode::function(static_cast<unsigned>(key.code.number));
      break;
    case TERMKEY_TYPE_KEYSYM:
      code = keysym_code(key.code.sym);
      break;
    default:
      break;  // mouse, position and mode reports, unknown CSI
  }
  if (!code) return std::nullopt;
  return KeyEvent{*code, modifiers, KeyEventKind::Press};
}

}  // namespace

struct KeyDecoder::Impl {
  // libtermkey 0.22 mishandles control sequences that are none of our keys:
  //   - with an intermediate byte (0x20-0x2F) and a final byte it knows as a
  //     cursor key ("ESC [ ( A", "ESC [ 1 $ R", 0x9B "( A") it reads outside
  //     its tables: the program crashed on such a paste;
  //   - with a private marker ("ESC [ ? 1 C") it hands over a key it never
  //     filled in, and with "~" or "u" and no first parameter ("ESC [ ~",
  //     "ESC [ ; u"), or "27~" with fewer than three ("ESC [ 27 ~"), it
  //     reads parameters it never set: the key was whatever memory held (a
  //     Home, an F-key, any character);
  //   - a "u" key or a "27~" key beyond the last code point
  //     ("ESC [ 12222222222 u") crashed it.
  // Every key sequence holds nothing but digits and ";" between its
  // introducer and its final byte, so the guard lets only those through
  // (parameters of at most 7 digits, and "~" and "u" only with the
  // parameters libtermkey reads, code points within Unicode). Any other sequence it turns into
  // one that libtermkey reports as unknown, and the decoder drops: at the
  // first other byte it ends the sequence with the final byte '@' and
  // leaves the rest of it out. As libtermkey reads them, a sequence starts
  // with ESC [ or a 0x9B that is no UTF-8 continuation (its UTF-8 allows
  // leads of up to 6 bytes) and runs to the first byte in 0x40-0x7F,
  // whatever comes between. Bytes pass through the guard once, in order, as
  // they are fed.
  class SequenceGuard {
   public:
    void append(std::string_view bytes, std::string& out) {
      for (const char c : bytes) take(static_cast<unsigned char>(c), out);
    }
    // libtermkey gave up on a held prefix (an escape sequence or a UTF-8
    // character cut short): what follows starts afresh.
    void reset() {
      state_ = State::Ground;
      continuations_ = 0;
    }

   private:
    enum class State { Ground, Escape, Sequence, Skipping };

    static bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7F; }

    // What libtermkey reads of a sequence ending in `c` without looking
    // whether it came, or takes as a code point without checking it: the
    // first parameter of "~" and "u" (a code point for "u"), the third of
    // "27~" (a key in xterm's modifyOtherKeys form, a code point). No
    // parameter may be long enough to overflow its reader.
    bool has_all_parameters(unsigned char c) const {
      constexpr long kLastCodePoint = 0x10FFFF;
      if (too_long_) return false;
      if (c == 'u') return value_[0] >= 0 && value_[0] <= kLastCodePoint;
      if (c != '~') return true;
      if (value_[0] < 0) return false;
      return value_[0] != 27 || (value_[2] >= 0 && value_[2] <= kLastCodePoint);
    }

    void take_digit(int digit) {
      if (parameters_ == 0) parameters_ = 1;
      if (++digits_ > kMaxDigits) too_long_ = true;
      auto& value = value_[std::min<std::size_t>(parameters_ - 1, value_.size() - 1)];
      if (parameters_ <= static_cast<int>(value_.size()) && !too_long_)
        value = (value < 0 ? 0 : value * 10) + digit;
    }

    void start_sequence() {
      state_ = State::Sequence;
      parameters_ = 0;
      digits_ = 0;
      too_long_ = false;
      value_ = {-1, -1, -1};
    }

    void take(unsigned char c, std::string& out) {
      switch (state_) {
        case State::Escape:
          state_ = State::Ground;
          if (c == '[') {
            start_sequence();
          } else {
            ground(c);
          }
          break;
        case State::Sequence:
          if (is_final(c)) {
            state_ = State::Ground;
            if (!has_all_parameters(c)) c = '@';
            break;
          }
          if (c >= '0' && c <= '9') {
            take_digit(c - '0');
            break;
          }
          if (c == ';') {
            parameters_ = parameters_ == 0 ? 2 : parameters_ + 1;
            digits_ = 0;
            break;
          }
          out += '@';
          state_ = State::Skipping;
          return;
        case State::Skipping:
          if (is_final(c)) state_ = State::Ground;
          return;
        case State::Ground:
          ground(c);
          break;
      }
      out += static_cast<char>(c);
    }

    void ground(unsigned char c) {
      if (continuations_ > 0 && c >= 0x80 && c < 0xC0) {
        --continuations_;
        return;
      }
      continuations_ = c >= 0xFE   ? 0
                       : c >= 0xFC ? 5
                       : c >= 0xF8 ? 4
                       : c >= 0xF0 ? 3
                       : c >= 0xE0 ? 2
                       : c >= 0xC0 ? 1
                                   : 0;
      if (c == 0x1B) state_ = State::Escape;
      if (c == 0x9B) start_sequence();
    }

    State state_ = State::Ground;
    int continuations_ = 0;  // UTF-8 continuation bytes still due (0x9B is one)
    // The sequence so far: its parameters ("1;;3" has 3), the first three
    // values (-1 for an empty one), the digits of the last one.
    static constexpr int kMaxDigits = 7;
    int parameters_ = 0;
    std::array<long, 3> value_{-1, -1, -1};
    int digits_ = 0;
    bool too_long_ = false;  // a parameter of more than kMaxDigits digits
  };

  TermKey* termkey = nullptr;
  std::chrono::milliseconds escape_wait;
  SequenceGuard guard;
  std::string queued;  // fed bytes that did not fit in libtermkey's buffer yet
  std::deque<KeyEvent> ready;
  Clock::time_point last_feed{};
  bool held = false;  // libtermkey holds an ambiguous prefix

  ~Impl() {
    if (termkey != nullptr) termkey_destroy(termkey);
  }

  void push_queued() {
    if (queued.empty()) return;
    const std::size_t taken = termkey_push_bytes(termkey, queued.data(), queued.size());
    if (taken != static_cast<std::size_t>(-1)) queued.erase(0, taken);
  }

  // Moves every key decodable as of `now` into `ready`.
  void decode(Clock::time_point now) {
    for (;;) {
      push_queued();
      TermKeyKey key{};
      TermKeyResult result = termkey_getkey(termkey, &key);
      if (result == TERMKEY_RES_AGAIN) {
        held = true;
        if (now - last_feed < escape_wait) return;
        result = termkey_getkey_force(termkey, &key);
        guard.reset();
      }
      if (result != TERMKEY_RES_KEY) {
        held = false;
        if (result == TERMKEY_RES_NONE && !queued.empty()) continue;
        return;
      }
      held = false;
      if (auto event = to_event(key)) ready.push_back(*event);
    }
  }
};

KeyDecoder::KeyDecoder(std::string_view terminal, std::chrono::milliseconds escape_wait)
    : impl_(std::make_unique<Impl>()) {
  // unibilium asserts on a missing name, so there always is one.
  const std::string name = terminal.empty() ? std::string("xterm") : std::string(terminal);
  impl_->termkey = termkey_new_abstract(name.c_str(), TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP);
  if (impl_->termkey == nullptr) throw std::bad_alloc();
  impl_->escape_wait = escape_wait;
}

KeyDecoder::KeyDecoder(KeyDecoder&&) noexcept = default;
KeyDecoder& KeyDecoder::operator=(KeyDecoder&&) noexcept = default;
KeyDecoder::~KeyDecoder() = default;

void KeyDecoder::feed(std::string_view bytes, Clock::time_point now) {
  // A prefix that had already timed out is settled before the new bytes can
  // extend it, so a late byte never turns an Esc into Alt+key.
  impl_->decode(now);
  impl_->guard.append(bytes, impl_->queued);
  impl_->last_feed = now;
  impl_->decode(now);
}

std::optional<KeyEvent> KeyDecoder::next(Clock::time_point now) {
  if (impl_->ready.empty()) impl_->decode(now);
  if (impl_->ready.empty()) return std::nullopt;
  const KeyEvent event = impl_->ready.front();
  impl_->ready.pop_front();
  return event;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::pending_deadline() const {
  if (!impl_->held) return std::nullopt;
  return impl_->last_feed + impl_->escape_wait;
}

}  // namespace term

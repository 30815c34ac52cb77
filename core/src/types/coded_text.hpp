// CodedText<Code>: an optional text from a small vocabulary, kept as the
// vocabulary's enum code; any other text is kept as itself.
//
// A day's orders run into the tens of thousands, and most of an order's
// texts are one of a handful of words ("BUY", "LIMIT", "WORKING", "DAY").
// A CodedText holds such a word as a one-byte code (16 bytes in all, against
// 40 for a std::optional<std::string>); a text outside the vocabulary, or
// spelled differently (case included), is kept in a string of its own, the
// escape. Either way the text reads back exactly as it was given: the screen
// and the journal show what the broker sent.
//
// The vocabulary is CodeTexts<Code>::kTexts: the text of each enumerator, in
// the enumerators' order (Code's values are 0, 1, 2, ...).
//
// Reads and writes like std::optional<std::string>: has_value(), bool, *,
// ->, value(), value_or(), reset(), emplace(), assignment from a text,
// std::nullopt or a std::optional<std::string>, comparison with any of these
// (absent orders before every text, texts by their characters), and
// conversion both ways; code() gives the enumerator (none when absent or
// outside the vocabulary). The text is read-only in place. Reading an absent
// value through * or -> is a fault, as for std::optional: with
// _GLIBCXX_ASSERTIONS it aborts, otherwise it reads an empty text. A
// moved-from CodedText is absent.
//
// Thread-safety: that of std::string.
#pragma once

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/debug_form.hpp"

namespace quilldesk {

// Specialised per vocabulary: `static constexpr std::array<std::string_view, N> kTexts`.
template <typename Code>
struct CodeTexts;

template <typename Code>
requires std::is_enum_v<Code>
class CodedText {
 public:
  CodedText() noexcept = default;
  CodedText(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
  CodedText(Code code) noexcept  // NOLINT(google-explicit-constructor)
      : state_(static_cast<std::uint8_t>(kFirstCode + static_cast<std::size_t>(code))) {}
  CodedText(std::string text) { assign(std::move(text)); }  // NOLINT(google-explicit-constructor)
  CodedText(const char* text) { assign(std::string_view(text)); }  // NOLINT
  explicit CodedText(std::string_view text) { assign(text); }
  CodedText(const std::optional<std::string>& text) {  // NOLINT(google-explicit-constructor)
    if (text) assign(std::string_view(*text));
  }
  CodedText(std::optional<std::string>&& text) {  // NOLINT(google-explicit-constructor)
    if (text) assign(std::move(*text));
  }

  CodedText(const CodedText& other)
      : state_(other.state_),
        escape_(other.escape_ ? std::make_unique<std::string>(*other.escape_) : nullptr) {}
  CodedText(CodedText&& other) noexcept
      : state_(std::exchange(other.state_, kAbsent)), escape_(std::move(other.escape_)) {}
  CodedText& operator=(const CodedText& other) {
    if (this != &other) *this = CodedText(other);
    return *this;
  }
  CodedText& operator=(CodedText&& other) noexcept {
    if (this != &other) {
      state_ = std::exchange(other.state_, kAbsent);
      escape_ = std::move(other.escape_);
    }
    return *this;
  }
  ~CodedText() = default;

  CodedText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  CodedText& operator=(Code code) noexcept { return *this = CodedText(code); }
  CodedText& operator=(std::string text) {
    assign(std::move(text));
    return *this;
  }
  CodedText& operator=(const char* text) { return *this = std::string_view(text); }
  CodedText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  CodedText& operator=(const std::optional<std::string>& text) {
    if (text) {
      assign(std::string_view(*text));
    } else {
      reset();
    }
    return *this;
  }
  CodedText& operator=(std::optional<std::string>&& text) {
    if (text) {
      assign(std::move(*text));
    } else {
      reset();
    }
    return *this;
  }

  [[nodiscard]] bool has_value() const noexcept { return state_ != kAbsent; }
  explicit operator bool() const noexcept { return has_value(); }
  // The enumerator; none when absent or when the text is outside the vocabulary.
  [[nodiscard]] std::optional<Code> code() const noexcept {
    if (state_ < kFirstCode) return std::nullopt;
    return static_cast<Code>(state_ - kFirstCode);
  }

  const std::string& operator*() const noexcept {
    if (state_ == kEscape) return *escape_;
    if (state_ >= kFirstCode) return texts()[state_ - kFirstCode];
#if defined(_GLIBCXX_ASSERTIONS)
    std::abort();  // an absent value read, as std::optional traps
#else
    return empty_text();
#endif
  }
  const std::string* operator->() const noexcept { return &**this; }

  // The text; throws std::bad_optional_access when absent.
  const std::string& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return **this;
  }
  template <typename U>
  std::string value_or(U&& fallback) const {
    return has_value() ? **this : std::string(std::forward<U>(fallback));
  }

  void reset() noexcept {
    state_ = kAbsent;
    escape_.reset();
  }
  template <typename... Args>
  const std::string& emplace(Args&&... args) {
    assign(std::string(std::forward<Args>(args)...));
    return **this;
  }

  operator std::optional<std::string>() const {  // NOLINT(google-explicit-constructor)
    if (!has_value()) return std::nullopt;
    return **this;
  }

  friend bool operator==(const CodedText& a, const CodedText& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
  }
  friend std::strong_ordering operator<=>(const CodedText& a, const CodedText& b) noexcept {
    if (!a.has_value() || !b.has_value()) return a.has_value() <=> b.has_value();
    return *a <=> *b;
  }
  friend bool operator==(const CodedText& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const CodedText& a, const std::optional<std::string>& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !b || *a == *b;
  }
  // A text (anything a std::string_view is made from) equals only a present
  // CodedText with that text.
  template <typename T>
  requires std::convertible_to<const T&, std::string_view> &&
      (!std::same_as<std::remove_cvref_t<T>, CodedText>)friend bool
      operator==(const CodedText& a, const T& text) noexcept {
    return a.has_value() && std::string_view(*a) == std::string_view(text);
  }

 private:
  static constexpr auto& kTexts = CodeTexts<Code>::kTexts;
  static constexpr std::uint8_t kAbsent = 0;
  static constexpr std::uint8_t kEscape = 1;
  static constexpr std::uint8_t kFirstCode = 2;
  static_assert(kTexts.size() <= 255 - kFirstCode);

  // The vocabulary as strings, so that * can hand out a reference.
  static const std::array<std::string, kTexts.size()>& texts() {
    static const auto kStrings = [] {
      std::array<std::string, kTexts.size()> strings;
      for (std::size_t i = 0; i < kTexts.size(); ++i) strings[i] = std::string(kTexts[i]);
      return strings;
    }();
    return kStrings;
  }
  static const std::string& empty_text() {
    static const std::string kEmpty;
    return kEmpty;
  }
  static std::optional<std::size_t> index_of(std::string_view text) {
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
      if (kTexts[i] == text) return i;
    }
    return std::nullopt;
  }

  template <typename Text>
  void assign(Text&& text) {
    if (const auto index = index_of(text)) {
      state_ = static_cast<std::uint8_t>(kFirstCode + *index);
      escape_.reset();
    } else {
      escape_ = std::make_unique<std::string>(std::forward<Text>(text));
      state_ = kEscape;
    }
  }

  std::uint8_t state_ = kAbsent;
  std::unique_ptr<std::string> escape_;  // the text, when state_ is kEscape
};

// Some("text") or None, as for any optional (base/debug_form.hpp).
template <typename Code>
std::string debug_form(const CodedText<Code>& text) {
  if (!text) return "None";
  return "Some(" + debug_form(*text) + ")";
}
// The debug form; what test failures print.
template <typename Code>
std::ostream& operator<<(std::ostream& out, const CodedText<Code>& text) {
  return out << debug_form(text);
}

}  // namespace quilldesk

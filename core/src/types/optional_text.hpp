// OptionalText: an optional text that takes no more room than the text.
//
// A day's orders run into the tens of thousands and each order carries some
// fifteen optional texts. std::optional<std::string> spends 8 bytes beside
// every string on its flag (40 bytes where the string takes 32), about a
// seventh of an order record. OptionalText keeps the flag inside the string:
// an absent text is the string's own small buffer holding kAbsentMark, 15
// bytes of 0xFF, which no UTF-8 text contains. A present text made of exactly
// those bytes (never from JSON, which is UTF-8, but possible from elsewhere)
// is kept in an allocated buffer instead, so it still reads as present:
// absence is the mark *in the small buffer*, and every write below keeps that
// invariant.
//
// Reads and writes like std::optional<std::string>: has_value(), bool, *,
// ->, value(), value_or(), reset(), emplace(), assignment from a text,
// std::nullopt or a std::optional<std::string>, comparison with any of these
// (absent orders before every text), and conversion both ways. The text is
// read-only in place: `*` and emplace() give it const; an rvalue `*` moves it
// out, leaving an empty text, as std::optional does.
//
// Depends on how libstdc++ lays out std::string (a small buffer of 15 bytes
// inside the object, allocated buffers always larger); the static_assert
// below stops the build where that does not hold.
//
// Thread-safety: that of std::string.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quilldesk {

class OptionalText {
 public:
  static constexpr std::string_view kAbsentMark =
      "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";

  OptionalText() noexcept : text_(kAbsentMark) {}
  OptionalText(std::nullopt_t) noexcept : OptionalText() {}  // NOLINT(google-explicit-constructor)
  OptionalText(std::string text) : text_(std::move(text)) {  // NOLINT(google-explicit-constructor)
    keep_present();
  }
  OptionalText(const char* text) : OptionalText(std::string(text)) {}  // NOLINT
  explicit OptionalText(std::string_view text) : OptionalText(std::string(text)) {}
  OptionalText(const std::optional<std::string>& text)  // NOLINT(google-explicit-constructor)
      : OptionalText() {
    if (text) assign(*text);
  }
  OptionalText(std::optional<std::string>&& text)  // NOLINT(google-explicit-constructor)
      : OptionalText() {
    if (text) assign(std::move(*text));
  }

  OptionalText(const OptionalText& other) : text_(other.text_) {
    if (other.has_value()) keep_present();
  }
  OptionalText(OptionalText&& other) noexcept : OptionalText() {
    if (other.has_value()) {
      text_ = std::move(other.text_);
      keep_present();
    }
  }
  OptionalText& operator=(const OptionalText& other) {
    if (this == &other) return *this;
    if (!other.has_value()) {
      reset();
    } else {
      assign(other.text_);
    }
    return *this;
  }
  OptionalText& operator=(OptionalText&& other) noexcept {
    if (this == &other) return *this;
    if (!other.has_value()) {
      reset();
    } else {
      assign(std::move(other.text_));
    }
    return *this;
  }
  ~OptionalText() = default;

  OptionalText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  OptionalText& operator=(std::string text) {
    assign(std::move(text));
    return *this;
  }
  OptionalText& operator=(const char* text) { return *this = std::string(text); }
  OptionalText& operator=(std::string_view text) { return *this = std::string(text); }
  OptionalText& operator=(const std::optional<std::string>& text) {
    if (text) {
      assign(*text);
    } else {
      reset();
    }
    return *this;
  }
  OptionalText& operator=(std::optional<std::string>&& text) {
    if (text) {
      assign(std::move(*text));
    } else {
      reset();
    }
    return *this;
  }

  [[nodiscard]] bool has_value() const noexcept {
    return !(text_.size() == kAbsentMark.size() && text_.capacity() == kAbsentMark.size() &&
             std::string_view(text_) == kAbsentMark);
  }
  explicit operator bool() const noexcept { return has_value(); }

  // Like std::optional: reading an absent text through these is a fault.
  const std::string& operator*() const& noexcept { return text_; }
  std::string&& operator*() && noexcept { return std::move(text_); }
  const std::string* operator->() const noexcept { return &text_; }

  // The text; throws std::bad_optional_access when absent.
  const std::string& value() const& {
    if (!has_value()) throw std::bad_optional_access();
    return text_;
  }
  template <typename U>
  std::string value_or(U&& fallback) const& {
    return has_value() ? text_ : std::string(std::forward<U>(fallback));
  }
  template <typename U>
  std::string value_or(U&& fallback) && {
    return has_value() ? std::move(text_) : std::string(std::forward<U>(fallback));
  }

  void reset() noexcept {
    // A fresh string, so the mark lands in the small buffer even when the
    // text had an allocated one.
    std::destroy_at(&text_);
    std::construct_at(&text_, kAbsentMark);
  }
  template <typename... Args>
  const std::string& emplace(Args&&... args) {
    assign(std::string(std::forward<Args>(args)...));
    return text_;
  }

  operator std::optional<std::string>() const& {  // NOLINT(google-explicit-constructor)
    if (!has_value()) return std::nullopt;
    return text_;
  }
  operator std::optional<std::string>() && {  // NOLINT(google-explicit-constructor)
    if (!has_value()) return std::nullopt;
    return std::move(text_);
  }

  friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
    const bool a_has = a.has_value();
    if (a_has != b.has_value()) return false;
    return !a_has || a.text_ == b.text_;
  }
  friend std::strong_ordering operator<=>(const OptionalText& a, const OptionalText& b) noexcept {
    const bool a_has = a.has_value();
    const bool b_has = b.has_value();
    if (!a_has || !b_has) return a_has <=> b_has;
    return a.text_ <=> b.text_;
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const OptionalText& a, const std::optional<std::string>& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !b || a.text_ == *b;
  }
  // A text (anything a std::string_view is made from) equals only a present
  // OptionalText with that text.
  template <typename T>
  requires std::convertible_to<const T&, std::string_view> &&
      (!std::same_as<std::remove_cvref_t<T>, OptionalText>)friend bool
      operator==(const OptionalText& a, const T& text) noexcept {
    return a.has_value() && std::string_view(a.text_) == std::string_view(text);
  }

 private:
  template <typename Text>
  void assign(Text&& text) {
    text_ = std::forward<Text>(text);
    keep_present();
  }
  // A present text that reads like the mark is moved out of the small buffer.
  void keep_present() {
    if (!has_value()) text_.reserve(kAbsentMark.size() + 1);
  }

  std::string text_;
};

static_assert(sizeof(OptionalText) == sizeof(std::string));
// clang cannot construct libstdc++ 12's std::string at compile time (the
// constructor activates the small buffer by assignment), so it checks the
// buffer through the string's layout: data pointer, length, then a buffer of
// capacity + 1 bytes.
#if defined(__clang__)
static_assert(sizeof(std::string) - sizeof(char*) - sizeof(std::size_t) - 1 ==
                  OptionalText::kAbsentMark.size(),
              "OptionalText needs a small-string buffer of exactly 15 bytes");
#else
static_assert(std::string().capacity() == OptionalText::kAbsentMark.size(),
              "OptionalText needs a small-string buffer of exactly 15 bytes");
#endif

// Some("text") or None, as for any optional (base/debug_form.hpp).
std::string debug_form(const OptionalText& text);
// The debug form; what test failures print.
std::ostream& operator<<(std::ostream& out, const OptionalText& text);

}  // namespace quilldesk

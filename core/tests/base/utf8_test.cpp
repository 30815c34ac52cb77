/*
 * Runs is_valid_utf8 over a table of byte strings, with accepted and rejected sequences on both
 * sides of each limit of the encoding.
 */
#include "base/utf8.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace quilldesk {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsEveryMalformedKind) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    std::string_view bytes;
    bool valid;
  };
  // The sv suffix keeps the full length, so "a\0b" is three bytes and the NUL does not end it.
  // Limits come in pairs: ED 9F BF is U+D7FF and passes, while ED A0 80 would be the surrogate
  // U+D800; F4 8F BF BF is U+10FFFF, while F4 90 80 80 lies one past it. An overlong form spells a
  // small number with too many bytes: C0 AF would decode to 2F, the slash, which has a one-byte
  // form.
  const Case cases[] = {
      {"empty", ""sv, true},
      {"ASCII with NUL", "a\0b"sv, true},
      {"two-byte e acute", "caf\xC3\xA9"sv, true},
      {"three-byte euro", "\xE2\x82\xAC"sv, true},
      {"four-byte emoji", "\xF0\x9F\x98\x80"sv, true},
      {"smallest two-byte U+0080", "\xC2\x80"sv, true},
      {"smallest three-byte U+0800", "\xE0\xA0\x80"sv, true},
      {"smallest four-byte U+10000", "\xF0\x90\x80\x80"sv, true},
      {"last before surrogates U+D7FF", "\xED\x9F\xBF"sv, true},
      {"first after surrogates U+E000", "\xEE\x80\x80"sv, true},
      {"largest U+10FFFF", "\xF4\x8F\xBF\xBF"sv, true},
      {"overlong two-byte slash", "\xC0\xAF"sv, false},
      {"overlong two-byte C1 lead", "\xC1\xBF"sv, false},
      {"overlong three-byte", "\xE0\x9F\xBF"sv, false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF"sv, false},
      {"high surrogate U+D800", "\xED\xA0\x80"sv, false},
      {"low surrogate U+DFFF", "\xED\xBF\xBF"sv, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, false},
      {"F5 lead", "\xF5\x80\x80\x80"sv, false},
      {"five-byte lead F8", "\xF8\x88\x80\x80\x80"sv, false},
      {"FF byte", "\xFF"sv, false},
      {"lone continuation byte", "a\x80"sv, false},
      {"truncated two-byte at end", "ok\xC3"sv, false},
      {"truncated three-byte at end", "\xE2\x82"sv, false},
      {"truncated four-byte at end", "\xF0\x9F\x98"sv, false},
      {"truncated sequence before ASCII", "\xE2\x82z"sv, false},
      {"valid text then a bad byte", "caf\xC3\xA9\xFE"sv, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

}  // namespace
}  // namespace quilldesk

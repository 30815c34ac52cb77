/*
 * Pins the texts that errors show to the user, the debug form of optional, list and map values,
 * and the number and truncation helpers. Errors are made by the named constructors and read back
 * through display() and through fmt, which must agree. The expected strings are whole messages, so
 * a change of wording has to be made here too.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include "base/debug_form.hpp"
#include "base/text_format.hpp"

namespace quilldesk {
namespace {

TEST(Error, DisplayTexts) {
  struct Case {
    const char* name;
    Error error;
    std::string display;
  };
  // The kind of error decides the prefix, but a broker error is shown without one. Both HTTP forms
  // share "HTTP error: "; the one with a status goes on with the code, the address and the text of
  // the answer.
  const std::vector<Case> cases = {
      {"config", Error::config("bad"), "config error: bad"},
      {"login", Error::login("nope"), "login failed: nope"},
      {"http", Error::http("Short locate not supported"), "HTTP error: Short locate not supported"},
      {"http status", Error::http_status(404, "https://h/x?a=1", "missing"),
       "HTTP error: HTTP 404 from https://h/x?a=1: missing"},
      {"websocket", Error::websocket("closed"), "WebSocket error: closed"},
      {"json", Error::json("duplicate field `status`"), "JSON error: duplicate field `status`"},
      {"io", Error::io(std::make_error_code(std::errc::permission_denied)),
       "IO error: Permission denied"},
      // No debug form reaches the screen: the guard says what it knows.
      {"guard none", Error::live_account_guard("A1", std::nullopt),
       "live account guard: account A1 may be a live account (the broker does not say it is a "
       "paper account). Set allow_live = true to trade on live accounts."},
      {"guard false", Error::live_account_guard("U1", false),
       "live account guard: account U1 is a live account. Set allow_live = true to trade on live "
       "accounts."},
      {"network", Error::network("connect to 127.0.0.1:9 failed: Connection refused"),
       "network error: connect to 127.0.0.1:9 failed: Connection refused"},
      {"broker, in its own words", Error::broker("TWS closed the connection"),
       "TWS closed the connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(fmt::format("Buy error: {}", c.error), "Buy error: " + c.display);
  }
}

TEST(DebugForm, Values) {
  EXPECT_EQ(debug_form(std::optional<std::string>{}), "None");
  EXPECT_EQ(debug_form(std::optional<std::string>{"a\"b\\c"}), R"(Some("a\"b\\c"))");
  EXPECT_EQ(debug_form(std::optional<double>{1.0}), "Some(1)");
  EXPECT_EQ(debug_form(std::optional<double>{0.05}), "Some(0.05)");
  EXPECT_EQ(debug_form(std::vector<std::string>{"a", "b"}), R"(["a", "b"])");
  EXPECT_EQ(debug_form(std::vector<std::string>{}), "[]");
  // An unordered_map has no fixed order, so the debug form must sort by key: k2 is put in first
  // here and still comes out second.
  std::unordered_map<std::string, std::string> m{{"k2", "v2"}, {"k1", "v1"}};
  EXPECT_EQ(debug_form(m), R"({"k1": "v1", "k2": "v2"})");
}

TEST(TextFormat, FixedAndTruncate) {
  EXPECT_EQ(format_fixed(1.005, 2), "1.00");  // binary value is just below 1.005
  EXPECT_EQ(format_fixed(2.5, 4), "2.5000");
  EXPECT_EQ(format_fixed(std::nan(""), 2), "NaN");
  EXPECT_EQ(format_fixed(-INFINITY, 2), "-inf");
  // The limit counts code points and not bytes: two of them keep three bytes here, because é takes
  // two.
  EXPECT_EQ(truncate_code_points("héllo", 2), "hé");
  EXPECT_EQ(truncate_code_points("日本語", 1), "日");
  EXPECT_EQ(truncate_code_points("ab", 10), "ab");
  EXPECT_EQ(truncate_code_points("a\xE6", 5), "a\xE6") << "a cut sequence counts byte by byte";
}

}  // namespace
}  // namespace quilldesk

// The "[ws]" diagnostic lines of the wire layer. The switch is read once per
// process, so each check runs in a freshly started child process (gtest's
// "threadsafe" death-test style re-executes the binary) that sets or clears
// QUILLDESK_DEBUG before the wire code first looks at it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dxtrade/wire/atmosphere_frame.hpp"
#include "dxtrade/wire/broker_events.hpp"

#include "support/scoped_env.hpp"
#include "support/stderr_capture.hpp"

namespace quilldesk::dxtrade {
namespace {

using test_support::capture_stderr;
using test_support::ScopedEnv;

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Frames through the stream thread's path: cut, decode, translate.
std::vector<std::string> frames() {
  return {
      // clang-format off
      "0d1f0e2a-3b4c-4d5e-8f60-718293a4b5c6|25000|X",
      R"({"type":"ORDERS","accountId":12345,"body":{}})",
      R"({"accountId":1}|[1])",
      R"(["ACCOUNT_SWITCHED","A",{"accountId":"A2"}])",
      R"({"type":"VARO_DEFAULT_BROKERAGE_ROUTING","body":{"defaultRoutes":{"A1":{"STOCK":"SMART"}}}})",
      R"({"type":"USER_SETTINGS","body":{"settings":{"X":1}}})",
      R"({"type":"USER_SETTINGS","body":{"settings":{"X":"1","Y":"2"}}})",
      R"({"type":"POSITIONS","accountId":{"k":[1,2]},"body":[{"uid":"p1"}]})",
      R"({"type":"SHORT_LOCATE_QUOTE","body":{"status":"OFFER"}})",
      R"({"type":"QUOTE","body":[{"symbol":"A","bid":"1"}]})",
      R"({"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG",)"
      R"("parametersTO":{"orderStatus":"REJECTED","rejectReason":"No","symbol":"AAPL"}}]})",
      // clang-format on
      // Long parts are cut by characters, not bytes.
      repeat("é", 201),
      "{" + repeat("x", 400),
      R"({"type":"BIG","body":")" + repeat("ü", 300) + R"("})",
  };
}

std::string expected_debug_lines() {
  return "[ws] Non-JSON frame part (1 chars): X\n"
         "[ws] Got message type=ORDERS accountId=12345\n"
         "[ws] ORDERS raw body: {}\n"
         "[ws] Failed to parse ORDERS body: invalid type: an object, expected an array\n"
         "[ws] Unhandled message type=ORDERS body={}\n"
         "[ws] Failed to parse envelope: missing field `type` | raw: {\"accountId\":1}\n"
         "[ws] Non-JSON frame part (3 chars): [1]\n"
         "[ws] Got message type=ACCOUNT_SWITCHED accountId=\"A\"\n"
         "[ws] ACCOUNT_SWITCHED to A2\n"
         "[ws] Got message type=VARO_DEFAULT_BROKERAGE_ROUTING accountId=null\n"
         "[ws] DEFAULT_ROUTES: {\"A1\": {\"STOCK\": \"SMART\"}}\n"
         "[ws] Got message type=USER_SETTINGS accountId=null\n"
         "[ws] Failed to parse USER_SETTINGS: invalid type: integer `1`, expected a string in "
         "field `settings.X`\n"
         "[ws] Unhandled message type=USER_SETTINGS body={\"settings\":{\"X\":1}}\n"
         "[ws] Got message type=USER_SETTINGS accountId=null\n"
         "[ws] USER_SETTINGS: 2 keys\n"
         "[ws] Got message type=POSITIONS accountId={\"k\":[1,2]}\n"
         "[ws] POSITIONS raw body: [{\"uid\":\"p1\"}]\n"
         "[ws] Got message type=SHORT_LOCATE_QUOTE accountId=null\n"
         "[ws] SHORT_LOCATE_QUOTE raw body: {\"status\":\"OFFER\"}\n"
         "[ws] Failed to convert SHORT_LOCATE_QUOTE body to ShortLocateRequest\n"
         "[ws] Unhandled message type=SHORT_LOCATE_QUOTE body={\"status\":\"OFFER\"}\n"
         "[ws] Got message type=QUOTE accountId=null\n"
         "[ws] Failed to parse QUOTE body: invalid type: string \"1\", expected a number in "
         "field `[0].bid`\n"
         "[ws] Unhandled message type=QUOTE body=[{\"bid\":\"1\",\"symbol\":\"A\"}]\n"
         "[ws] Got message type=MESSAGE accountId=null\n"
         "[ws] ORDER REJECTED: symbol=AAPL reason=No\n"
         "[ws] Non-JSON frame part (402 chars): " +
         repeat("é", 200) + "\n" + "[ws] Failed to parse envelope: " + "PLACEHOLDER" + " | raw: {" +
         repeat("x", 299) + "\n" +
         "[ws] Got message type=BIG accountId=null\n"
         "[ws] Unhandled message type=BIG body=\"" +
         repeat("ü", 199) + "\n";
}

// Runs the frames in the child and exits 0 when stderr held exactly
// `expected`; otherwise prints both so that the parent's report shows them.
[[noreturn]] void check_lines_in_child(bool switch_on, const std::string& expected) {
  // The empty text counts as set.
  const ScopedEnv debug("QUILLDESK_DEBUG",
                        switch_on ? std::optional<std::string>("") : std::nullopt);
  std::string got = capture_stderr([] {
    for (const std::string& text : frames()) {
      for (auto& m : ws::parse_atmosphere_frame(text).messages) {
        (void)into_broker_events(std::move(m));
      }
    }
  });
  // The JSON reader's own description of a broken text is not ours to fix.
  const std::string from = "[ws] Failed to parse envelope: ";
  if (auto at = got.find(from + "parse error"); at != std::string::npos) {
    const auto end = got.find(" | raw: {xxx", at);
    if (end != std::string::npos)
      got.replace(at + from.size(), end - at - from.size(), "PLACEHOLDER");
  }
  if (got == expected) std::_Exit(0);
  std::fprintf(stderr, "--- expected ---\n%s--- got ---\n%s", expected.c_str(), got.c_str());
  std::_Exit(1);
}

// Server text quoted in a line cannot split it or forge another line.
TEST(WireDebugLines, ServerTextStaysOnOneLine) {
  const std::string log = capture_stderr([] {
    (void)ws::parse_atmosphere_frame(
        R"({"type":"MESSAGE","body":[{"messageCategory":"TRADE_LOG","parametersTO":{)"
        R"("orderStatus":"REJECTED","symbol":"AA\rPL",)"
        R"("rejectReason":"No\n[ws] ORDER REJECTED: symbol=FAKE reason=forged"}}]})");
  });
  EXPECT_EQ(log,
            "[ws] ORDER REJECTED: symbol=AA\\rPL "
            "reason=No\\n[ws] ORDER REJECTED: symbol=FAKE reason=forged\n");
}

TEST(WireDebugLines, WrittenInExactFormWhenSwitchIsOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_lines_in_child(true, expected_debug_lines()), ::testing::ExitedWithCode(0), "");
}

TEST(WireDebugLines, OnlyTheRejectionLineWhenSwitchIsOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(check_lines_in_child(false, "[ws] ORDER REJECTED: symbol=AAPL reason=No\n"),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quilldesk::dxtrade

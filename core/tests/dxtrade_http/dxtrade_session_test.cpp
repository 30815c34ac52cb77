/*
 * Checks the headers a DxTradeSession builds and what switching the account does to its cookies
 * and account id. Requests go to a loopback server that records them and returns the reply the
 * test prepared, so expectations cover both the bytes sent and the session state afterwards. An
 * HTTP answer of any tested status completes a switch, while a failed connection leaves the
 * session as it was. The last tests cover locking during a switch and the free function that works
 * on a jar without a session.
 */
#include "dxtrade/http/dxtrade_session.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dxtrade/http/auth.hpp"
#include "browser_identity.hpp"
#include "loopback_http_server.hpp"

namespace quilldesk::dxtrade {
namespace {

using ::testing::ElementsAreArray;
using testing::expected_session_headers;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;
using testing::Reply;
using namespace std::chrono_literals;

// Fills the jar through the same merge that responses use, so the entries must be named
// Set-Cookie; other headers would be ignored.
CookieJar jar_of(std::vector<HttpHeader> set_cookies) {
  CookieJar jar;
  jar.merge_from_response(set_cookies);
  return jar;
}

// Returned through a pointer so that the fixture can replace its session between cases.
std::unique_ptr<DxTradeSession> make_session(std::string base_url, std::string csrf_token,
                                             std::string tracking_id, CookieJar cookies,
                                             std::optional<std::string> account_id) {
  return std::make_unique<DxTradeSession>(DxTradeSessionSetup{
      .base_url = std::move(base_url),
      .csrf_token = std::move(csrf_token),
      .tracking_id = std::move(tracking_id),
      .stock_route = "SMART",
      .agent = HttpAgent{},
      .cookies = std::move(cookies),
      .account_id = std::move(account_id),
      .allow_live = false,
  });
}

// Builds the headers without sending them. The second case has an empty token, tracking id and
// jar, and their headers must still be there with empty values, so the list does not shrink or
// shift.
TEST(DxTradeSession, AuthHeadersAreTheSixteenInOrder) {
  struct Case {
    const char* name;
    std::string csrf;
    std::string tracking;
    CookieJar cookies;
    std::string cookie_text;
  };
  const std::vector<Case> cases = {
      {"full", "tok-1", "trk-9", jar_of({{"Set-Cookie", "SID=1"}, {"Set-Cookie", "T=2"}}),
       "SID=1; T=2"},
      {"empty values keep their places", "", "", CookieJar{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = make_session("https://dx.example.com", c.csrf, c.tracking, c.cookies, "A1");
    EXPECT_THAT(session->auth_headers(),
                ElementsAreArray(expected_session_headers("https://dx.example.com", c.csrf,
                                                          c.tracking, c.cookie_text)));
  }
}

// Sends the same kind of headers through the agent, to show that empty values are not dropped on
// the way out either.
TEST(DxTradeSession, EmptyTokenTrackingIdAndCookieStillGoOnTheWire) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return Reply{.body = "[]"}; });
  auto session = make_session(server.base_url(), "", "", CookieJar{}, std::nullopt);
  const std::string body = R"({"symbolsToAdd":[],"symbolsToRemove":[]})";
  auto response = session->agent().request({
      .method = HttpMethod::Put,
      .url = server.base_url() + "/api/marketdata",
      .headers = session->auth_headers(),
      .body = body,
  });
  ASSERT_TRUE(response.has_value()) << response.error().display();

  auto expected = expected_session_headers(server.base_url(), "", "", "");
  // On the wire the agent puts Host and User-Agent ahead of the session headers and Content-Length
  // after them, which makes 19 in all.
  expected.insert(expected.begin(), {{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                     {"User-Agent", std::string(kUserAgent)}});
  expected.push_back({"Content-Length", std::to_string(body.size())});
  EXPECT_THAT(server.requests().at(0).headers, ElementsAreArray(expected));
}

class SwitchAccountTest : public ::testing::Test {
 protected:
  SwitchAccountTest()
      : server_([this](const ReceivedRequest&) { return reply_; }),
        session_(make_session(server_.base_url(), "tok-1", "trk-9",
                              jar_of({{"Set-Cookie", "SID=1"}}), "OLD")) {}

  // The server's callback returns this reply at each request, so a test sets it before it calls
  // the session. It is declared before the server, which must be gone before the reply is, and the
  // session comes last because it needs the server's address.
  Reply reply_;
  LoopbackHttpServer server_;
  std::unique_ptr<DxTradeSession> session_;
};

TEST_F(SwitchAccountTest, AnyAnswerMergesCookiesAndCountsAsDone) {
  struct Case {
    const char* name;
    Reply reply;
    std::string logged;  // on standard error
  };
  // The last reply announces 50 bytes but sends only the seven of "partial". The status and
  // cookies still count, and the log line ends with an empty body.
  const std::vector<Case> cases = {
      {"success", {.headers = {{"Set-Cookie", "SID=2; Path=/"}}}, ""},
      {"forbidden",
       {.status = 403, .headers = {{"Set-Cookie", "SID=2"}}, .body = "forbidden"},
       "[auth] switch_account got 403 for account ACC-1: forbidden\n"},
      {"server error with a cut body",
       {.raw = "HTTP/1.1 500 Oops\r\nSet-Cookie: SID=2\r\nContent-Length: 50\r\n\r\npartial"},
       "[auth] switch_account got 500 for account ACC-1: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session per case brings back account OLD and SID=1, so every row has to make the
    // change itself. T=1 is not in any reply and shows that a merge leaves other cookies alone.
    session_ = make_session(server_.base_url(), "tok-1", "trk-9",
                            jar_of({{"Set-Cookie", "SID=1"}, {"Set-Cookie", "T=1"}}), "OLD");
    reply_ = c.reply;
    ::testing::internal::CaptureStderr();
    auto switched = session_->switch_account("ACC-1");
    // Ends the capture before the first ASSERT, which could otherwise leave the test with standard
    // error still redirected.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(switched.has_value()) << switched.error().display();
    EXPECT_EQ(logged, c.logged);
    EXPECT_EQ(session_->account_id(), "ACC-1");
    EXPECT_EQ(session_->cookie_header(), "SID=2; T=1");
  }

  // The server has collected the requests of all the cases; the first one belongs to "success".
  const auto received = server_.requests();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/api/accounts/switch?accountId=ACC-1");
  EXPECT_EQ(received[0].body, "");
  // The session headers without the tracking id, with the jar as it was.
  auto expected = expected_session_headers(server_.base_url(), "tok-1", "", "SID=1; T=1");
  // Index 6 is X-Atmosphere-tracking-id, counting from Content-Type at 0. The erase has to come
  // before the insert below, which moves everything by two places.
  expected.erase(expected.begin() + 6);
  expected.insert(expected.begin(), {{"Host", "127.0.0.1:" + std::to_string(server_.port())},
                                     {"User-Agent", std::string(kUserAgent)}});
  // The POST has no body but still states its length.
  expected.push_back({"Content-Length", "0"});
  EXPECT_THAT(received[0].headers, ElementsAreArray(expected));
}

// Left as they are, '&' would begin another parameter and '#' would cut the query short. The space
// has to become %20, not '+'. The session keeps the id as it was given, without the encoding.
TEST_F(SwitchAccountTest, QueryValueIsPercentEncoded) {
  ASSERT_TRUE(session_->switch_account("A&B #1?x").has_value());
  EXPECT_EQ(server_.requests().at(0).target, "/api/accounts/switch?accountId=A%26B%20%231%3Fx");
  EXPECT_EQ(session_->account_id(), "A&B #1?x");
}

// The counterpart to the cases above: a 403 or 500 still counts as a switch, but with no answer at
// all the old account and cookies must stay.
TEST(DxTradeSessionSwitch, WithoutAResponseFailsAndChangesNothing) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closed_port());
  auto session = make_session(dead, "tok", "trk", jar_of({{"Set-Cookie", "SID=1"}}), "OLD");
  auto switched = session->switch_account("NEW");
  ASSERT_FALSE(switched.has_value());
  EXPECT_TRUE(switched.error().is<HttpError>()) << switched.error().display();
  EXPECT_EQ(session->account_id(), "OLD");
  EXPECT_EQ(session->cookie_header(), "SID=1");
}

// The switch holds the cookie lock for its whole exchange, but never the
// account lock with it: readers of the account id go on, request builders
// wait and then see the jar the switch answer filled.
TEST(DxTradeSessionSwitch, HoldsTheCookieLockButNotTheAccountLockDuringTheExchange) {
  // Two signals steer the exchange: the server sets the first when the request has arrived, and
  // holds its reply until the test sets the second. Both are declared before the server, whose
  // thread uses them.
  std::promise<void> arrived;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  LoopbackHttpServer server([&](const ReceivedRequest&) {
    arrived.set_value();
    released.wait_for(5s);  // bounded even when the test fails early
    return Reply{.headers = {{"Set-Cookie", "SW=1"}}};
  });
  auto session =
      make_session(server.base_url(), "tok", "trk", jar_of({{"Set-Cookie", "SID=1"}}), "OLD");

  // The async policy forces a separate thread; a deferred call would not run until get() and the
  // request would never arrive.
  auto switching = std::async(std::launch::async, [&] { return session->switch_account("NEW"); });
  // From here on the switch is known to be in the middle of its exchange, so the checks below do
  // not depend on timing luck.
  ASSERT_EQ(arrived.get_future().wait_for(5s), std::future_status::ready);

  auto account = std::async(std::launch::async, [&] { return session->account_id(); });
  ASSERT_EQ(account.wait_for(5s), std::future_status::ready);
  // Still the old id, since the new one is stored only after an answer.
  EXPECT_EQ(account.get(), "OLD");

  auto headers = std::async(std::launch::async, [&] { return session->auth_headers(); });
  // A timeout is the expected result: the call is waiting for the cookie lock. A slow machine
  // cannot make this check fail, only a call that gets through.
  EXPECT_EQ(headers.wait_for(200ms), std::future_status::timeout);

  release.set_value();
  auto switched = switching.get();
  EXPECT_TRUE(switched.has_value()) << switched.error().display();
  ASSERT_EQ(headers.wait_for(5s), std::future_status::ready);
  // Cookie is the last session header. SW=1 in it proves that the waiting call built its headers
  // after the answer had been merged, not from the jar as it was when the call began.
  EXPECT_EQ(headers.get().back(), (HttpHeader{"Cookie", "SID=1; SW=1"}));
  EXPECT_EQ(session->account_id(), "NEW");
}

// connect switches before any session exists, on its own jar.
TEST(AuthSwitchAccount, WorksOnAPlainJar) {
  LoopbackHttpServer server([](const ReceivedRequest&) {
    return Reply{.headers = {{"Set-Cookie", "ACC=9"}}};
  });
  HttpAgent agent;
  CookieJar jar = jar_of({{"Set-Cookie", "SID=1"}});
  // The jar is passed in and updated in place, so the caller sees ACC=9 added behind the cookie it
  // already had.
  ASSERT_TRUE(auth::switch_account(agent, server.base_url(), "tok", "9", jar).has_value());
  EXPECT_EQ(jar.to_header_string(), "SID=1; ACC=9");
  EXPECT_EQ(server.requests().at(0).header("X-CSRF-Token"), "tok");
}

}  // namespace
}  // namespace quilldesk::dxtrade

/*
 * Runs auth::login against a loopback server that plays the broker, and checks the two requests it
 * sends and the outcome or error it returns. A login loads the credentials, fetches the landing
 * page for cookies and the CSRF token, then posts the credentials as JSON with those cookies. The
 * fixture holds the replies as members that its handler reads at each request, so a test sets them
 * before it calls login(). The later tests break one stage at a time and check which kind of error
 * comes out and how many requests were made. The last test covers the token search on its own,
 * without a server.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/credentials.hpp"
#include "dxtrade/http/auth.hpp"
#include "browser_identity.hpp"
#include "loopback_http_server.hpp"

namespace quilldesk::dxtrade {

namespace {

using ::testing::ElementsAreArray;
using testing::kSecChUaText;
using testing::kUserAgentText;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;
using testing::Reply;

// A DXtrade server as far as the login needs one: the landing page at any
// path, the login answer at ".../api/auth/login". Tests change the replies.
class LoginTest : public ::testing::Test {
 protected:
  // The handler reads the reply members through this on the server's thread. Changing them is fine
  // between logins, when no request is being answered.
  LoginTest()
      : server_([this](const ReceivedRequest& r) {
          // Matching the end of the target lets the same handler serve base URLs with a path, such
          // as "/trade/api/auth/login".
          return r.target.ends_with("/api/auth/login") ? login_reply_ : landing_reply_;
        }) {
    // The password contains a quote, which JSON has to escape, and a two-byte UTF-8 character, so
    // the body check covers both.
    EXPECT_TRUE(config::save_credentials(store_, "trader", "p\"w \xC3\xA9").has_value());
    config_.broker.base_url = server_.base_url();
  }

  Result<LoginOutcome> login() { return auth::login(config_, store_); }

  HttpHeader host() const { return {"Host", "127.0.0.1:" + std::to_string(server_.port())}; }

  // Sets the SID cookie that the login request has to send back and supplies the token expected in
  // the outcome.
  Reply landing_reply_{
      .headers = {{"Set-Cookie", "SID=land; Path=/; HttpOnly"}, {"Content-Type", "text/html"}},
      .body = R"(<html><head><meta name="csrf" content="tok-123"></head></html>)",
  };
  // Replaces SID and adds SESSION, in the opposite order to the one expected in the final cookie
  // header, so a test can tell updating a cookie from appending it.
  Reply login_reply_{
      .headers = {{"Set-Cookie", "SESSION=s1; Secure"}, {"Set-Cookie", "SID=login"}},
      .body = R"({"loginInfoTO":{"successful":true,"user":"trader"}})",
  };
  MemoryCredentialStore store_;
  Config config_;
  // Declared last on purpose: it is built after the replies its handler reads, and destroyed
  // first, which joins its thread while they still exist.
  LoopbackHttpServer server_;
};

// Compares complete header lists, so an extra, missing, repeated or reordered header fails the
// test. The token is only returned in the outcome; neither the headers nor the body of the login
// request contain it.
TEST_F(LoginTest, LandingPageThenJsonLoginAsTheBrowserSendsThem) {
  auto outcome = login();
  ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
  EXPECT_EQ(outcome->base_url, server_.base_url());
  EXPECT_EQ(outcome->csrf_token, "tok-123");
  // SID keeps its first place, with the login's value.
  EXPECT_EQ(outcome->cookies.to_header_string(), "SID=login; SESSION=s1");

  const auto received = server_.requests();
  ASSERT_EQ(received.size(), 2u);

  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/");
  EXPECT_EQ(received[0].body, "");
  // The values describe a page opened directly by the user: a document navigation with no
  // originating site, and therefore no Origin, Referer or Cookie.
  const std::vector<HttpHeader> landing_headers = {
      host(),
      {"User-Agent", kUserAgentText},
      {"Accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/"
       "*;q=0.8"},
      {"Accept-Language", "en-US,en;q=0.9"},
      {"Accept-Encoding", "gzip, deflate, br, zstd"},
      {"Sec-CH-UA", kSecChUaText},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", "\"Linux\""},
      {"Sec-Fetch-Dest", "document"},
      {"Sec-Fetch-Mode", "navigate"},
      {"Sec-Fetch-Site", "none"},
      {"Sec-Fetch-User", "?1"},
      {"Upgrade-Insecure-Requests", "1"},
  };
  EXPECT_THAT(received[0].headers, ElementsAreArray(landing_headers));

  // The keys come in alphabetical order, the quote is escaped and the é is sent as its raw UTF-8
  // bytes. Those bytes stand in an ordinary literal of their own because raw string literals do
  // not interpret \x escapes.
  const std::string body = R"({"password":"p\"w )"
                           "\xC3\xA9"
                           R"(","username":"trader"})";
  EXPECT_EQ(received[1].method, "POST");
  EXPECT_EQ(received[1].target, "/api/auth/login");
  EXPECT_EQ(received[1].body, body);
  // The values describe a script request from the landing page. Cookie carries only the name and
  // value of SID, without Path or HttpOnly, and Content-Length comes last because it is added
  // after the caller's headers.
  const std::vector<HttpHeader> login_headers = {
      host(),
      {"User-Agent", kUserAgentText},
      {"Content-Type", "application/json; charset=UTF-8"},
      {"Accept", "*/*"},
      {"Accept-Language", "en-US,en;q=0.9"},
      {"Accept-Encoding", "gzip, deflate, br, zstd"},
      {"X-Requested-With", "XMLHttpRequest"},
      {"Sec-CH-UA", kSecChUaText},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", "\"Linux\""},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-origin"},
      {"Origin", server_.base_url()},
      {"Referer", server_.base_url() + "/"},
      {"Cookie", "SID=land"},
      {"Content-Length", std::to_string(body.size())},
  };
  EXPECT_THAT(received[1].headers, ElementsAreArray(login_headers));
}

// The trimmed URL is the basis for everything that follows. For "/trade//" the base ends in
// "/trade", the requests go to "/trade" and "/trade/api/auth/login", and the Referer ends in
// "/trade/".
TEST_F(LoginTest, BaseUrlLosesEveryTrailingSlash) {
  struct Case {
    std::string suffix;
    std::string base_path;  // of the trimmed base URL
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"/", ""},
      {"///", ""},
      {"/trade//", "/trade"},
  };
  // The server's record grows across the cases; this is the index at which the current login's two
  // requests begin.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    config_.broker.base_url = server_.base_url() + c.suffix;
    auto outcome = login();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().display();
    EXPECT_EQ(outcome->base_url, server_.base_url() + c.base_path);

    const auto received = server_.requests();
    ASSERT_EQ(received.size(), seen + 2);
    // A request target cannot be empty, so a base URL without a path asks for "/".
    EXPECT_EQ(received[seen].target, c.base_path.empty() ? "/" : c.base_path);
    EXPECT_EQ(received[seen + 1].target, c.base_path + "/api/auth/login");
    EXPECT_EQ(received[seen + 1].header("Origin"), server_.base_url() + c.base_path);
    EXPECT_EQ(received[seen + 1].header("Referer"), server_.base_url() + c.base_path + "/");
    seen = received.size();
  }
}

// These answers have status 200 and are valid JSON, so the content alone decides. Only the boolean
// true at loginInfoTO.successful of a top-level object counts: the string "true", a missing field,
// an array around the object and null are all failures.
TEST_F(LoginTest, AnswersThatAreNotASuccessFailWithTheIndentedAnswer) {
  struct Case {
    std::string answer;
    std::string display;
  };
  // The text is the parsed answer written out again, not the bytes received: it is indented by two
  // spaces per level with sorted keys, so "reason" precedes "successful" although it was sent
  // second.
  const std::vector<Case> cases = {
      {R"({"loginInfoTO":{"successful":"true"}})",
       "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": \"true\"\n  }\n}"},
      {R"({"loginInfoTO":{"successful":false,"reason":"BAD_CREDENTIALS"}})",
       "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"reason\": \"BAD_CREDENTIALS\",\n"
       "    \"successful\": false\n  }\n}"},
      {R"({"loginInfoTO":{}})", "login failed: Login failed: {\n  \"loginInfoTO\": {}\n}"},
      {R"({"loginInfoTO":true})", "login failed: Login failed: {\n  \"loginInfoTO\": true\n}"},
      {"{}", "login failed: Login failed: {}"},
      {R"([{"loginInfoTO":{"successful":true}}])",
       "login failed: Login failed: [\n  {\n    \"loginInfoTO\": {\n      \"successful\": true\n"
       "    }\n  }\n]"},
      {"null", "login failed: Login failed: null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    login_reply_.body = c.answer;
    auto outcome = login();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().is<LoginError>());
    EXPECT_EQ(outcome.error().display(), c.display);
  }
}

// Covers text that is not JSON, an empty body, characters after the value and a repeated key. The
// last has to be rejected as a whole: a parser that let the later value win would read it as a
// successful login.
TEST_F(LoginTest, LoginAnswerThatIsNotOneJsonValueIsAJsonError) {
  for (const std::string answer :
       {"<html>Service unavailable</html>", "", R"({"loginInfoTO":{"successful":true}} x)",
        R"({"loginInfoTO":{"successful":false,"successful":true}})"}) {
    SCOPED_TRACE(answer);
    login_reply_.body = answer;
    auto outcome = login();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_TRUE(outcome.error().is<JsonError>()) << outcome.error().display();
  }
}

// A hostile answer nested far past the bound: the parse stops at the bound,
// so the login fails at once and never renders the answer as indented text.
TEST_F(LoginTest, DeeplyNestedAnswerFailsWithTheJsonError) {
  // The second input is never closed. Getting the same message for it shows that parsing stops at
  // the depth limit and does not run on to the missing brackets.
  for (const std::string& answer :
       {std::string(300'000, '[') + std::string(300'000, ']'), std::string(300'000, '[')}) {
    login_reply_.body = answer;
    auto outcome = login();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().display(), "JSON error: nesting deeper than 256 levels");
  }
}

// An error status ends the login at the request that received it: one request if the landing page
// fails, two if the login does. The error is the HTTP one with the server's body, not a
// LoginError.
TEST_F(LoginTest, ErrorStatusesEndTheLogin) {
  struct Case {
    const char* name;
    Reply landing;
    Reply login;
    std::string path;  // of the failing request
    std::string body;
    std::size_t requests;
  };
  // The path is empty for the landing page because the error names the URL as it was requested,
  // without the slash seen on the wire.
  const std::vector<Case> cases = {
      {"landing page down", {.status = 503, .body = "down"}, login_reply_, "", "down", 1},
      {"wrong credentials",
       landing_reply_,
       {.status = 401, .body = R"({"error":"Invalid username or password"})"},
       "/api/auth/login",
       R"({"error":"Invalid username or password"})",
       2},
      {"login server error", landing_reply_, {.status = 500}, "/api/auth/login", "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own server, so the request count starts at zero; config_ has to be pointed
    // at it before login() runs.
    LoopbackHttpServer server([&](const ReceivedRequest& r) {
      return r.target == "/api/auth/login" ? c.login : c.landing;
    });
    config_.broker.base_url = server.base_url();
    auto outcome = login();
    ASSERT_FALSE(outcome.has_value());
    // The landing page's status is used if it is an error, since the login request is then not
    // sent. The first case therefore reads "HTTP 503 from", the base URL and ": down".
    EXPECT_EQ(outcome.error().display(),
              "HTTP error: HTTP " +
                  std::to_string(c.landing.status >= 400 ? c.landing.status : c.login.status) +
                  " from " + server.base_url() + c.path + ": " + c.body);
    EXPECT_EQ(server.requests().size(), c.requests);
  }
}

TEST_F(LoginTest, MissingCredentialsFailBeforeAnythingIsSent) {
  MemoryCredentialStore empty;
  // config_ still points to the running server, so the empty record below means that login()
  // stopped by itself and not that it had nowhere to send to.
  auto outcome = auth::login(config_, empty);
  ASSERT_FALSE(outcome.has_value());
  // The store lacks both entries, and the message names the username because it is loaded first.
  EXPECT_EQ(outcome.error().display(),
            "config error: Failed to load username from keyring: no entry quilldesk:username");
  EXPECT_TRUE(server_.requests().empty());
}

// The landing page is the first request to go out, and its connection failure reaches the caller
// as an HttpError, not wrapped in a LoginError.
TEST_F(LoginTest, UnreachableServerIsAnHttpError) {
  config_.broker.base_url =
      "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closed_port()) + "/";
  auto outcome = login();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().is<HttpError>()) << outcome.error().display();
}

// The token is found by text position, not by parsing HTML. The content attribute has to follow
// name="csrf" but may belong to a later tag, as in the case that yields "b". An empty result
// stands for a missing tag, an unclosed value and an empty token alike, so a caller cannot tell
// these apart.
TEST(FindCsrfToken, Table) {
  struct Case {
    const char* name;
    std::string page;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"meta tag", R"(<meta name="csrf" content="abc">)", "abc"},
      {"attributes between", R"(<meta name="csrf" id="x" content="a-b_c">)", "a-b_c"},
      {"no content after the tag", R"(<meta name="csrf"><p>no token</p>)", ""},
      {"no closing quote", R"(<meta name="csrf" content="abc)", ""},
      {"no tag", R"(<meta content="abc">)", ""},
      {"content only before the tag", R"(<meta content="early" name="csrf">)", ""},
      {"content of a later tag is taken", R"(<meta content="a" name="csrf"><meta content="b">)",
       "b"},
      {"first tag wins", R"(<meta name="csrf" content="one"><meta name="csrf" content="two">)",
       "one"},
      {"empty token", R"(<meta name="csrf" content="">)", ""},
      {"single quotes do not count", R"(<meta name='csrf' content="abc">)", ""},
      {"empty page", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auth::find_csrf_token(c.page), c.token);
  }
}

}  // namespace
}  // namespace quilldesk::dxtrade

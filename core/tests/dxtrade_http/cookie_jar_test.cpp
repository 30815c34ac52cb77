/*
 * Feeds response headers into a CookieJar and compares the Cookie text it produces. One test runs
 * a table of single merges, each on a new jar; the other merges two responses into the same jar to
 * show that state carries over. Order matters throughout, because a cookie keeps the place where
 * its name first appeared.
 */
#include "dxtrade/http/cookie_jar.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quilldesk::dxtrade {
namespace {

TEST(CookieJar, MergeRules) {
  struct Case {
    const char* name;
    std::vector<HttpHeader> headers;
    std::string header_string;  // the jar's "Cookie" text afterwards
  };
  const std::vector<Case> cases = {
      {"attributes dropped", {{"Set-Cookie", "SID=xyz; Path=/; HttpOnly"}}, "SID=xyz"},
      {"white space trimmed around name and value", {{"set-cookie", " a = b ;x"}}, "a=b"},
      {"no '=' before the first ';' is ignored",
       {{"Set-Cookie", "flag; a=b"}, {"Set-Cookie", "plain"}},
       ""},
      {"value split at the first '=' only", {{"Set-Cookie", "T=a=b==; Secure"}}, "T=a=b=="},
      {"empty value kept", {{"Set-Cookie", "E=; Max-Age=0"}}, "E="},
      {"quotes kept", {{"Set-Cookie", "Q=\"v 1\""}}, "Q=\"v 1\""},
      {"header name in any case", {{"SET-COOKIE", "U=1"}, {"Set-cookie", "L=2"}}, "U=1; L=2"},
      {"other headers ignored",
       {{"Cookie", "no=1"}, {"Set-Cookie2", "old=1"}, {"X-Set-Cookie", "x=1"}},
       ""},
      {"a later value replaces and keeps the first place",
       {{"Set-Cookie", "SID=xyz"}, {"Set-Cookie", "T=2"}, {"Set-Cookie", "SID=new"}},
       "SID=new; T=2"},
      {"expired cookie is not removed", {{"Set-Cookie", "SID=gone; Max-Age=0"}}, "SID=gone"},
  };
  // Each case gets its own jar, so no cookie from an earlier row can show up in a later result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CookieJar jar;
    jar.merge_from_response(c.headers);
    EXPECT_EQ(jar.to_header_string(), c.header_string);
  }
}

// The second response brings T=2 and then SID=3. SID is already stored, so it changes in place and
// stays ahead of T, and the size is 2 although three cookies were received.
TEST(CookieJar, HeaderStringAcrossResponses) {
  CookieJar jar;
  EXPECT_EQ(jar.to_header_string(), "");

  HttpResponse landing;
  landing.headers = {{"Set-Cookie", "SID=1; Path=/"}, {"Content-Type", "text/html"}};
  jar.merge_from_response(landing);
  HttpResponse login;
  login.headers = {{"Set-Cookie", "T=2"}, {"Set-Cookie", "SID=3"}};
  jar.merge_from_response(login);

  EXPECT_EQ(jar.to_header_string(), "SID=3; T=2");
  EXPECT_EQ(jar.size(), 2u);
  EXPECT_EQ(jar.get("T"), "2");
  // An unknown name gives no value at all, which differs from a cookie stored with an empty value.
  EXPECT_EQ(jar.get("missing"), std::nullopt);
}

}  // namespace
}  // namespace quilldesk::dxtrade

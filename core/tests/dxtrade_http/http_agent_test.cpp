/*
 * Drives HttpAgent against a LoopbackHttpServer inside the test process and checks both ends: the
 * request the server recorded and the result the caller got. The first group of tests looks at
 * headers, methods, bodies and proxy use; the second at decoding, statuses, broken answers,
 * time-outs, redirects and concurrency. Two entry points are compared throughout: exchange()
 * returns a response whatever its status and stores a failed body read in body_error, while
 * request() turns statuses from 400 and failed bodies into errors. Handlers run on the server's
 * thread, so whatever they capture by reference has to be declared before the server and left
 * unchanged while a request is running.
 */
#include "dxtrade/http/http_agent.hpp"

#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/beast/zlib/deflate_stream.hpp>
#include <boost/crc.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "loopback_http_server.hpp"

namespace quilldesk::dxtrade {

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;
using testing::Reply;
using ::testing::StartsWith;

// The status stays at Reply's default of 200, so a handler that returns this makes request()
// succeed.
Reply ok(std::string body = "ok") { return Reply{.body = std::move(body)}; }

// `text` in the gzip format (RFC 1952): raw deflate wrapped in the gzip
// header and the CRC-32 / length trailer.
std::string gzip(std::string_view text) {
  namespace zlib = boost::beast::zlib;
  // Beast's deflate_stream emits raw deflate without any framing, which is why the gzip header and
  // trailer are added by hand below.
  zlib::deflate_stream deflater;
  deflater.reset(6, 15, 8, zlib::Strategy::normal);
  // Sized for the worst case plus some slack, so that a single write() can finish the stream;
  // there is no loop that would supply more output space.
  std::string deflated(deflater.upper_bound(text.size()) + 16, '\0');
  zlib::z_params params{};
  params.next_in = text.data();
  params.avail_in = text.size();
  params.next_out = deflated.data();
  params.avail_out = deflated.size();
  boost::system::error_code ec;
  deflater.write(params, zlib::Flush::finish, ec);
  // With Flush::finish, end_of_stream is the code for a completed stream. Any other result would
  // mean that the output was cut off.
  EXPECT_EQ(ec, zlib::error::end_of_stream);
  // Drops the unused zero bytes at the end of the buffer, which would otherwise sit between the
  // deflate data and the trailer.
  deflated.resize(params.total_out);

  // The checksum covers the uncompressed text, as the gzip trailer requires, not the deflated
  // bytes.
  boost::crc_32_type crc;
  crc.process_bytes(text.data(), text.size());
  // The explicit length is needed because the header contains zero bytes: built from the bare
  // literal, the string would end after three characters.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  out += deflated;
  // Appends the value with its lowest byte first, the order gzip uses. For 300 (0x12C) it writes
  // 2C 01 00 00.
  auto put32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put32(crc.checksum());
  put32(static_cast<std::uint32_t>(text.size()));
  return out;
}

// The Host value carries the port because the server listens on an ephemeral one, so the expected
// header has to be built for each server.
HttpHeader host_of(const LoopbackHttpServer& server) {
  return {"Host", "127.0.0.1:" + std::to_string(server.port())};
}
// Built from the kUserAgent constant, so comparisons with it check that the header is there and
// where it stands, but do not pin its text.
const HttpHeader kUserAgentHeader{"User-Agent", std::string(kUserAgent)};

// ---- what goes on the wire ----

TEST(HttpAgent, SendsHostUserAgentThenTheCallersHeadersInOrderAndNothingElse) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return ok(); });
  HttpAgent agent;
  auto response = agent.request({
      .method = HttpMethod::Get,
      .url = server.base_url() + "/page",
      .headers = {{"Zeta", "1"}, {"Accept-Language", "en"}, {"X-Empty", ""}, {"Alpha", "a b"}},
  });
  ASSERT_TRUE(response.has_value()) << response.error().display();

  // The server stores a request before it calls the handler, so once the answer has arrived the
  // record is complete. requests() returns a copy taken under the lock.
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/page");
  // No Accept, Accept-Encoding, Content-Type or Expect of libcurl's own; the
  // empty header still goes out.
  EXPECT_THAT(received[0].headers,
              ElementsAre(host_of(server), kUserAgentHeader, HttpHeader{"Zeta", "1"},
                          HttpHeader{"Accept-Language", "en"}, HttpHeader{"X-Empty", ""},
                          HttpHeader{"Alpha", "a b"}));
}

// One agent sends every combination in turn, which also shows that the method, body or length of
// one request does not leak into the next. A missing body matters for framing: GET and DELETE then
// send no Content-Length, while POST and PUT send a length of 0.
TEST(HttpAgent, MethodsAndBodies) {
  struct Case {
    const char* name;
    HttpMethod method;
    std::optional<std::string> body;
    std::string wire_method;
    std::optional<std::string> content_length;  // absent: no such header
  };
  const std::string large(5000, 'x');  // past the size where libcurl would ask for 100-continue
  // Lengths count bytes, not characters: the é in the first JSON body takes two bytes in UTF-8,
  // which makes that body 20 bytes long for 19 characters.
  const std::vector<Case> cases = {
      {"get", HttpMethod::Get, std::nullopt, "GET", std::nullopt},
      {"delete", HttpMethod::Delete, std::nullopt, "DELETE", std::nullopt},
      {"post without body", HttpMethod::Post, std::nullopt, "POST", "0"},
      {"put without body", HttpMethod::Put, std::nullopt, "PUT", "0"},
      {"post json", HttpMethod::Post, R"({"a":"é","b":[1,2]})", "POST", "20"},
      {"put json", HttpMethod::Put, R"({"instruments":[]})", "PUT", "18"},
      {"delete with body", HttpMethod::Delete, "x", "DELETE", "1"},
      {"large post", HttpMethod::Post, large, "POST", "5000"},
  };
  LoopbackHttpServer server([](const ReceivedRequest&) { return ok(); });
  HttpAgent agent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = agent.request({
        .method = c.method,
        .url = server.base_url() + "/x",
        .headers = {{"Content-Type", "application/json; charset=UTF-8"}},
        .body = c.body,
    });
    ASSERT_TRUE(response.has_value()) << response.error().display();
    // The requests run one after the other, so the last record belongs to the current case.
    const auto received = server.requests().back();
    EXPECT_EQ(received.method, c.wire_method);
    // An absent body and an empty one look the same here; the Content-Length check that follows
    // tells them apart.
    EXPECT_EQ(received.body, c.body.value_or(""));
    EXPECT_EQ(received.header("Content-Length"), c.content_length);
    EXPECT_EQ(received.header("Expect"), std::nullopt);
    // The caller's Content-Type, once, and before the framing header.
    ASSERT_GE(received.headers.size(), 3u);
    // Host and User-Agent occupy positions 0 and 1, so the first header of the caller is at index
    // 2.
    EXPECT_EQ(received.headers[2], (HttpHeader{"Content-Type", "application/json; charset=UTF-8"}));
  }
}

// A line break inside a header name or value would let its text become a header of its own on the
// wire. The agent has to reject such input itself, before it sends anything.
TEST(HttpAgent, RefusesHeadersThatWouldSplitTheRequest) {
  LoopbackHttpServer server([](const ReceivedRequest&) { return ok(); });
  HttpAgent agent;
  // Covers a line break in the value, a zero byte in the value, a line break in the name and an
  // empty name. The zero byte case needs the explicit length of 3, or the string would end after
  // "a".
  const std::vector<HttpHeader> bad = {
      {"X-CSRF-Token", "abc\r\nX-Injected: 1"},
      {"X-Token", std::string("a\0b", 3)},
      {"Bad\nName", "v"},
      {"", "v"},
  };
  for (const auto& header : bad) {
    SCOPED_TRACE(header.name);
    // The URL leads to a working server, so the header is the only reason for the request to fail.
    auto response = agent.request({.url = server.base_url(), .headers = {header}});
    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(response.error().is<HttpError>());
  }
  // The error alone could also come after sending; the empty record shows that no request got
  // through in any of the cases.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpAgent, IgnoresProxyVariablesOfTheEnvironment) {
  // Nothing listens on this port, so an agent that honoured one of the variables would fail to
  // connect instead of reaching the server.
  const std::string dead_proxy =
      "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closed_port());
  test_support::ScopedEnv http_proxy("http_proxy", dead_proxy);
  test_support::ScopedEnv all_proxy("ALL_PROXY", dead_proxy);
  test_support::ScopedEnv all_proxy_lower("all_proxy", dead_proxy);
  test_support::ScopedEnv no_proxy("no_proxy", std::nullopt);
  test_support::ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  LoopbackHttpServer server([](const ReceivedRequest&) { return ok("direct"); });
  // The agent is created while the variables are in force, so the test covers reading them at
  // construction as well as at request time.
  auto response = HttpAgent{}.request({.url = server.base_url()});
  ASSERT_TRUE(response.has_value()) << response.error().display();
  EXPECT_EQ(response->body, "direct");
}

// ---- what comes back ----

TEST(HttpAgent, ResponseKeepsEveryHeaderInOrderWithEachSetCookie) {
  // The reply repeats one name in two spellings. Both cookies have to survive as separate values,
  // since joining them into one line would make them ambiguous.
  LoopbackHttpServer server([](const ReceivedRequest&) {
    return Reply{.status = 201,
                 .headers = {{"Set-Cookie", "SID=1; Path=/"},
                             {"X-Other", " spaced "},
                             {"set-cookie", "T=2"}},
                 .body = "made"};
  });
  auto response = HttpAgent{}.request({.url = server.base_url()});
  ASSERT_TRUE(response.has_value()) << response.error().display();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "made");
  // The URL is reported as the caller wrote it, without the slash that stands for the empty path
  // on the wire.
  EXPECT_EQ(response->url, server.base_url());
  // Lookup ignores case and returns the values in order of arrival; blanks around a value are
  // removed, so " spaced " becomes "spaced".
  EXPECT_THAT(response->header_values("SET-COOKIE"), ElementsAre("SID=1; Path=/", "T=2"));
  EXPECT_THAT(response->header_values("x-other"), ElementsAre("spaced"));
  EXPECT_FALSE(response->body_error.has_value());
}

TEST(HttpAgent, DecodesGzipBodies) {
  const std::string text = R"({"loginInfoTO":{"successful":true}} )" + std::string(300, 'z');
  const std::string packed = gzip(text);
  // Guards the test itself: if the server sent plain text, the body comparison below would pass
  // without any decoding.
  ASSERT_NE(packed, text);
  // The handler refers to packed from the server thread. Since packed is declared before the
  // server, it outlives the join in the server's destructor.
  LoopbackHttpServer server([&](const ReceivedRequest&) {
    return Reply{.headers = {{"Content-Encoding", "gzip"}}, .body = packed};
  });
  struct Case {
    const char* name;
    std::vector<HttpHeader> headers;
  };
  const std::vector<Case> cases = {
      {"caller advertises encodings", {{"Accept-Encoding", "gzip, deflate, br, zstd"}}},
      {"server compresses unasked", {}},
  };
  HttpAgent agent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = agent.request({.url = server.base_url(), .headers = c.headers});
    ASSERT_TRUE(response.has_value()) << response.error().display();
    EXPECT_EQ(response->body, text);
    // The agent passes the caller's Accept-Encoding on unchanged and adds none of its own, yet
    // decodes the answer in both cases.
    EXPECT_EQ(server.requests().back().header("Accept-Encoding"),
              c.headers.empty() ? std::nullopt : std::optional<std::string>(c.headers[0].value));
  }
}

// Pins the boundary between success and failure, 399 against 400, and the exact error text. The
// separator ": " stays in the text even if the body is empty.
TEST(HttpAgent, StatusesFromFourHundredFailWithStatusUrlAndBody) {
  struct Case {
    unsigned status;
    std::string body;
    std::optional<std::string> display;  // absent: success
  };
  LoopbackHttpServer server([](const ReceivedRequest& r) {
    // The path selects the status: "/s/404" without its first three characters is "404".
    const unsigned status = static_cast<unsigned>(std::stoul(r.target.substr(3)));
    return Reply{.status = status, .body = r.target == "/s/404" ? "missing" : ""};
  });
  const std::vector<Case> cases = {
      {200, "", std::nullopt},
      {204, "", std::nullopt},
      {399, "", std::nullopt},
      {400, "", "HTTP error: HTTP 400 from " + server.base_url() + "/s/400: "},
      {404, "missing", "HTTP error: HTTP 404 from " + server.base_url() + "/s/404: missing"},
      {503, "", "HTTP error: HTTP 503 from " + server.base_url() + "/s/503: "},
  };
  HttpAgent agent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The same request object goes to request() and then to exchange(), so the two results differ
    // only by the entry point.
    const HttpRequest request{.url = server.base_url() + "/s/" + std::to_string(c.status)};
    auto response = agent.request(request);
    if (c.display) {
      ASSERT_FALSE(response.has_value());
      EXPECT_EQ(response.error().display(), *c.display);
    } else {
      EXPECT_TRUE(response.has_value()) << response.error().display();
    }
    // exchange() hands every status over as a response.
    auto exchanged = agent.exchange(request);
    ASSERT_TRUE(exchanged.has_value()) << exchanged.error().display();
    EXPECT_EQ(exchanged->status, static_cast<long>(c.status));
    EXPECT_EQ(exchanged->body, c.body);
  }
}

TEST(HttpAgent, UnreachableServerFailsWithTheClientsDescription) {
  // closed_port() has released the port again, so the connection attempt is refused and there is
  // no status or body to report.
  const std::string url = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closed_port());
  auto response = HttpAgent{}.request({.url = url + "/api/auth/login"});
  ASSERT_FALSE(response.has_value());
  ASSERT_TRUE(response.error().is<HttpError>());
  EXPECT_THAT(response.error().display(), StartsWith("HTTP error: "));
  EXPECT_THAT(response.error().display(), HasSubstr("127.0.0.1"));
}

TEST(HttpAgent, MalformedAndCutAnswers) {
  // What matters is how far the answer got. Without complete headers there is no response and the
  // error is an HttpError. With complete headers and a failed body it is an IoError. With an error
  // status the status wins, and the unreadable body is shown as empty text.
  struct Case {
    const char* name;
    std::string raw;
    // What request() returns: an Http failure (no response), an Io failure
    // with this code (the body failed), or this display text.
    enum { NoResponse, BodyFailed, Display } outcome;
    std::errc code = std::errc::io_error;
    std::string display_suffix = "";
  };
  // An empty raw string still counts as set, so the server closes without sending a byte. The
  // false gzip body has exactly the 9 bytes it announces, so only decoding can fail; "abc" is 3 of
  // 10 announced bytes and fails as a cut connection.
  const std::vector<Case> cases = {
      {"not HTTP at all", "hello there\r\n\r\n", Case::NoResponse},
      {"closed without a byte", "", Case::NoResponse},
      {"headers cut off", "HTTP/1.1 200 OK\r\nContent-Le", Case::NoResponse},
      {"body shorter than announced", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       Case::BodyFailed, std::errc::connection_aborted},
      {"gzip body that is not gzip",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\nnot gzip!",
       Case::BodyFailed, std::errc::illegal_byte_sequence},
      {"error status with a cut body: empty body text",
       "HTTP/1.1 500 Oops\r\nContent-Length: 10\r\n\r\nabc",
       Case::Display,
       {},
       ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own server and agent, so no connection closed by an earlier case can be
    // reused.
    LoopbackHttpServer server([&](const ReceivedRequest&) { return Reply{.raw = c.raw}; });
    auto response = HttpAgent{}.request({.url = server.base_url() + "/r"});
    ASSERT_FALSE(response.has_value());
    switch (c.outcome) {
      case Case::NoResponse:
        EXPECT_TRUE(response.error().is<HttpError>()) << response.error().display();
        break;
      case Case::BodyFailed: {
        const auto* io = std::get_if<IoError>(&response.error().value());
        // Stops the test here if the error is of another kind, because the next check dereferences
        // the pointer.
        ASSERT_NE(io, nullptr) << response.error().display();
        EXPECT_EQ(io->code, std::make_error_code(c.code));
        break;
      }
      case Case::Display:
        EXPECT_EQ(response.error().display(),
                  "HTTP error: HTTP 500 from " + server.base_url() + "/r" + c.display_suffix);
        break;
    }
  }
}

TEST(HttpAgent, TimeOutsBeforeAndDuringTheBody) {
  // Short enough to keep the test quick. Both servers below hold the connection open, so only this
  // limit can end the requests.
  HttpAgent agent(HttpAgentSettings{.request_timeout = std::chrono::milliseconds(300)});
  {
    SCOPED_TRACE("no answer at all: no response");
    LoopbackHttpServer server(
        [](const ReceivedRequest&) { return Reply{.raw = "", .hold_open = true}; });
    auto response = agent.request({.url = server.base_url()});
    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(response.error().is<HttpError>());
    EXPECT_THAT(response.error().display(), HasSubstr("timed out"));
  }
  {
    SCOPED_TRACE("headers, then silence: a failed body read");
    LoopbackHttpServer server([](const ReceivedRequest&) {
      return Reply{.raw = "HTTP/1.1 200 OK\r\nSet-Cookie: A=1\r\nContent-Length: 10\r\n\r\nab",
                   .hold_open = true};
    });
    // The headers arrived, so exchange() counts this as a response: status and cookies remain
    // usable, the two received bytes are dropped and the time-out goes into body_error.
    auto response = agent.exchange({.url = server.base_url()});
    ASSERT_TRUE(response.has_value()) << response.error().display();
    EXPECT_EQ(response->status, 200);
    EXPECT_THAT(response->header_values("set-cookie"), ElementsAre("A=1"));
    EXPECT_EQ(response->body, "");
    ASSERT_TRUE(response->body_error.has_value());
    EXPECT_EQ(response->body_error->display(),
              Error::io(std::make_error_code(std::errc::timed_out)).display());
  }
}

TEST(HttpAgent, FollowsAtMostFiveRedirects) {
  // /hop/N answers 302 to /hop/N-1 until /hop/0, which answers 200.
  LoopbackHttpServer server([](const ReceivedRequest& r) {
    // "/hop/5" without its first five characters is "5", the number of redirects left.
    const int n = std::stoi(r.target.substr(5));
    // The chain ends in a 404, which makes request() fail with a text that names the URL of the
    // last hop.
    if (n == 0) return Reply{.status = 404, .body = "end"};
    return Reply{
        .status = 302, .headers = {{"Location", "/hop/" + std::to_string(n - 1)}}, .body = "moved"};
  });
  HttpAgent agent;
  auto five = agent.request({.url = server.base_url() + "/hop/5"});
  ASSERT_FALSE(five.has_value());
  // The last answer is the result, named by the URL that gave it.
  EXPECT_EQ(five.error().display(),
            "HTTP error: HTTP 404 from " + server.base_url() + "/hop/0: end");
  // Five redirects and the final answer make six requests.
  EXPECT_EQ(server.requests().size(), 6u);

  // Hops 6 to 1 are requested and each answers with a redirect. The sixth redirect exceeds the
  // limit, so /hop/0 is not fetched and the total grows by six to 12. Even exchange() reports this
  // as an error instead of returning the last 302.
  auto six = agent.exchange({.url = server.base_url() + "/hop/6"});
  ASSERT_FALSE(six.has_value());
  EXPECT_TRUE(six.error().is<HttpError>());
  EXPECT_THAT(six.error().display(), HasSubstr("redirects"));
  EXPECT_EQ(server.requests().size(), 12u);
}

// One agent is shared by all threads without a lock. Each target is unique, such as "/t3/7", and
// is echoed in the body, so an answer delivered to the wrong caller shows up as a mismatch.
TEST(HttpAgent, ServesManyThreadsAtOnce) {
  LoopbackHttpServer server([](const ReceivedRequest& r) { return ok("echo " + r.target); });
  HttpAgent agent;
  constexpr int kThreads = 8;
  constexpr int kRequestsEach = 10;
  std::vector<std::future<std::vector<std::string>>> results;
  for (int t = 0; t < kThreads; ++t) {
    results.push_back(std::async(std::launch::async, [&agent, &server, t] {
      // Workers collect their failures as text and leave the assertions to the main thread.
      std::vector<std::string> problems;
      for (int i = 0; i < kRequestsEach; ++i) {
        const std::string target = "/t" + std::to_string(t) + "/" + std::to_string(i);
        auto response = agent.request({.url = server.base_url() + target});
        if (!response) {
          problems.push_back(response.error().display());
        } else if (response->body != "echo " + target) {
          problems.push_back(target + " got " + response->body);
        }
      }
      return problems;
    }));
  }
  // get() waits for its worker, so after this loop all requests are finished and the count below
  // is final.
  for (auto& result : results) EXPECT_THAT(result.get(), ::testing::IsEmpty());
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kRequestsEach));
}

}  // namespace
}  // namespace quilldesk::dxtrade

// DxTradeHandle's trading and short-locate operations against a loopback HTTP
// server: every test asserts on the request the server received.
#include "dxtrade/connect/dxtrade_handle.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../dxtrade_http/browser_identity.hpp"
#include "../dxtrade_http/loopback_http_server.hpp"
#include "order_paths.hpp"

namespace quilldesk::dxtrade {
namespace {

using quilldesk::testing::kOrderPath;
using quilldesk::testing::kPreCheckPath;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;
using testing::Reply;

// The third group must begin with 4, the UUID version, and the fourth with 8, 9, a or b, the
// variant. Only lowercase hex is accepted. The pattern has no anchors, so a user has to match the
// whole text, as the close-position test does with regex_match.
constexpr const char* kUuidPattern =
    "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// The parts of the session that tests vary. Designated initializers change one member and leave
// the others at these defaults, so {.account_id = std::nullopt} still has route SMART and tracking
// id TRK.
struct SessionOptions {
  // nullopt stands for a session without an account. Each operation treats that in its own way:
  // orders and short locates send an empty accountId, while closing a position leaves the key out.
  std::optional<std::string> account_id = "A1";
  std::optional<std::string> stock_route = "SMART";
  // Ends up behind the random prefix of an order's request id, which is why the expected order
  // bodies end their id in TRK.
  std::string tracking_id = "TRK";
};

// Builds a handle with a ready session, so a test needs no login exchange first. The fixed token
// CSRF, the tracking id and the cookie SID=s1 are the values that the header test expects back, so
// changing one here changes that test too.
std::unique_ptr<DxTradeHandle> make_handle(std::string base_url, SessionOptions options = {}) {
  CookieJar cookies;
  // The cookie enters through a set-cookie response header, the way a server would hand it out,
  // and returns in requests as SID=s1.
  cookies.merge_from_response(std::vector<HttpHeader>{{"set-cookie", "SID=s1"}});
  // Both timeouts are five seconds, which bounds how long a request to a silent server can hold up
  // a test.
  return std::make_unique<DxTradeHandle>(DxTradeSessionSetup{
      .base_url = std::move(base_url),
      .csrf_token = "CSRF",
      .tracking_id = std::move(options.tracking_id),
      .stock_route = std::move(options.stock_route),
      .agent = HttpAgent{HttpAgentSettings{.request_timeout = std::chrono::seconds(5),
                                           .connect_timeout = std::chrono::seconds(5)}},
      .cookies = std::move(cookies),
      .account_id = std::move(options.account_id),
      .allow_live = false,
  });
}

// Base URL for the tests in which a request must fail without any HTTP answer, as opposed to an
// answer with an error status.
std::string closed_base_url() {
  return "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closed_port());
}

// The path part of a request target.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// A server answering each path with a fixed reply (200 "ok" otherwise).
class RoutedServer {
 public:
  // The handler captures this, so it reads replies_ of this very object whenever a request comes
  // in. The object has to stay where it was built for as long as the server runs.
  explicit RoutedServer(std::map<std::string, Reply> replies = {})
      : replies_(std::move(replies)), server_([this](const ReceivedRequest& r) {
          // The query is cut off before the lookup, so a request for
          // /api/orders/cancel?accountId=A1 finds the reply stored under /api/orders/cancel.
          const auto found = replies_.find(path_of(r.target));
          // A path without an entry still gets a successful answer, so a request to a wrong path
          // does not fail by itself. Tests have to compare the target or the body to notice it.
          return found == replies_.end() ? Reply{.body = "ok"} : found->second;
        }) {}

  std::string base_url() const { return server_.base_url(); }
  // Returns a vector by value, so a test can keep the result and index into it while the server
  // goes on running.
  std::vector<ReceivedRequest> requests() const { return server_.requests(); }

 private:
  // Must stay declared before server_. Members are built in this order and destroyed in reverse,
  // so the map exists before the first request can arrive and outlives the server that reads it.
  const std::map<std::string, Reply> replies_;
  LoopbackHttpServer server_;
};

// Replaces the random "gwt-uid-NNNN-" prefix with "RID-" after checking N.
std::string with_fixed_request_id(std::string body) {
  // The match includes the opening quote, so only a JSON string that begins with the prefix
  // counts. For example "gwt-uid-4821-TRK" becomes "RID-TRK". Being static, the regex is compiled
  // once.
  static const std::regex kId("\"gwt-uid-([0-9]{4})-");
  std::smatch match;
  // ADD_FAILURE is used because the ASSERT macros need a function returning void. The body goes
  // back unchanged, so the caller's comparison then shows it in full.
  if (!std::regex_search(body, match, kId)) {
    ADD_FAILURE() << "no request id in " << body;
    return body;
  }
  // The group holds exactly four digits, so stoi can neither throw nor overflow. The lower bound
  // is the check that matters: the regex would let 0999 through, but the number must not start
  // with a zero.
  const int n = std::stoi(match[1].str());
  EXPECT_GE(n, 1000);
  EXPECT_LE(n, 9999);
  // Only the first match is replaced, so a second id in the same body would stay visible and fail
  // the comparison.
  return std::regex_replace(body, kId, "\"RID-", std::regex_constants::format_first_only);
}

// ---------------------------------------------------------------------------
// place_order

OrderRequest order(OrderSide side, double quantity, OrderType type) {
  // A plain day order with no prices, position effect or instrument id, which each test then
  // alters. The quantity is given as positive for both sides; place_order turns it negative for a
  // sell.
  return OrderRequest{
      .symbol = "AAPL",
      .side = side,
      .quantity = quantity,
      .order_type = type,
      .limit_price = std::nullopt,
      .stop_price = std::nullopt,
      .time_in_force = TimeInForce::Day,
      .position_effect = std::nullopt,
      .instrument_id = std::nullopt,
  };
}

// One request, the session it is sent from, and the exact JSON expected. The keys of the expected
// bodies are in alphabetical order at both levels, and since the comparison is on text, that order
// is part of what is tested.
struct OrderCase {
  const char* name;
  OrderRequest request;
  SessionOptions session;
  const char* body;  // request id shown as "RID-" + tracking id
};

// Sends each request to its own server and compares the complete body, so an added, missing, moved
// or differently formatted field fails the test.
TEST(PlaceOrder, BodyBytes) {
  // Takes the request by value, alters the copy and returns it, so each table entry can state its
  // deviations from order() in place.
  const auto with = [](OrderRequest r, auto&& change) {
    change(r);
    return r;
  };
  const std::vector<OrderCase> cases = {
      {"sell 100 is a negative integer; a market order drops its limit price",
       with(order(OrderSide::Sell, 100, OrderType::Market),
            [](OrderRequest& r) { r.limit_price = 12.5; }),
       {},
       // clang-format off
       R"({"accountId":"A1","additionalParameters":{"DXBRO_ROUTING":"SMART"},"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-100,"requestId":"RID-TRK","timeInForce":"DAY"})"},
      // clang-format on
      {"buy 0.5 stays a float; a limit order keeps 12.0 but not its stop price",
       with(order(OrderSide::Buy, 0.5, OrderType::Limit),
            [](OrderRequest& r) {
              // Has to appear as 12.0 in the body: a price keeps its decimal point even when it is
              // whole, unlike a whole quantity, which is written as an integer.
              r.limit_price = 12.0;
              // Set only to show that it is dropped: the expected body of a limit order has no
              // stopPrice.
              r.stop_price = 11.0;
            }),
       {},
       // clang-format off
       R"({"accountId":"A1","additionalParameters":{"DXBRO_ROUTING":"SMART"},"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":12.0,"orderSide":"BUY","orderType":"LIMIT","quantity":0.5,"requestId":"RID-TRK","timeInForce":"DAY"})"},
      // clang-format on
      {"sell 0.25 is a negative float",
       order(OrderSide::Sell, 0.25, OrderType::Market),
       {},
       // clang-format off
       R"({"accountId":"A1","additionalParameters":{"DXBRO_ROUTING":"SMART"},"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-0.25,"requestId":"RID-TRK","timeInForce":"DAY"})"},
      // clang-format on
      {"stop limit carries both prices",
       with(order(OrderSide::Buy, 1, OrderType::StopLimit),
            [](OrderRequest& r) {
              // Both prices are exact in binary, so their shortest decimal text is 10.25 and 10.5
              // and the comparison does not depend on rounding.
              r.limit_price = 10.25;
              r.stop_price = 10.5;
            }),
       {},
       // clang-format off
       R"({"accountId":"A1","additionalParameters":{"DXBRO_ROUTING":"SMART"},"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":10.25,"orderSide":"BUY","orderType":"STOP_LIMIT","quantity":1,"requestId":"RID-TRK","stopPrice":10.5,"timeInForce":"DAY"})"},
      // clang-format on
      {"stop market keeps only the stop price",
       with(order(OrderSide::Buy, 1, OrderType::StopMarket),
            [](OrderRequest& r) {
              // Must not appear in the body, since a stop market order uses the stop price alone.
              r.limit_price = 10.0;
              r.stop_price = 9.0;
              r.time_in_force = TimeInForce::Gtc;
            }),
       {},
       // clang-format off
       R"({"accountId":"A1","additionalParameters":{"DXBRO_ROUTING":"SMART"},"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"STOP_MARKET","quantity":1,"requestId":"RID-TRK","stopPrice":9.0,"timeInForce":"GTC"})"},
      // clang-format on
      {"instrument id and position effect go into the leg",
       with(order(OrderSide::Sell, 5, OrderType::Market),
            [](OrderRequest& r) {
              // The id is text in the request but a JSON number in the leg: "+42" loses its sign
              // and its quotes and becomes 42.
              r.instrument_id = "+42";
              // Replaces the OPENING that the other cases show when no position effect is given.
              r.position_effect = "CLOSING";
            }),
       {},
       // clang-format off
       R"({"accountId":"A1","additionalParameters":{"DXBRO_ROUTING":"SMART"},"legs":[{"instrumentId":42,"positionEffect":"CLOSING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-5,"requestId":"RID-TRK","timeInForce":"DAY"})"},
      // clang-format on
      {"no account sends an empty accountId; no route, no additionalParameters",
       order(OrderSide::Buy, 1, OrderType::Market),
       {.account_id = std::nullopt, .stock_route = std::nullopt, .tracking_id = "T-9"},
       // clang-format off
       R"({"accountId":"","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":1,"requestId":"RID-T-9","timeInForce":"DAY"})"},
      // clang-format on
  };
  // A new server for each case keeps the request list to that case, so index 0 is its pre-check
  // and index 1 its order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pre-check path has no entry and is answered with ok, which is not JSON. The order has to
    // go out all the same.
    RoutedServer server({{kOrderPath, Reply{.body = R"({"orderId":1})"}}});
    auto handle = make_handle(server.base_url(), c.session);
    ::testing::internal::CaptureStderr();
    // place_order logs to stderr on every call. The capture keeps that text out of the test output
    // and is closed before the first assertion can leave the test.
    const auto reply = handle->place_order(c.request);
    ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(reply.has_value()) << reply.error().display();
    // The caller gets the raw text of the order's answer, not the ok that the pre-check received.
    EXPECT_EQ(*reply, R"({"orderId":1})");
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, kPreCheckPath);
    EXPECT_EQ(received[1].method, "POST");
    EXPECT_EQ(received[1].target, kOrderPath);
    // The body is built once and sent twice. Equal bytes include the random request id, so the
    // pre-check and its order carry the same one.
    EXPECT_EQ(received[0].body, received[1].body);
    EXPECT_EQ(with_fixed_request_id(received[1].body), c.body);
  }
}

// A quantity or a used price that is not a positive finite number is
// refused before the pre-check: nothing reaches the server (a NaN went out
// as null, an infinite sell as the smallest 64-bit integer).
TEST(PlaceOrder, RefusesNumbersThatAreNotPositiveBeforeSending) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Quantity 1 is valid, so a refusal of such an order can only come from one of its prices.
  const auto priced = [](OrderType type, std::optional<double> limit, std::optional<double> stop) {
    OrderRequest r = order(OrderSide::Buy, 1, type);
    r.limit_price = limit;
    r.stop_price = stop;
    return r;
  };
  // The text is the middle part of the message: "quantity nan" is expected as "Order refused:
  // quantity nan is not a positive number". It names the offending field and shows its value.
  const struct {
    const char* name;
    OrderRequest request;
    const char* text;
  } cases[] = {
      {"NaN quantity", order(OrderSide::Buy, nan, OrderType::Market), "quantity nan"},
      {"infinite sell", order(OrderSide::Sell, inf, OrderType::Market), "quantity inf"},
      {"zero quantity", order(OrderSide::Sell, 0, OrderType::Market), "quantity 0"},
      {"negative quantity", order(OrderSide::Buy, -3, OrderType::Market), "quantity -3"},
      {"NaN limit", priced(OrderType::Limit, nan, std::nullopt), "limit price nan"},
      {"zero limit", priced(OrderType::Limit, 0.0, std::nullopt), "limit price 0"},
      {"infinite stop", priced(OrderType::StopMarket, std::nullopt, inf), "stop price inf"},
      {"negative stop of a stop limit", priced(OrderType::StopLimit, 10.0, -1.0), "stop price -1"},
  };
  // One server serves all the cases, so a single check after the loop covers every refusal. No
  // capture is open here because a refused order is expected to stop before it is sent.
  RoutedServer server({{kOrderPath, Reply{.body = R"({"orderId":1})"}}});
  auto handle = make_handle(server.base_url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = handle->place_order(c.request);
    ASSERT_FALSE(reply.has_value());
    // Comparing whole errors checks the kind, a configuration error, as well as the text, so a
    // refusal cannot be mistaken for a failed request.
    EXPECT_EQ(reply.error(),
              Error::config(fmt::format("Order refused: {} is not a positive number", c.text)));
  }
  // Has to come before the accepted order below, which does reach the server.
  EXPECT_TRUE(server.requests().empty());
  // A price the order type does not use is not looked at.
  ::testing::internal::CaptureStderr();
  // A market order uses neither price, so the NaN limit and the infinite stop are ignored and the
  // order is sent.
  EXPECT_TRUE(handle->place_order(priced(OrderType::Market, nan, inf)).has_value());
  ::testing::internal::GetCapturedStderr();
}

// The id may have one sign followed by digits, and must fit a signed 64-bit integer. Anything else
// is not an error: the order still goes out, just without an instrumentId.
TEST(PlaceOrder, InstrumentIdParsing) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> id;
  };
  // The two longest accepted values are the ends of the 64-bit range, and the last entry is one
  // past the maximum. A doubled sign, a trailing letter and a leading blank each make the whole
  // text unusable; no part of it is kept.
  const std::vector<Case> cases = {
      {"+42", 42},
      {"-7", -7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RoutedServer server;
    auto handle = make_handle(server.base_url());
    OrderRequest request = order(OrderSide::Buy, 1, OrderType::Market);
    request.instrument_id = c.text;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(handle->place_order(request).has_value());
    ::testing::internal::GetCapturedStderr();
    // The comma after the number makes the match exact: without it, an expected 42 would also be
    // found in 420. When there is no id, positionEffect has to be the first key of the leg, which
    // proves that instrumentId is absent and not null.
    const std::string leg_start = c.id ? R"("legs":[{"instrumentId":)" + std::to_string(*c.id) + ","
                                       : R"("legs":[{"positionEffect")";
    // Index 1 is the order, after the pre-check. With at() a missing request throws and fails the
    // test instead of reading past the end.
    EXPECT_THAT(server.requests().at(1).body, ::testing::HasSubstr(leg_start));
  }
}

TEST(PlaceOrder, SendsSessionHeadersInOrder) {
  RoutedServer server;
  auto handle = make_handle(server.base_url());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(handle->place_order(order(OrderSide::Buy, 1, OrderType::Market)).has_value());
  ::testing::internal::GetCapturedStderr();

  const ReceivedRequest received = server.requests().at(1);
  std::vector<HttpHeader> sent;
  for (const auto& h : received.headers) {
    // These three are left out of the comparison; Host, for one, changes with the server's port.
    // All the remaining headers are kept in the order they arrived.
    if (h.name != "Host" && h.name != "User-Agent" && h.name != "Content-Length") sent.push_back(h);
  }
  const std::string base = server.base_url();
  // Comparing the vectors checks names, values and order at once, and a header that is not
  // expected fails too. The arguments repeat the session values set in make_handle.
  EXPECT_EQ(sent, testing::expected_session_headers(base, "CSRF", "TRK", "SID=s1"));
}

// The order must be placed whatever the pre-check answers, so each case differs only in one log
// line. The whole log is compared, which also fixes the order of the steps.
TEST(PlaceOrder, PreCheckOutcomeIsOnlyLogged) {
  struct Case {
    const char* name;
    Reply pre_check;
    // The URL is known only once the server has its port, so the table holds a placeholder that is
    // filled in inside the loop.
    std::string line;  // "{base}" stands for the server's base URL
  };
  // A numeric resultingBP decides between the summary and the raw text; "7" in quotes is not a
  // number, so that body is logged as it came. The summary prints 1234.5 as 1234.50 with two
  // decimals and -12.34 as -12.3400 with four. A missing effect counts as 0, and a
  // potentialDayTrader that is not a boolean, such as "yes", as false. Raw text is cut to 500
  // characters, also when the JSON is nested too deeply to read.
  const std::vector<Case> cases = {
      {"error status", Reply{.status = 500, .body = "boom"},
       "[order] pre-check failed (continuing): HTTP 500 from "
       "{base}/api/prospectiveMetrics/orders/single: boom\n"},
      {"buying-power summary",
       Reply{
           .body =
               R"({"resultingBP":1234.5,"estimatedBPEffect":-12.34,"metrics":{"potentialDayTrader":true}})"},
       "[order] pre-check: resultingBP=1234.50, estimatedBPEffect=-12.3400, PDT=true\n"},
      {"summary with defaults",
       Reply{.body = R"({"resultingBP":7,"metrics":{"potentialDayTrader":"yes"}})"},
       "[order] pre-check: resultingBP=7.00, estimatedBPEffect=0.0000, PDT=false\n"},
      {"no resultingBP", Reply{.body = R"({"resultingBP":"7"})"},
       "[order] pre-check response: {\"resultingBP\":\"7\"}\n"},
      {"not JSON, cut to 500 characters", Reply{.body = std::string(600, 'x')},
       "[order] pre-check response: " + std::string(500, 'x') + "\n"},
      {"nested past the depth bound",
       Reply{.body = std::string(300'000, '[') + std::string(300'000, ']')},
       "[order] pre-check response: " + std::string(500, '[') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutedServer server({{kPreCheckPath, c.pre_check}, {kOrderPath, Reply{.body = "placed"}}});
    auto handle = make_handle(server.base_url());

    ::testing::internal::CaptureStderr();
    const auto reply = handle->place_order(order(OrderSide::Buy, 1, OrderType::Market));
    // Ends the capture before any assertion, so a failing one cannot return from the test with
    // stderr still redirected.
    const std::string log = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(reply.has_value()) << reply.error().display();
    EXPECT_EQ(*reply, "placed");
    ASSERT_EQ(server.requests().size(), 2u);
    // The logged payload contains a random request id, so the expected text is taken from the body
    // that the server received.
    const std::string body = server.requests()[1].body;
    const std::string base = server.base_url();
    const std::string line = std::regex_replace(c.line, std::regex("\\{base\\}"), base);
    // Four lines in a fixed order: the payload, the announced pre-check, its outcome, and the
    // announced order. An additional line would fail the comparison.
    EXPECT_EQ(log, "[order] payload: " + body + "\n" + "[order] POST " + base + kPreCheckPath +
                       " (pre-check)\n" + line + "[order] POST " + base + kOrderPath +
                       " (order)\n");
  }
}

TEST(PlaceOrder, FailuresOfTheOrderRequestAreReturned) {
  // Only the order path fails; the pre-check gets the default success. The error below can
  // therefore come from the second request alone.
  RoutedServer server({{kOrderPath, Reply{.status = 400, .body = "bad qty"}}});
  auto handle = make_handle(server.base_url());
  ::testing::internal::CaptureStderr();
  const auto reply = handle->place_order(order(OrderSide::Buy, 1, OrderType::Market));
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(reply.has_value());
  // The display text joins the kind of error, the status, the full URL and the server's own body,
  // so the reason bad qty reaches the caller.
  EXPECT_EQ(reply.error().display(),
            "HTTP error: HTTP 400 from " + server.base_url() + kOrderPath + ": bad qty");

  // With no server both requests fail. The first failure is only logged and the order is still
  // tried, which the log line ending in (order) shows; the second failure is what the caller gets.
  auto unreachable = make_handle(closed_base_url());
  ::testing::internal::CaptureStderr();
  const auto refused = unreachable->place_order(order(OrderSide::Buy, 1, OrderType::Market));
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused.has_value());
  // Failing to connect is the same kind of error as a bad status, so callers can handle both
  // alike.
  EXPECT_TRUE(refused.error().is<HttpError>());
  EXPECT_THAT(log, ::testing::HasSubstr("[order] pre-check failed (continuing): "));
  EXPECT_THAT(log, ::testing::HasSubstr("(order)\n"));
}

TEST(PlaceOrder, EachOrderDrawsAFreshRequestId) {
  RoutedServer server;
  auto handle = make_handle(server.base_url());
  // A set merges equal ids, so its size is the number of different ones.
  std::set<std::string> ids;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(handle->place_order(order(OrderSide::Buy, 1, OrderType::Market)));
  ::testing::internal::GetCapturedStderr();
  // Twenty orders leave forty requests. Every body must carry a well-formed id, pre-checks
  // included.
  for (const auto& r : server.requests()) {
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(r.body, m, std::regex(R"re("requestId":"(gwt-uid-\d{4}-TRK)")re")));
    // One id is taken per order, as its pre-check repeats the same one.
    if (r.target == kOrderPath) ids.insert(m[1].str());
  }
  // 20 draws from 9000 values: all equal would mean no fresh randomness.
  EXPECT_GT(ids.size(), 1u);
}

// ---------------------------------------------------------------------------
// cancel_order, close_position

TEST(CancelOrder, DeletesWithEncodedQueryAndReturnsBody) {
  RoutedServer server({{"/api/orders/cancel", Reply{.body = "cancelled"}}});
  auto handle = make_handle(server.base_url());
  // The account is an argument here and is sent in place of the session's A1. The characters have
  // a meaning in URLs: unencoded, the & would end accountId early and the # would cut off the rest
  // of the query.
  const auto reply = handle->cancel_order("A 1&x", "7#8+9");
  ASSERT_TRUE(reply.has_value()) << reply.error().display();
  EXPECT_EQ(*reply, "cancelled");
  const auto received = server.requests();
  // One request only: cancelling has no pre-check.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "DELETE");
  EXPECT_EQ(received[0].target, "/api/orders/cancel?accountId=A%201%26x&orderChainId=7%238%2B9");
  EXPECT_EQ(received[0].body, "");
  EXPECT_EQ(received[0].header("X-CSRF-Token"), "CSRF");
}

TEST(CancelOrder, ErrorStatusIsAnHttpError) {
  RoutedServer server({{"/api/orders/cancel", Reply{.status = 404, .body = "missing"}}});
  auto handle = make_handle(server.base_url());
  const auto reply = handle->cancel_order("A1", "O1");
  ASSERT_FALSE(reply.has_value());
  // The URL in the message includes the query, so it shows which account and order chain the
  // failed cancel was for.
  EXPECT_EQ(reply.error().display(),
            "HTTP error: HTTP 404 from " + server.base_url() +
                // clang-format off
                                         "/api/orders/cancel?accountId=A1&orderChainId=O1: missing");
  // clang-format on
}

TEST(ClosePosition, BodyKeepsFieldOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> account;
    // The expected positionKey object. Without an account the accountId key is missing altogether,
    // whereas an order sends it as an empty string.
    std::string key;
  };
  const std::vector<Case> cases = {
      {"with account", "A1", R"({"accountId":"A1","positionCode":"P9","symbol":"AAPL"})"},
      {"no account leaves accountId out", std::nullopt, R"({"positionCode":"P9","symbol":"AAPL"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutedServer server({{"/api/positions/close", Reply{.body = "closed"}}});
    auto handle = make_handle(server.base_url(), {.account_id = c.account});
    const auto reply = handle->close_position("P9", "AAPL");
    ASSERT_TRUE(reply.has_value()) << reply.error().display();
    EXPECT_EQ(*reply, "closed");
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/api/positions/close");
    // The suffix is a fresh version-4 UUID, not the tracking id.
    const std::string head = R"({"positionKey":)" + c.key + R"(,"requestId":"gwt-uid-)";
    const std::string& body = received[0].body;
    // This has to hold before the substr below, which throws if the body is shorter than the head.
    // The head stops inside the requestId string, just before the random digits.
    ASSERT_THAT(body, ::testing::StartsWith(head));
    // regex_match has to consume the entire rest: a number from 1000 to 9999, a dash, the UUID,
    // the closing quote and one brace. Nothing can follow requestId in the body.
    EXPECT_TRUE(
        std::regex_match(body.substr(head.size()),
                         std::regex(std::string("[1-9][0-9]{3}-") + kUuidPattern + "\"\\}")))
        << body;
  }
}

// ---------------------------------------------------------------------------
// search_symbol, get_instrument_info

TEST(SearchSymbol, RequestsSuggestionsWithEncodedText) {
  RoutedServer server({{"/api/suggest/multiasset", Reply{.body = "{}"}}});
  auto handle = make_handle(server.base_url());
  ASSERT_TRUE(handle->search_symbol("BRK B&").has_value());
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  // instrumentTypes appears twice, once per type, instead of as one joined value. The blank in the
  // search text is sent as %20 and the & as %26, so the latter does not start a new parameter.
  EXPECT_EQ(received[0].target,
            "/api/suggest/multiasset?text=BRK%20B%26&instrumentTypes=STOCK&instrumentTypes=ETF&"
            "groupBy=NONE");
}

// Separates answers that mean no suggestions from those that are malformed. A missing or null root
// gives an empty list, while a wrong type or a repeated key makes the whole answer an error.
TEST(SearchSymbol, ReadsTheAnswer) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::vector<SymbolSuggest>> expected;  // nullopt: a JSON error
  };
  // In the long case the id 123 becomes the text "123", and the entry whose id is null is kept
  // with all fields at their defaults, so the list still has three elements.
  const std::vector<Case> cases = {
      {"empty object", "{}", std::vector<SymbolSuggest>{}},
      {"root without suggests", R"({"root":{}})", std::vector<SymbolSuggest>{}},
      {"null root", R"({"root":null})", std::vector<SymbolSuggest>{}},
      {"numeric id becomes text; unknown keys ignored",
       // clang-format off
       R"({"root":{"suggests":[{"id":123,"name":"AAPL","description":"Apple","type":"STOCK","exchange":"NASDAQ","tickSize":0.01,"other":[1]},{"id":"X7","name":"SPY"},{"id":null}]}})",
       // clang-format on
       std::vector<SymbolSuggest>{
           {.id = "123",
            .name = "AAPL",
            .description = "Apple",
            .type = "STOCK",
            .exchange = "NASDAQ",
            .tickSize = 0.01},
           {.id = "X7", .name = "SPY"},
           {},
       }},
      {"duplicate key", R"({"root":{"suggests":[{"name":"A","name":"B"}]}})", std::nullopt},
      {"suggests not a list", R"({"root":{"suggests":{}}})", std::nullopt},
      {"name not text", R"({"root":{"suggests":[{"name":5}]}})", std::nullopt},
      {"not JSON", "<html>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutedServer server({{"/api/suggest/multiasset", Reply{.body = c.body}}});
    auto handle = make_handle(server.base_url());
    const auto result = handle->search_symbol("A");
    if (c.expected) {
      ASSERT_TRUE(result.has_value()) << result.error().display();
      EXPECT_EQ(*result, *c.expected);
    } else {
      ASSERT_FALSE(result.has_value());
      // The request itself succeeded with status 200, so the error must be about the content and
      // not about HTTP.
      EXPECT_TRUE(result.error().is<JsonError>()) << result.error().display();
    }
  }
}

TEST(InstrumentInfo, RequestsAndReadsTheInstrument) {
  RoutedServer server({{"/api/instruments/info",
                        Reply{.body = R"({"id":77,"symbol":"BRK.B","lotSize":1,"precision":2})"}}});
  auto handle = make_handle(server.base_url());
  const auto result = handle->get_instrument_info("BRK.B");
  ASSERT_TRUE(result.has_value()) << result.error().display();
  // The server sent the number 77; ids are held as text, as in the symbol search. lotSize is in
  // the answer but not checked here.
  EXPECT_EQ(result->id, "77");
  EXPECT_EQ(result->symbol, "BRK.B");
  EXPECT_EQ(result->precision, 2);
  EXPECT_EQ(server.requests().at(0).method, "GET");
  // The caller passes only the symbol; the offset and the dividend flag are added by the handle.
  // The dot in BRK.B needs no encoding.
  EXPECT_EQ(server.requests().at(0).target,
            "/api/instruments/info?symbol=BRK.B&timezoneOffset=-300&withExDividends=true");

  RoutedServer failing({{"/api/instruments/info", Reply{.status = 500, .body = "down"}}});
  // The handle is a temporary that is gone after this statement, while the result is held by value
  // and is read below.
  const auto failed = make_handle(failing.base_url())->get_instrument_info("X");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(),
            "HTTP error: HTTP 500 from " + failing.base_url() +
                "/api/instruments/info?symbol=X&timezoneOffset=-300&withExDividends=true: down");
}

// The answers read as JSON are bounded in depth like every other answer.
TEST(SearchAndInstrumentInfo, DeeplyNestedAnswersFailWithTheJsonError) {
  // 300,000 levels are far beyond the bound of 256. The reader has to stop with an error and not
  // follow the nesting, which could exhaust the stack if done by recursion.
  const std::string nested = std::string(300'000, '[') + std::string(300'000, ']');
  // Places the nesting inside a member the search reads, while the instrument answer is nested
  // from its first character. The bound has to hold in both positions.
  const std::string deep_member = R"({"root":{"suggests":)" + nested + "}}";
  RoutedServer server({{"/api/suggest/multiasset", Reply{.body = deep_member}},
                       {"/api/instruments/info", Reply{.body = nested}}});
  auto handle = make_handle(server.base_url());
  const auto found = handle->search_symbol("A");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().display(), "JSON error: nesting deeper than 256 levels");
  const auto info = handle->get_instrument_info("A");
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().display(), "JSON error: nesting deeper than 256 levels");
}

// The interface's defaults that the DXtrade handle keeps: its positions and
// orders arrive only through the stream, and its stream ends on its own.
TEST(KeptDefaults, PositionsAndOrdersAreEmptyAndDisconnectSendsNothing) {
  RoutedServer server;
  auto handle = make_handle(server.base_url());
  const auto positions = handle->get_positions();
  // The result is a success holding an empty list, so a caller cannot take it for a failed
  // request.
  ASSERT_TRUE(positions.has_value());
  EXPECT_TRUE(positions->empty());
  const auto orders = handle->get_orders();
  ASSERT_TRUE(orders.has_value());
  EXPECT_TRUE(orders->empty());
  handle->disconnect();
  // Checked after all three calls, so it covers the two queries as well as disconnect.
  EXPECT_TRUE(server.requests().empty());
}

// ---------------------------------------------------------------------------
// switch_account, subscribe_quotes, request_order_history

TEST(SwitchAccount, SetsTheAccountOnlyAfterTheExchange) {
  RoutedServer server;
  auto handle = make_handle(server.base_url());
  ASSERT_TRUE(handle->switch_account("A2").has_value());
  // The new account is stored in the handle's session, where later operations pick it up.
  EXPECT_EQ(handle->session().account_id(), "A2");
  EXPECT_EQ(server.requests().at(0).target, "/api/accounts/switch?accountId=A2");

  // A later order uses the new account.
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(handle->place_order(order(OrderSide::Buy, 1, OrderType::Market)).has_value());
  ::testing::internal::GetCapturedStderr();
  // Index 0 is the switch and 1 the pre-check, so the order is at 2. The body has to start with
  // the new account.
  EXPECT_THAT(server.requests().at(2).body, ::testing::StartsWith(R"({"accountId":"A2",)"));

  auto unreachable = make_handle(closed_base_url());
  const auto failed = unreachable->switch_account("A3");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is<HttpError>());
  // The switch got no answer, so the old account stays in force and later orders would still go to
  // A1.
  EXPECT_EQ(unreachable->session().account_id(), "A1");
}

// Errors of either PUT are not reported to the caller: success here means that the requests were
// attempted, not that the server accepted them.
TEST(SubscribeQuotes, SendsBothPutsAndAlwaysSucceeds) {
  struct Case {
    const char* name;
    std::vector<std::string> symbols;
    // Given to both PUTs, so the second case lets each of them fail.
    unsigned status;
    const char* instruments_body;
    const char* marketdata_body;
  };
  const std::vector<Case> cases = {
      {"two symbols in caller order",
       {"MSFT", "AAPL"},
       200,
       R"({"instruments":["MSFT","AAPL"]})",
       R"({"symbolsToAdd":["MSFT","AAPL"],"symbolsToRemove":[]})"},
      {"empty list, server errors",
       {},
       500,
       R"({"instruments":[]})",
       R"({"symbolsToAdd":[],"symbolsToRemove":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The plain server is used because one status answers every path. Capturing c by reference
    // works since the loop element outlives the server built inside the loop body.
    LoopbackHttpServer server(
        [&c](const ReceivedRequest&) { return Reply{.status = c.status, .body = "x"}; });
    auto handle = make_handle(server.base_url());
    EXPECT_TRUE(handle->subscribe_quotes(c.symbols).has_value());
    const auto received = server.requests();
    // Two requests are expected even when the first is answered with 500: its failure does not
    // stop the second. The empty list is sent as well, not skipped.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "PUT");
    EXPECT_EQ(received[0].target, "/api/instruments/subscribeInstrumentSymbols");
    EXPECT_EQ(received[0].body, c.instruments_body);
    EXPECT_EQ(received[1].method, "PUT");
    EXPECT_EQ(received[1].target, "/api/marketdata");
    EXPECT_EQ(received[1].body, c.marketdata_body);
  }

  const std::vector<std::string> symbols = {"AAPL"};
  // Success is reported even when no connection can be made.
  EXPECT_TRUE(make_handle(closed_base_url())->subscribe_quotes(symbols).has_value());
}

TEST(OrderHistory, PostsTheRangeAndAlwaysSucceeds) {
  for (const unsigned status : {200u, 503u}) {
    SCOPED_TRACE(status);
    LoopbackHttpServer server(
        [status](const ReceivedRequest&) { return Reply{.status = status, .body = "x"}; });
    auto handle = make_handle(server.base_url());
    // The bounds go into the query as given, negative values included; the start is not raised to
    // zero.
    EXPECT_TRUE(handle->request_order_history(-5, 1700000000000).has_value());
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/api/orders/historyToOrders?from=-5&to=1700000000000");
    // The range travels in the query alone, so the POST has an empty body.
    EXPECT_EQ(received[0].body, "");
  }
  EXPECT_TRUE(make_handle(closed_base_url())->request_order_history(1, 2).has_value());
}

// ---------------------------------------------------------------------------
// Short locates

struct LocateCase {
  const char* name;
  // Takes the handle as a parameter, so the same table can be run against a new server and session
  // each time.
  std::function<Result<void>(DxTradeHandle&)> call;
  std::string target;  // with account "A1"
  // Without an account the parameter stays in the query with an empty value; it is not left out.
  std::string target_no_account;
  // Stands between the general "HTTP error: " and the status text, and tells which of the three
  // operations failed.
  std::string failure_prefix;
};

// Shared by the success and the failure test, so both cover the same operations. The name of the
// id parameter differs: accept sends shortLocateOrderId, decline sends locateId.
std::vector<LocateCase> locate_cases() {
  return {
      {"issue", [](DxTradeHandle& h) { return h.request_short_locate("XYZ", 100); },
       "/api/shortlocate/issue?accountId=A1&symbol=XYZ&quantity=100",
       "/api/shortlocate/issue?accountId=&symbol=XYZ&quantity=100", "Short locate issue failed: "},
      {"accept", [](DxTradeHandle& h) { return h.accept_short_locate("L-1"); },
       "/api/shortlocate/accept?accountId=A1&shortLocateOrderId=L-1",
       "/api/shortlocate/accept?accountId=&shortLocateOrderId=L-1", "Short locate accept failed: "},
      {"decline", [](DxTradeHandle& h) { return h.decline_short_locate("L-1"); },
       "/api/shortlocate/decline?accountId=A1&locateId=L-1",
       "/api/shortlocate/decline?accountId=&locateId=L-1", "Short locate decline failed: "},
  };
}

TEST(ShortLocate, PostsEmptyBodyToItsPath) {
  // The list is returned by value, and the range-based for keeps that temporary alive until the
  // loop ends.
  for (const auto& c : locate_cases()) {
    SCOPED_TRACE(c.name);
    for (const bool with_account : {true, false}) {
      RoutedServer server;
      // nullopt has to be passed explicitly, because leaving the member out would give the default
      // account A1.
      auto handle = make_handle(
          server.base_url(),
          {.account_id = with_account ? std::optional<std::string>("A1") : std::nullopt});
      const auto result = c.call(*handle);
      ASSERT_TRUE(result.has_value()) << result.error().display();
      const auto received = server.requests();
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0].method, "POST");
      EXPECT_EQ(received[0].target, with_account ? c.target : c.target_no_account);
      EXPECT_EQ(received[0].body, "");
      // The length header is sent even though there is no body, so the server knows at once that
      // nothing follows.
      EXPECT_EQ(received[0].header("Content-Length"), "0");
    }
  }
}

TEST(ShortLocate, ErrorStatusGivesTheOperationsFailureText) {
  for (const auto& c : locate_cases()) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server(
        [](const ReceivedRequest&) { return Reply{.status = 409, .body = "already pending"}; });
    auto handle = make_handle(server.base_url());
    const auto result = c.call(*handle);
    ASSERT_FALSE(result.has_value());
    // A full example: "HTTP error: Short locate issue failed: HTTP 409 from", then the URL with
    // its query, then ": already pending". Unlike with quotes and history, an error status is
    // returned to the caller.
    EXPECT_EQ(result.error().display(), "HTTP error: " + c.failure_prefix + "HTTP 409 from " +
                                            server.base_url() + c.target + ": already pending");
  }
}

TEST(ShortLocate, QueryValuesAreEncoded) {
  RoutedServer server;
  // An account containing & shows that the session's account is encoded too, not only the values
  // passed by the caller: it arrives as A%26B, while the quantity -3 is written unchanged.
  auto handle = make_handle(server.base_url(), {.account_id = "A&B"});
  ASSERT_TRUE(handle->request_short_locate("BRK B", -3).has_value());
  EXPECT_EQ(server.requests().at(0).target,
            "/api/shortlocate/issue?accountId=A%26B&symbol=BRK%20B&quantity=-3");
}

}  // namespace
}  // namespace quilldesk::dxtrade

// The simulator over real loopback sockets: HTTP routes, the stream, orders
// and fills, faults and the control endpoint.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "sim_client.hpp"

namespace quilldesk::sim::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The frame that ends a snapshot is the short-locate destination list.
constexpr const char* kSnapshotEnd = "SHORT_LOCATE_DESTINATIONS";

// Builds a predicate for wait_for that accepts an ORDERS envelope listing the given order in the
// given status. Id and status are captured by value, so the predicate doesn't depend on the
// caller's arguments. Other envelope types are turned down before body is read as a list of
// orders.
auto orders_with(std::int64_t order_id, std::string status) {
  return [=](const json& e) {
    if (e.value("type", "") != "ORDERS") return false;
    for (const json& o : e["body"])
      if (o["orderId"] == order_id && o["status"] == status) return true;
    return false;
  };
}

// Returns a copy of the order, or JSON null when the envelope doesn't list it. Callers either wait
// with orders_with first, which guarantees a hit, or test for null before reading a key.
json order_in(const json& orders_envelope, std::int64_t order_id) {
  for (const json& o : orders_envelope["body"])
    if (o["orderId"] == order_id) return o;
  return nullptr;
}

// Gives each test a simulator of its own and one logged-in session on it. api() sends requests as
// that session, stream() opens its socket, and control() sends no cookie or token, because the
// control routes work without a login.
class SimTest : public ::testing::Test {
 protected:
  explicit SimTest(SimOptions options = RunningSim::test_options())
      : sim(options), user(login(sim.port())) {}

  // A null body is sent as an empty one; dump() would otherwise turn it into the four characters
  // "null".
  Response api(std::string_view method, std::string_view target, const json& body = nullptr) {
    return http(sim.port(), method, target, body.is_null() ? "" : body.dump(), api_headers(user));
  }

  // A stream on the login, read up to the end of its snapshot.
  std::unique_ptr<WsClient> stream() {
    auto ws = WsClient::connect(sim.port(), user.cookie);
    // Failures throw here because the ASSERT macros need a function returning void. The exception
    // still fails the test that called stream().
    if (!ws) throw std::runtime_error("stream refused with " + std::to_string(ws.error()));
    // The snapshot holds ORDERS, POSITIONS and USER_SETTINGS envelopes of its own. Unless they are
    // read first, a later wait for one of those types would take the snapshot's copy for the
    // answer to the test's action.
    if (!(*ws)->wait_for_type(kSnapshotEnd)) throw std::runtime_error("no snapshot");
    return std::move(*ws);
  }

  Response control(std::string_view method, std::string_view target, const json& body = nullptr) {
    return http(sim.port(), method, target, body.is_null() ? "" : body.dump());
  }

  // Must stay declared before user: members are initialised in declaration order, and the login
  // needs the port of the running simulator.
  RunningSim sim;
  Login user;
};

TEST_F(SimTest, LandingPageHasCsrfMetaTagAndSessionCookie) {
  Response r = http(sim.port(), "GET", "/");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=UTF-8");
  EXPECT_TRUE(
      std::regex_search(r.body, std::regex("<meta name=\"csrf\" content=\"[0-9a-f]{40}\">")));
  EXPECT_TRUE(std::regex_match(r.header("Set-Cookie"),
                               std::regex("JSESSIONID=[0-9a-f]{32}; Path=/; HttpOnly")));
  // Every landing page starts a session of its own.
  EXPECT_NE(http(sim.port(), "GET", "/").header("Set-Cookie"), r.header("Set-Cookie"));
}

TEST_F(SimTest, LoginChecksCredentialsAndRenewsTheSessionCookie) {
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    bool ok;
  };
  for (const Case& c :
       {Case{"right", "demo", "demo", true}, Case{"wrong password", "demo", "nope", false},
        Case{"wrong user", "root", "demo", false}}) {
    SCOPED_TRACE(c.name);
    Response landing = http(sim.port(), "GET", "/");
    // Keeps only the name=value part. The attributes after the first semicolon, such as Path and
    // HttpOnly, belong to Set-Cookie and have no place in a Cookie header.
    const std::string cookie =
        landing.header("Set-Cookie").substr(0, landing.header("Set-Cookie").find(';'));
    Response r =
        http(sim.port(), "POST", "/api/auth/login",
             json{{"password", c.password}, {"username", c.user}}.dump(), {{"Cookie", cookie}});
    // Refused credentials still answer 200. The verdict is in the JSON body, and a new cookie is
    // set only on success, so a client can't judge a login by its status.
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.json().at("/loginInfoTO/successful"_json_pointer), c.ok);
    EXPECT_EQ(!r.header("Set-Cookie").empty(), c.ok);
    if (c.ok) {
      // 43 is the length of the name=value part: 11 characters for "JSESSIONID=" and 32 hex
      // digits. Without the cut the attributes would make the two strings differ even if the
      // session id had stayed the same.
      EXPECT_NE(r.header("Set-Cookie").substr(0, 43), cookie);
    }
  }
  Response no_session =
      http(sim.port(), "POST", "/api/auth/login", R"({"password":"demo","username":"demo"})");
  EXPECT_EQ(no_session.status, 403u);
  // Sent with a valid session cookie, so the 400 comes from the body and not from the session
  // check that gave 403 above.
  Response not_json =
      http(sim.port(), "POST", "/api/auth/login", "user=demo", {{"Cookie", user.cookie}});
  EXPECT_EQ(not_json.status, 400u);
}

TEST_F(SimTest, ApiNeedsALoggedInCookieAndTheCsrfTokenForWrites) {
  // A session that has fetched the landing page but never logged in. The API must treat it like a
  // request with no cookie at all.
  const Login guest = [&] {
    Response landing = http(sim.port(), "GET", "/");
    return Login{landing.header("Set-Cookie").substr(0, landing.header("Set-Cookie").find(';')),
                 ""};
  }();
  struct Case {
    const char* name;
    const char* method;
    const char* target;
    Headers headers;
    unsigned status;
  };
  // Neighbouring cases differ in one thing, so a changed status points to one check: a missing
  // login gives 401, a missing or wrong token on a write gives 403. The last two cases carry full
  // headers, so neither of those checks can hide the 405 or the 404.
  const Case cases[] = {
      {"no cookie", "GET", "/api/instruments/info?symbol=AAPL", {}, 401},
      {"cookie before login",
       "GET",
       "/api/instruments/info?symbol=AAPL",
       {{"Cookie", guest.cookie}},
       401},
      {"read without token",
       "GET",
       "/api/instruments/info?symbol=AAPL",
       {{"Cookie", user.cookie}},
       200},
      {"write without token",
       "POST",
       "/api/orders/historyToOrders?from=0&to=1",
       {{"Cookie", user.cookie}},
       403},
      {"write with a wrong token",
       "POST",
       "/api/orders/historyToOrders?from=0&to=1",
       {{"Cookie", user.cookie}, {"X-CSRF-Token", "0000"}},
       403},
      {"write with the token", "POST", "/api/orders/historyToOrders?from=0&to=1", api_headers(user),
       200},
      {"wrong method", "GET", "/api/orders/single", api_headers(user), 405},
      {"unknown path", "GET", "/api/nothing", api_headers(user), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(http(sim.port(), c.method, c.target, "", c.headers).status, c.status);
  }
}

TEST_F(SimTest, StreamSendsTrackingIdThenTheSnapshotInOrder) {
  // Connects directly instead of through stream(), because the tracking frame comes before the
  // first envelope and has to be read as a raw frame.
  auto ws = WsClient::connect(sim.port(), user.cookie);
  ASSERT_TRUE(ws);
  auto first = (*ws)->next_frame();
  ASSERT_TRUE(first);
  // The id has the form of a version 4 UUID: the third group begins with 4 and the fourth with 8,
  // 9, a or b.
  EXPECT_TRUE(std::regex_match(
      *first,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\|0\\|X")))
      << *first;
  ASSERT_TRUE((*ws)->wait_for_type(kSnapshotEnd));
  std::vector<std::string> types;
  for (const json& e : (*ws)->seen()) types.push_back(e["type"]);
  // The indexes used below follow this list: 1 is the routing, 2 the instruments, 3 the accounts,
  // 4 and 5 the two metrics, 6 the positions and 7 the orders. A change in the snapshot's order
  // has to be carried over to them.
  EXPECT_EQ(types, (std::vector<std::string>{
                       "USER_SETTINGS", "VARO_DEFAULT_BROKERAGE_ROUTING", "INSTRUMENTS",
                       // clang-format off
                                             "ACCOUNTS", "ACCOUNT_METRICS", "ACCOUNT_METRICS", "POSITIONS", "ORDERS",
                       // clang-format on
                       kSnapshotEnd}));
  const auto& seen = (*ws)->seen();
  const json& accounts = seen[3]["body"];
  EXPECT_EQ(accounts["currentAccount"]["id"], 4101);
  EXPECT_EQ(accounts["currentAccount"]["paperMoney"], true);
  ASSERT_EQ(accounts["availableAccounts"].size(), 2u);
  EXPECT_EQ(accounts["availableAccounts"][1]["paperMoney"], false);
  EXPECT_EQ(seen[5]["accountId"], 4101);  // the current account's metrics come last
  EXPECT_TRUE(seen[5]["body"]["allMetrics"]["equity"].is_number());
  const json& positions = seen[6];
  EXPECT_EQ(positions["accountId"], 4101);
  ASSERT_EQ(positions["body"].size(), 2u);
  EXPECT_EQ(positions["body"][0]["positionKey"],
            json({{"instrumentId", 1001}, {"positionCode", "310001"}}));
  // A position names its instrument only by id, so code that looks for a symbol here finds
  // nothing.
  EXPECT_FALSE(positions["body"][0].contains("symbol"));
  EXPECT_EQ(seen[7]["body"],
            json::array());  // the carried positions' orders are from the day before
  EXPECT_EQ(seen[1]["body"]["defaultRoutes"]["4101"]["STOCK"], "SMART");
  EXPECT_EQ(seen[2]["body"].size(), 6u);
}

TEST_F(SimTest, StreamUpgradeChecksQueryAndCookie) {
  const std::string good(kStreamQuery);
  // Changes one part of the good query, so that a case can be refused for one reason only. The
  // first argument is a regular expression, which is why the plus sign in the content type is
  // escaped below. If a pattern matched nothing, the query would stay good, the connection would
  // succeed and the case would fail.
  auto with = [&](std::string from, std::string to) {
    return std::regex_replace(good, std::regex(from), to);
  };
  Response landing = http(sim.port(), "GET", "/");
  const std::string guest =
      landing.header("Set-Cookie").substr(0, landing.header("Set-Cookie").find(';'));
  struct Case {
    const char* name;
    std::string cookie;
    std::string query;
    unsigned status;
  };
  const Case cases[] = {
      {"transport not websocket", user.cookie,
       with("Transport=websocket", "Transport=long-polling"), 400},
      {"no message-size tracking", user.cookie, with("&X-Atmosphere-TrackMessageSize=true", ""),
       400},
      {"content type decoded", user.cookie,
       with("text%2Fx-gwt-rpc%3B\\+charset%3DUTF-8", "text/x-gwt-rpc;+charset=UTF-8"), 400},
      {"tracking id not 0", user.cookie, with("tracking-id=0", "tracking-id=1"), 400},
      {"no cookie", "", good, 401},
      {"cookie of a session that never logged in", guest, good, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ws = WsClient::connect(sim.port(), c.cookie, c.query);
    // The error may be read only when there is no stream, hence the ASSERT before it. It holds the
    // HTTP status of the refused upgrade.
    ASSERT_FALSE(ws);
    EXPECT_EQ(ws.error(), c.status);
  }
}

TEST_F(SimTest, MarketableOrderGoesWorkingThenFilledAndOpensAPosition) {
  auto ws = stream();
  Response r = api("POST", "/api/orders/single", order_body("4101", "NVDA", "BUY", 10));
  ASSERT_EQ(r.status, 200u) << r.body;
  const std::int64_t id = r.json()["orderId"];
  // The HTTP answer reports the order as accepted, not as filled. The fill is only seen on the
  // stream, in a later ORDERS envelope.
  EXPECT_EQ(r.json()["status"], "WORKING");

  auto working = ws->wait_for(orders_with(id, "WORKING"));
  ASSERT_TRUE(working);
  EXPECT_EQ((*working)["accountId"], 4101);
  auto filled = ws->wait_for(orders_with(id, "FILLED"));
  ASSERT_TRUE(filled);
  const json o = order_in(*filled, id);
  // Read after the fill, so the price comparison below relies on the quote not having moved in
  // between.
  const double ask = sim.state()["quotes"]["NVDA"]["ask"];
  EXPECT_EQ(o["finalStatus"], true);
  EXPECT_EQ(o["quantity"], 10);
  EXPECT_EQ(o["filledQuantity"], 10);
  EXPECT_EQ(o["remainingQuantity"], 0);
  EXPECT_NEAR(o["averagePrice"].get<double>(), ask, 1e-9);
  // An order without a limit carries the text "NaN", since JSON has no number for it. Reading this
  // key as a double would throw.
  EXPECT_EQ(o["limitPrice"], "NaN");
  EXPECT_EQ(o["timeInForce"], "DAY");
  EXPECT_TRUE(o["instruments"].contains("NVDA"));
  EXPECT_TRUE(o["createdTime"].is_number_integer());
  EXPECT_TRUE(o["lastFillTime"].is_number_integer());
  // The chain id is a number of its own. Cancelling goes by chain id, so mixing the two up would
  // address the wrong order.
  EXPECT_NE(o["orderChainId"], o["orderId"]);
  EXPECT_EQ(o["clientOrderId"], "gwt-uid-4321-test");
  // Keys a client derives itself are left out, as the server does.
  for (const char* derived : {"instrument", "side", "tif", "issueTime", "transactionTime"})
    EXPECT_FALSE(o.contains(derived)) << derived;
  EXPECT_EQ(o["legs"][0]["positionEffect"], "OPENING");
  EXPECT_EQ(o["legs"][0]["filledQuantity"], 10);

  auto positions = ws->wait_for_type("POSITIONS");
  ASSERT_TRUE(positions);
  bool found = false;
  for (const json& p : (*positions)["body"]) {
    // 1004 is the instrument id under which the NVDA position appears; the carried positions in
    // the same list are skipped.
    if (p["positionKey"]["instrumentId"] != 1004) continue;
    found = true;
    EXPECT_EQ(p["quantity"], 10.0);
    EXPECT_TRUE(p["positionKey"]["positionCode"].is_string());
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(ws->wait_for_type("ACCOUNT_METRICS"));
}

TEST_F(SimTest, InvalidOrderIsRejectedWithAMessageNoticeAndMalformedOneRefused) {
  auto ws = stream();
  // 2.5 shares make a well-formed request for an order that can't be traded. It is therefore
  // answered with 200, recorded and reported as REJECTED, while the malformed requests further
  // down get 400 and leave no order behind.
  Response r = api("POST", "/api/orders/single", order_body("4101", "AAPL", "BUY", 2.5));
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["status"], "REJECTED");
  const std::int64_t id = r.json()["orderId"];
  auto orders = ws->wait_for(orders_with(id, "REJECTED"));
  ASSERT_TRUE(orders);
  EXPECT_EQ(order_in(*orders, id)["rejectReason"],
            "Quantity must be a positive whole number of shares");
  auto notice = ws->wait_for_type("MESSAGE");
  ASSERT_TRUE(notice);
  const json& n = (*notice)["body"][0];
  EXPECT_EQ(n["messageCategory"], "TRADE_LOG");
  EXPECT_EQ(n["parametersTO"]["orderStatus"], "REJECTED");
  // The notice refers to the order by its orderCode, not by the numeric orderId that the HTTP
  // answer returns.
  EXPECT_EQ(n["parametersTO"]["orderKey"], order_in(*orders, id)["orderCode"]);
  EXPECT_EQ(n["parametersTO"]["symbol"], "AAPL");

  json no_legs = order_body("4101", "AAPL", "BUY", 1);
  no_legs.erase("legs");
  EXPECT_EQ(api("POST", "/api/orders/single", no_legs).status, 400u);
  EXPECT_EQ(api("POST", "/api/orders/single", order_body("9999", "AAPL", "BUY", 1)).status, 400u);
  // Had either refused request been recorded, the count would be above 3.
  EXPECT_EQ(sim.state()["orders"].size(), 3u);  // the two carried ones and the rejected one
}

TEST_F(SimTest, LargeOrderFillsInPartsAsLiquidityComes) {
  auto ws = stream();
  // The ask size caps what one quote can fill, so the 250 shares go as 100, 100 and 50 over three
  // quotes. This first quote must be in place before the order is sent; otherwise the order would
  // meet the quote the simulator started with.
  control("POST", "/__sim/market/quote",
          {{"symbol", "MSFT"}, {"bid", 400.0}, {"ask", 400.05}, {"askSize", 100}});
  Response r = api("POST", "/api/orders/single", order_body("4101", "MSFT", "BUY", 250));
  const std::int64_t id = r.json()["orderId"];
  // Waits for an ORDERS envelope in which this order has filled exactly the wanted quantity. The
  // null test has to come first, because looking up a key in a constant null value throws.
  auto filled_qty = [&](std::int64_t want) {
    return ws->wait_for([&](const json& e) {
      const json o = e.value("type", "") == "ORDERS" ? order_in(e, id) : json(nullptr);
      return !o.is_null() && o["filledQuantity"] == want;
    });
  };
  auto part = filled_qty(100);
  ASSERT_TRUE(part);
  EXPECT_EQ(order_in(*part, id)["status"], "WORKING");
  EXPECT_EQ(order_in(*part, id)["remainingQuantity"], 150);
  control("POST", "/__sim/market/quote",
          {{"symbol", "MSFT"}, {"bid", 400.0}, {"ask", 400.10}, {"askSize", 100}});
  ASSERT_TRUE(filled_qty(200));
  control("POST", "/__sim/market/quote",
          {{"symbol", "MSFT"}, {"bid", 400.0}, {"ask", 400.20}, {"askSize", 100}});
  auto done = filled_qty(250);
  ASSERT_TRUE(done);
  const json o = order_in(*done, id);
  EXPECT_EQ(o["status"], "FILLED");
  // The average is weighted by the shares of each fill: 40005 + 40010 + 20010 = 100025, and
  // divided by 250 that is 400.10. A plain mean of the three prices would give about 400.117.
  EXPECT_NEAR(o["averagePrice"].get<double>(), (100 * 400.05 + 100 * 400.10 + 50 * 400.20) / 250,
              1e-9);
}

TEST_F(SimTest, CancelByChainIdAndClosePosition) {
  auto ws = stream();
  // The limit of 400 has to lie below the ask, so that the order rests unfilled and there is still
  // something to cancel.
  const std::int64_t chain =
      api("POST", "/api/orders/single", order_body("4101", "SPY", "BUY", 1, "LIMIT", 400.0))
          .json()["orderChainId"];
  const std::string cancel =
      "/api/orders/cancel?accountId=4101&orderChainId=" + std::to_string(chain);
  EXPECT_EQ(api("DELETE", cancel).status, 200u);
  // Matches by chain id, the key the cancel request used; orders_with compares the order id and
  // can't serve here.
  auto canceled = ws->wait_for([&](const json& e) {
    if (e.value("type", "") != "ORDERS") return false;
    for (const json& o : e["body"])
      if (o["orderChainId"] == chain && o["status"] == "CANCELED") return true;
    return false;
  });
  EXPECT_TRUE(canceled);
  // Repeating the cancel gives 409, because the chain is known but its order is already final. A
  // chain id that doesn't exist gives 404 on the next line.
  EXPECT_EQ(api("DELETE", cancel).status, 409u);
  EXPECT_EQ(api("DELETE", "/api/orders/cancel?accountId=4101&orderChainId=1").status, 404u);

  json close = {
      {"positionKey", {{"accountId", "4101"}, {"positionCode", "310001"}, {"symbol", "AAPL"}}},
      {"requestId", "gwt-uid-1111-0f8b7a52-2c1e-4d3b-9a5f-0123456789ab"}};
  ASSERT_EQ(api("POST", "/api/positions/close", close).status, 200u);
  // A closed position is recognised by its absence: the first POSITIONS envelope without
  // instrument 1001 counts, even one with an empty list.
  auto flat = ws->wait_for([](const json& e) {
    if (e.value("type", "") != "POSITIONS") return false;
    for (const json& p : e["body"])
      if (p["positionKey"]["instrumentId"] == 1001) return false;
    return true;
  });
  EXPECT_TRUE(flat);
  // The same request again finds no such position any more.
  EXPECT_EQ(api("POST", "/api/positions/close", close).status, 404u);
  close["positionKey"]["positionCode"] = "310002";  // the TSLA position, named as AAPL
  // The code alone would find a position, but the symbol contradicts it, so the request is refused
  // as bad instead of closing the wrong holding.
  EXPECT_EQ(api("POST", "/api/positions/close", close).status, 400u);
}

TEST_F(SimTest, AccountSwitchSetsTheCookieAndTheNextStreamStartsThere) {
  auto ws = stream();
  Response r = api("POST", "/api/accounts/switch?accountId=4102");
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("Set-Cookie"), "QDSIM_ACCOUNT=4102; Path=/");
  auto switched = ws->wait_for_type("ACCOUNT_SWITCHED");
  ASSERT_TRUE(switched);
  // The account id is text in this body but a number in the envelope's own accountId. JSON
  // comparison tells the two apart, so the quotes matter.
  EXPECT_EQ((*switched)["body"]["accountId"], "4102");
  auto orders = ws->wait_for_type("ORDERS");
  ASSERT_TRUE(orders);
  EXPECT_EQ((*orders)["accountId"], 4102);

  // Nothing here stores cookies between requests, so the account cookie from the switch is added
  // by hand beside the session cookie.
  auto second = WsClient::connect(sim.port(), user.cookie + "; QDSIM_ACCOUNT=4102");
  ASSERT_TRUE(second);
  auto accounts = (*second)->wait_for_type("ACCOUNTS");
  ASSERT_TRUE(accounts);
  EXPECT_EQ((*accounts)["body"]["currentAccount"]["id"], 4102);
  EXPECT_EQ((*accounts)["body"]["currentAccount"]["paperMoney"], false);
  EXPECT_EQ(api("POST", "/api/accounts/switch?accountId=77").status, 400u);
}

TEST_F(SimTest, RequestLogReturnsExactRequests) {
  // Starts from an empty log, so the one entry expected below can only be the request made here.
  control("DELETE", "/__sim/requests");
  // The uneven spacing would be lost if the body were parsed and written out again, so the
  // comparison below passes only for the raw text. The accented letter takes two bytes, which
  // bodyLength must count as two.
  const std::string body =
      "{\"symbolsToAdd\": [\"AAPL\"],  \"symbolsToRemove\":[] , \"note\":\"caf\xC3\xA9\"}";
  const Headers headers = {{"Content-Type", "application/json; charset=UTF-8"},
                           {"X-CSRF-Token", user.csrf},
                           {"X-Atmosphere-tracking-id", ""},
                           {"Cookie", user.cookie}};
  ASSERT_EQ(http(sim.port(), "PUT", "/api/marketdata", body, headers).status, 200u);
  // The path filter is percent-encoded here, so the server has to decode %2F before comparing.
  json log = control("GET", "/__sim/requests?path=%2Fapi%2Fmarketdata").json();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "PUT");
  EXPECT_EQ(log[0]["target"], "/api/marketdata");
  EXPECT_EQ(log[0]["body"], body);
  EXPECT_EQ(log[0]["bodyLength"], body.size());
  std::vector<std::pair<std::string, std::string>> got;
  for (const json& h : log[0]["headers"]) got.emplace_back(h[0], h[1]);
  // Host first (the client library's), then ours in our order, empty value kept.
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[0].first, "Host");
  EXPECT_EQ(std::vector(got.begin() + 1, got.begin() + 5), headers);
  // Control requests are not logged; `since` skips what was seen.
  const std::uint64_t seq = log[0]["seq"];
  // The bound is exclusive, so asking since the entry's own number returns nothing, and the
  // control requests made in between don't show up either.
  EXPECT_TRUE(control("GET", "/__sim/requests?since=" + std::to_string(seq)).json().empty());
}

// Raw socket with a 3 s receive limit, for exchanges the test client cannot
// make (it never waits for "100 Continue").
class RawSocket {
 public:
  explicit RawSocket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Three seconds and no microseconds. Without a limit a missing answer would block recv, and
    // the test, for good.
    timeval tv{3, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("connect");
  }
  ~RawSocket() { ::close(fd_); }
  void send(std::string_view s) {
    // Expects one call to take the whole text, which suits the short requests sent here. A failed
    // ASSERT leaves only this function; the calling test runs on.
    ASSERT_EQ(::send(fd_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  }
  // Reads until `marker` has been seen (or the limit); returns what came.
  std::string read_until(std::string_view marker) {
    std::string got;
    char buf[4096];
    // The whole text so far is searched after each read, because the marker may be split over two
    // of them. The result can hold bytes beyond the marker, since a read takes whatever has
    // arrived.
    while (got.find(marker) == std::string::npos) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 means that the other side closed; a negative value is an error or the expired limit.
      // Either way the caller gets the partial text and its comparison fails.
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
};

TEST_F(SimTest, BodyHeldBackForContinueIsAskedFor) {
  const std::string body = R"({"settings":{"K":"V"}})";
  RawSocket s(sim.port());
  // Sends the headers alone. Content-Length announces a body that the client holds back until the
  // server asks for it.
  s.send("PUT /api/users/settings HTTP/1.1\r\nHost: x\r\nCookie: " + user.cookie +
         "\r\nX-CSRF-Token: " + user.csrf +
         "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  // Compares the whole text, so a final answer sent together with the interim one would fail the
  // test.
  EXPECT_EQ(s.read_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  s.send(body);
  // The answer's body is "{}", so waiting for it reads past the headers. The first 15 characters
  // are exactly the status line "HTTP/1.1 200 OK".
  EXPECT_EQ(s.read_until("{}").substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(sim.state()["userSettings"]["K"], "V");
}

TEST_F(SimTest, ControlRoutesAnswerTheirMethodsAndNameThemToOthers) {
  // The order of the rows matters, as they all run against one simulator. The accepted coalesce
  // mode and the tick of 2 change its state, the refused values after them must not, and both are
  // checked after the loop. Shutdown is only tried with the wrong method, so the simulator keeps
  // running.
  const struct {
    std::string_view method;
    std::string_view target;
    unsigned status;
    std::string_view error;  // the answer's "error", when it has one
  } cases[] = {
      {"GET", "/__sim/requests?since=0", 200, ""},
      {"GET", "/__sim/requests?since=-1", 400, "\"since\" must be a sequence number"},
      {"DELETE", "/__sim/requests", 200, ""},
      {"POST", "/__sim/requests", 405, "GET or DELETE"},
      {"GET", "/__sim/state", 200, ""},
      {"DELETE", "/__sim/state", 405, "GET"},
      {"GET", "/__sim/faults", 200, ""},
      {"DELETE", "/__sim/faults", 200, ""},
      {"PUT", "/__sim/faults", 405, "GET or DELETE"},
      {"GET", "/__sim/faults/http", 405, "POST"},
      {"GET", "/__sim/faults/stream", 405, "POST"},
      {"POST", "/__sim/coalesce?mode=market", 200, ""},
      {"POST", "/__sim/coalesce?mode=some", 400, "mode must be none, market or all"},
      {"GET", "/__sim/coalesce", 405, "POST"},
      {"POST", "/__sim/market/tick?n=2", 200, ""},
      {"POST", "/__sim/market/tick?n=0", 400, "\"n\" must be 1 to 100000"},
      {"POST", "/__sim/market/quote", 400, "\"symbol\" (text) is required"},
      {"POST", "/__sim/push", 400,
       "give {\"frame\": text}, {\"frameBase64\": bytes} or {\"envelope\": {\"type\", "
       "\"accountId\"?, \"body\"?}}"},
      {"GET", "/__sim/push/raw", 405, "POST"},
      {"GET", "/__sim/shutdown", 405, "POST"},
      {"GET", "/__sim/nothing", 404, "unknown control route"},
      {"GET", "/__sim/state/", 404, "unknown control route"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.target));
    // No row sends a body, which is why the quote and push routes answer with what they require.
    const Response answer = http(sim.port(), c.method, c.target);
    EXPECT_EQ(answer.status, c.status);
    if (!c.error.empty()) {
      EXPECT_EQ(answer.json().value("error", ""), c.error);
    }
  }
  EXPECT_EQ(control("GET", "/__sim/state").json()["coalesce"], "market");
  // Only the accepted request for 2 steps may count. The exact number also relies on no step being
  // made by anything but the control route.
  EXPECT_EQ(control("GET", "/__sim/state").json()["marketSteps"], 2);
}

TEST_F(SimTest, HttpFaultAnswersTheNextRequestsThenLetsThrough) {
  // The rule is spent only by requests to its own path: the suggest request between the two faults
  // is let through and doesn't use up the count of 2.
  Response armed = control("POST", "/__sim/faults/http",
                           {{"path", "/api/instruments/info"}, {"status", 503}, {"count", 2}});
  ASSERT_EQ(armed.status, 200u);
  const char* info = "/api/instruments/info?symbol=TSLA";
  EXPECT_EQ(api("GET", info).status, 503u);
  EXPECT_EQ(api("GET", "/api/suggest/multiasset?text=TS").status, 200u);  // other paths untouched
  EXPECT_EQ(api("GET", info).status, 503u);
  Response ok = api("GET", info);
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(ok.json()["symbol"], "TSLA");

  // A rule with a delay and no status holds the request back and then lets it be answered
  // normally.
  control("POST", "/__sim/faults/http", {{"path", "/api/instruments/info"}, {"delayMs", 300}});
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(api("GET", info).status, 200u);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  // A rule that gives neither a status nor a delay is refused.
  EXPECT_EQ(control("POST", "/__sim/faults/http", {{"path", "/x"}}).status, 400u);
}

TEST_F(SimTest, StreamFaultEndsTheStreamAfterTheChosenEnvelope) {
  struct Case {
    const char* action;
    bool close_frame;
  };
  for (const Case& c : {Case{"close", true}, Case{"drop", false}}) {
    SCOPED_TRACE(c.action);
    // The rule must be set before connecting, because ACCOUNTS is part of the snapshot that is
    // sent as soon as the stream opens.
    control("POST", "/__sim/faults/stream", {{"action", c.action}, {"afterType", "ACCOUNTS"}});
    auto ws = WsClient::connect(sim.port(), user.cookie);
    ASSERT_TRUE(ws);
    ASSERT_TRUE((*ws)->wait_for_type("ACCOUNTS"));
    // ACCOUNT_METRICS directly follows ACCOUNTS in a full snapshot, so its absence shows that the
    // stream was cut at the chosen envelope.
    EXPECT_FALSE((*ws)->wait_for_type("ACCOUNT_METRICS", 300ms));
    bool close_frame = false;
    EXPECT_TRUE((*ws)->closed(2s, &close_frame));
    // Both actions end the stream; only "close" sends a WebSocket close frame first, while "drop"
    // just ends the connection.
    EXPECT_EQ(close_frame, c.close_frame);
  }
  // The rule was used up: the next stream gets its whole snapshot; an
  // immediate drop then cuts it.
  auto ws = stream();
  // Without afterType the action hits open streams at once, and "ended" counts them. It is 1
  // because the two streams of the loop are already gone.
  EXPECT_EQ(control("POST", "/__sim/faults/stream", {{"action", "drop"}}).json()["ended"], 1);
  EXPECT_TRUE(ws->closed(2s));
}

TEST_F(SimTest, SettingsWrittenOnTheSocketOrByRestComeBackAsUserSettings) {
  auto ws = stream();
  ws->send(
      R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_4101 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})");
  auto pushed = ws->wait_for_type("USER_SETTINGS");
  ASSERT_TRUE(pushed);
  EXPECT_EQ((*pushed)["body"]["settings"]["DEFAULT_ORDER_ROUTE_4101 STOCK"], "SMART");
  // LANGUAGE was not part of the message, so its presence shows that saving merges into the stored
  // settings instead of replacing them.
  EXPECT_EQ((*pushed)["body"]["settings"]["LANGUAGE"], "en-US");

  ASSERT_EQ(api("PUT", "/api/users/settings",
                {{"settings", {{"DEFAULT_ORDER_ROUTE_4102 STOCK", "SMART"}}}})
                .status,
            200u);
  pushed = ws->wait_for_type("USER_SETTINGS");
  ASSERT_TRUE(pushed);
  // The push carries the whole set of settings, not just the key that was written.
  EXPECT_EQ((*pushed)["body"]["settings"].size(), 4u);
  // Setting values must be text; the number 1 is refused.
  EXPECT_EQ(api("PUT", "/api/users/settings", {{"settings", {{"X", 1}}}}).status, 400u);

  json log = control("GET", "/__sim/requests?path=/client/connector").json();
  // Frames written by the client are logged under the path of the stream they came in on, so one
  // filter finds both entries.
  ASSERT_EQ(log.size(), 2u);  // the upgrade, then the frame the client wrote
  EXPECT_EQ(log[1]["kind"], "ws");
  EXPECT_EQ(
      log[1]["body"],
      R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_4101 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})");
}

TEST_F(SimTest, ShortLocateIsQuotedThenAcceptedOrDeclined) {
  auto ws = stream();
  // Waits until the given locate is reported in the given state. The inner lambda copies id and
  // state, and other envelope types are turned down before their body is read.
  auto locate_state = [&](std::int64_t id, std::string state) {
    return ws->wait_for([=](const json& e) {
      if (e.value("type", "") != "SHORT_LOCATE_ORDER") return false;
      for (const json& l : e["body"])
        if (l["orderId"] == id && l["state"] == state) return true;
      return false;
    });
  };
  Response issued = api("POST", "/api/shortlocate/issue?accountId=4101&symbol=TSLA&quantity=500");
  ASSERT_EQ(issued.status, 200u);
  const std::int64_t id = issued.json()["orderId"];
  ASSERT_TRUE(locate_state(id, "PRICE_INQUIRED"));
  auto offer = locate_state(id, "LOCATE_OFFER_RECEIVED");
  ASSERT_TRUE(offer);
  // Taking the first entry is enough, as this is the only locate issued so far.
  const json l = (*offer)["body"][0];
  EXPECT_EQ(l["offerQuantity"], 500);
  EXPECT_EQ(l["offerPrice"], 0.05);
  // The total is quantity times price: 500 * 0.05 = 25.
  EXPECT_EQ(l["totalPrice"], 25.0);
  EXPECT_EQ(l["accountId"], "4101");
  // Despite its name, expiresIn is compared with a creation time: it is a moment on the same
  // scale, not a remaining duration.
  EXPECT_GT(l["expiresIn"].get<std::int64_t>(), l["createdTime"].get<std::int64_t>());
  EXPECT_EQ(
      api("POST", "/api/shortlocate/accept?accountId=4101&shortLocateOrderId=" + std::to_string(id))
          .status,
      200u);
  ASSERT_TRUE(locate_state(id, "LOCATE_OFFER_ACCEPTED"));
  ASSERT_TRUE(locate_state(id, "LOCATE_FILLED"));
  // A filled locate can no longer be declined. The id parameter is called locateId here but
  // shortLocateOrderId in accept.
  EXPECT_EQ(
      api("POST", "/api/shortlocate/decline?accountId=4101&locateId=" + std::to_string(id)).status,
      409u);

  const std::int64_t other =
      api("POST", "/api/shortlocate/issue?accountId=4101&symbol=AAPL&quantity=100")
          .json()["orderId"];
  ASSERT_TRUE(locate_state(other, "LOCATE_OFFER_RECEIVED"));
  EXPECT_EQ(api("POST", "/api/shortlocate/decline?accountId=4101&locateId=" + std::to_string(other))
                .status,
            200u);
  // A decline is reported in an envelope type of its own, with the id as text, so locate_state
  // would not see it.
  auto declined = ws->wait_for_type("SHORT_LOCATE_UPDATE");
  ASSERT_TRUE(declined);
  EXPECT_EQ((*declined)["body"]["id"], std::to_string(other));
  EXPECT_EQ((*declined)["body"]["status"], "DECLINED");

  EXPECT_EQ(api("POST", "/api/shortlocate/accept?accountId=4101&shortLocateOrderId=1").status,
            404u);
  EXPECT_EQ(api("POST", "/api/shortlocate/issue?accountId=4101&symbol=TSLA&quantity=0").status,
            400u);
}

TEST_F(SimTest, OrderHistoryBringsBackOlderOrders) {
  auto ws = stream();
  // The range ends at the simulator's start, so it takes in the two carried orders that the
  // snapshot leaves out.
  ASSERT_EQ(api("POST", "/api/orders/historyToOrders?from=0&to=" +
                            std::to_string(sim.state()["startMs"].get<std::int64_t>()))
                .status,
            200u);
  auto orders = ws->wait_for_type("ORDERS");
  ASSERT_TRUE(orders);
  ASSERT_EQ((*orders)["body"].size(), 2u);
  EXPECT_EQ((*orders)["body"][0]["status"], "FILLED");
  EXPECT_TRUE((*orders)["body"][0]["instruments"].contains("AAPL"));
  EXPECT_EQ(api("POST", "/api/orders/historyToOrders?from=yesterday&to=1").status, 400u);
}

// Quotes of a subscribed symbol after n control steps.
std::vector<json> quote_path(std::uint64_t seed, int n) {
  SimOptions o = RunningSim::test_options();
  o.seed = seed;
  RunningSim sim(o);
  Login l = login(sim.port());
  auto ws = WsClient::connect(sim.port(), l.cookie);
  (*ws)->wait_for_type(kSnapshotEnd);
  http(sim.port(), "PUT", "/api/marketdata", R"({"symbolsToAdd":["AAPL"],"symbolsToRemove":[]})",
       api_headers(l));
  std::vector<json> out;
  auto first = (*ws)->wait_for_type("QUOTE");  // sent at once on subscribing
  if (first) out.push_back((*first)["body"][0]);
  http(sim.port(), "POST", "/__sim/market/tick?n=" + std::to_string(n));
  for (int i = 0; i < n; ++i) {
    auto q = (*ws)->wait_for_type("QUOTE");
    if (!q) break;
    json item = (*q)["body"][0];
    // The date is removed so that runs can be compared on the remaining fields. The first item
    // keeps its date, which is why the test compares from the second item on.
    item.erase("date");
    out.push_back(item);
  }
  return out;
}

TEST(SimMarket, SubscribedQuotesFollowTheSeed) {
  const std::vector<json> a = quote_path(11, 15);
  // One quote on subscribing and 15 from the steps.
  ASSERT_EQ(a.size(), 16u);
  EXPECT_EQ(a[0]["symbol"], "AAPL");
  const std::vector<json> same = quote_path(11, 15);
  const std::vector<json> other = quote_path(12, 15);
  ASSERT_EQ(same.size(), 16u);
  ASSERT_EQ(other.size(), 16u);
  EXPECT_EQ(std::vector(a.begin() + 1, a.end()), std::vector(same.begin() + 1, same.end()));
  // Guards against a market that ignores the seed, which would still pass the comparison above.
  EXPECT_NE(std::vector(a.begin() + 1, a.end()), std::vector(other.begin() + 1, other.end()));
  for (const json& q : a) EXPECT_LT(q["bid"].get<double>(), q["ask"].get<double>());
}

class CoalescingSimTest : public SimTest {
 protected:
  // Static because it is called to build the argument of the base constructor, before any part of
  // the fixture exists.
  static SimOptions options() {
    SimOptions o = RunningSim::test_options();
    o.coalesce = Coalesce::Market;
    return o;
  }
  CoalescingSimTest() : SimTest(options()) {}
};

TEST_F(CoalescingSimTest, MarketDataSharesFramesWithoutSeparatorBetweenEnvelopes) {
  auto ws = stream();
  // json::array() is spelled out because an empty pair of braces would not make an empty array.
  api("PUT", "/api/marketdata", {{"symbolsToAdd", {"SPY"}}, {"symbolsToRemove", json::array()}});
  // Thirty steps in one request produce quotes close together, which gives the simulator something
  // to join.
  control("POST", "/__sim/market/tick?n=30");
  bool joined = false;
  // Stops once no frame has come for 500 ms, so the loop ends by itself after the last quote.
  while (auto frame = ws->next_frame(500ms)) {
    // The length prefixes must cut the frame exactly into whole envelopes.
    const std::vector<json> parts = envelopes_of(*frame);
    // Frames with a single envelope are allowed and skipped; the test only needs at least one
    // joined frame, recorded in joined.
    if (parts.size() < 2) continue;
    joined = true;
    // An envelope ends in "}" and the next one starts with its length, as in "}12|{". A "}|" would
    // mean that a separator had been put between them.
    EXPECT_EQ(frame->find("}|"), std::string::npos) << *frame;
    EXPECT_EQ(parts.back()["type"], "QUOTE");
  }
  EXPECT_TRUE(joined);
}

}  // namespace
}  // namespace quilldesk::sim::test

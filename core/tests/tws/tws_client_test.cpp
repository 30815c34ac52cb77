// The client session against a scripted TWS on a socketpair: connect and
// its failures, request routing, errors, pacing, and bad input.
#include "tws/tws_client.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/text_format.hpp"

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "fake_tws.hpp"
#include "tws/request_encoder.hpp"

namespace quilldesk::tws {
namespace {

using namespace std::chrono_literals;
using testing::connect_with;
using testing::connected_client;
using testing::FakeTws;
using testing::fast_options;
using Fields = std::vector<std::string>;

std::string text_of(const Error& e) { return e.display(); }

// Unwraps a result inside an expression. A failure is reported with EXPECT, because ASSERT needs a
// function that returns void, and the test goes on with a default T. T must therefore be default
// constructible, and a std::get on such a default may throw if it asks for another alternative.
template <typename T>
T expect_item(Result<T> item) {
  EXPECT_TRUE(item.has_value()) << (item ? "" : item.error().display());
  return item ? std::move(*item) : T{};
}

TEST(TwsConnectTest, HandshakeAtEachServerVersionOfTheBand) {
  for (const int version : {176, 177, 178}) {
    SCOPED_TRACE(version);
    FakeTws tws;
    Fields start_api;
    // The lambda plays the TWS side while connect_with runs the client. What it stores in
    // start_api is looked at after connect_with has returned.
    auto client =
        connect_with(tws, [&](FakeTws& t) { start_api = t.accept(version, "DU111,DU222,", 1001); });
    ASSERT_TRUE(client.has_value()) << client.error().display();
    // Message 71 in version 2, then the client id 2001 and an empty last field.
    EXPECT_EQ(start_api, (Fields{"71", "2", "2001", ""}));
    EXPECT_EQ((*client)->server_version(), version);
    EXPECT_EQ((*client)->connection_time(), "20250106 09:30:00 EST");
    // Order ids and request ids share one counter seeded by nextValidId.
    EXPECT_EQ((*client)->next_order_id(), 1001);
    EXPECT_EQ((*client)->next_order_id(), 1002);
  }
}

TEST(TwsConnectTest, AccountsAndNextIdInEitherOrder) {
  FakeTws tws;
  // The next id (message 9) is sent ahead of the accounts (message 15). Connecting needs both, so
  // it must neither finish on the first of them nor insist on an order.
  auto client = connect_with(tws, [](FakeTws& t) {
    EXPECT_TRUE(t.read_handshake());
    t.send({"178", "x"});
    // Takes startApi off the wire, so that the two replies come after the request, as in a real
    // session.
    t.read_message();
    t.send({"9", "1", "7"});
    t.send({"15", "1", "DU9"});
  });
  ASSERT_TRUE(client.has_value()) << client.error().display();
  EXPECT_EQ((*client)->next_order_id(), 7);
}

// Each case plays a TWS that breaks off or goes wrong at a different step of connecting. The error
// text has to tell them apart, and a part of it is enough to match.
TEST(TwsConnectTest, Refusals) {
  const struct {
    const char* name;
    std::function<void(FakeTws&)> serve;
    const char* error_part;
  } cases[] = {
      {"server version below the band",
       [](FakeTws& t) {
         // The handshake is read first, so the client has sent its greeting before the bad version
         // arrives. 175 and 179 lie directly outside the accepted band of 176 to 178, one at each
         // end.
         t.read_handshake();
         t.send({"175", "x"});
       },
       "unsupported server version 175"},
      {"server version above the band",
       [](FakeTws& t) {
         t.read_handshake();
         t.send({"179", "x"});
       },
       "unsupported server version 179"},
      {"closed before the version reply",
       [](FakeTws& t) {
         t.read_handshake();
         t.close();
       },
       "connection reset or closed by TWS during the handshake"},
      {"closed after startApi",
       [](FakeTws& t) {
         t.read_handshake();
         t.send({"178", "x"});
         t.read_message();
         t.close();
       },
       "connection reset or closed by TWS during the handshake"},
      {"client id in use",
       [](FakeTws& t) {
         t.read_handshake();
         t.send({"178", "x"});
         // This error comes only after startApi, the message that carries the client id. It has id
         // -1 and so belongs to no request, yet it must end the connect with a text naming the id,
         // 2001.
         t.read_message();
         t.send_bars(
             "4|2|-1|326|Unable to connect as the client id is already in use. Retry with a unique "
             "client id.|");
       },
       "client id 2001 is already in use"},
      {"no version reply", [](FakeTws& t) { t.read_handshake(); }, "no reply from TWS within"},
      {"accounts never sent",
       [](FakeTws& t) {
         t.read_handshake();
         t.send({"178", "x"});
         t.read_message();
         // The next id alone is not enough: without the accounts the client has to give up when
         // its time runs out.
         t.send({"9", "1", "1"});
       },
       "did not send the managed accounts and next order id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTws tws;
    ClientOptions options = fast_options();
    // Some cases end only by running out of time, so both limits are cut to 300ms to keep the test
    // short.
    options.handshake_timeout = 300ms;
    options.ready_timeout = 300ms;
    auto client = connect_with(tws, c.serve, 2001, options);
    ASSERT_FALSE(client.has_value());
    EXPECT_NE(text_of(client.error()).find(c.error_part), std::string::npos)
        << text_of(client.error());
  }
}

TEST(TwsConnectTest, ClosedPortIsRefused) {
  // A port that was just free: nothing listens on it.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which makes bind pick a free one. getsockname then reads back which it was,
  // and closing the socket gives it up without anyone having listened on it.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(probe);
  // The port is held in network byte order and must be turned round with ntohs before it is
  // printed.
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  auto client = TwsClient::connect(address, 2001, fast_options());
  ASSERT_FALSE(client.has_value());
  EXPECT_NE(text_of(client.error()).find("Connection refused"), std::string::npos)
      << text_of(client.error());

  // An address without a port must fail with a text that names the expected form.
  auto bad = TwsClient::connect("no-port-here", 2001, fast_options());
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(text_of(bad.error()).find("host:port"), std::string::npos);
}

// Gives each test its own connected client and the scripted TWS at the other end. The test thread
// plays TWS by reading requests and sending replies.
class TwsSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = connected_client(tws_);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use client_
    // without checking it.
    ASSERT_TRUE(client_);
  }
  // Declared before client_ and so destroyed after it: the client shuts down while its peer still
  // exists.
  FakeTws tws_;
  std::shared_ptr<TwsClient> client_;
};

TEST_F(TwsSessionTest, OneShotRequests) {
  {
    SCOPED_TRACE("managed accounts");
    // The call blocks until its reply comes, so it runs on a thread of its own while this one
    // answers. With a deferred launch it would start only at get(), and read_message would wait
    // for a request not yet sent.
    auto accounts = std::async(std::launch::async, [&] { return client_->managed_accounts(); });
    EXPECT_EQ(tws_.read_message(), (Fields{"17", "1"}));
    tws_.send({"15", "1", "DU333,DU111"});
    EXPECT_EQ(expect_item(accounts.get()), (std::vector<std::string>{"DU333", "DU111"}));
  }
  {
    SCOPED_TRACE("next valid id never lowers the counter");
    auto next = std::async(std::launch::async, [&] { return client_->request_next_valid_id(); });
    EXPECT_EQ(tws_.read_message(), (Fields{"8", "1", "1"}));
    tws_.send({"9", "1", "500"});
    EXPECT_EQ(expect_item(next.get()), 500);
    // The id from the reply is the next one handed out: 500 itself, not 501.
    EXPECT_EQ(client_->next_order_id(), 500);
  }
  {
    SCOPED_TRACE("matching symbols");
    auto found = std::async(std::launch::async, [&] { return client_->matching_symbols("AAP"); });
    const auto request = tws_.read_message();
    // Checked before request[1] is used. This request has no version field, so its id is at index
    // 1; in the contract details request below it is at index 2. Replies must repeat the id to
    // reach the waiting call.
    ASSERT_EQ(request.size(), 3u);
    tws_.send(
        {"79", request[1], "1", "265598", "AAPL", "STK", "NASDAQ", "USD", "0", "APPLE INC", ""});
    const auto samples = expect_item(found.get());
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].contract.symbol, "AAPL");
  }
  {
    SCOPED_TRACE("contract details of an unknown contract: error 200 ends it empty");
    auto details = std::async(std::launch::async,
                              [&] { return client_->contract_details(stock_contract("ZZZZ")); });
    const auto request = tws_.read_message();
    ASSERT_GE(request.size(), 3u);
    // Error 200 carries the request's id but counts as an answer, "no such contract", so the
    // caller gets an empty list and not an error.
    tws_.send(
        {"4", "2", request[2], "200", "No security definition has been found for the request", ""});
    EXPECT_TRUE(expect_item(details.get()).empty());
  }
  {
    SCOPED_TRACE("contract details, two contracts");
    auto details = std::async(std::launch::async,
                              [&] { return client_->contract_details(stock_contract("AAPL")); });
    const auto request = tws_.read_message();
    ASSERT_GE(request.size(), 3u);
    const std::string id = request[2];
    for (const char* exchange : {"NASDAQ", "MEXI"}) {
      tws_.send_bars(
          "10|" + id +
          "|AAPL|STK||0||SMART|USD|AAPL|NMS|NMS|265598|0.01||LMT|SMART|1|0|APPLE INC|" + exchange +
          "||Tech|Comp|Comp|US/Eastern|20250106:0400-20250106:2000|x||0|0|1|||||COMMON|1|1|100|");
    }
    // The rows are collected until this end message with the same id arrives, and only then does
    // the call return. The list keeps the order of arrival, which puts MEXI at index 1.
    tws_.send({"52", "1", id});
    const auto found = expect_item(details.get());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].contract.primary_exchange, "MEXI");
  }
}

TEST_F(TwsSessionTest, ErrorsEndOnlyTheirRequest) {
  // Two requests with the same arguments, so the id alone decides which of them a reply or an
  // error belongs to.
  auto first = client_->account_summary("All", "NetLiquidation");
  auto second = client_->account_summary("All", "NetLiquidation");
  ASSERT_TRUE(first && second);
  // Requests arrive in the order they were made, so the first one read belongs to first.
  const auto first_id = tws_.read_message().at(2);
  const auto second_id = tws_.read_message().at(2);
  // Notices, with the request's id or with none, fail nothing.
  tws_.send({"4", "2", "-1", "2158", "Sec-def data farm connection is OK:secdefnj", ""});
  tws_.send({"4", "2", first_id, "2109", "Order Event Warning", ""});
  tws_.send({"4", "2", second_id, "322",
             "Error processing request: Maximum number of account summary requests exceeded", ""});
  // Message numbers mean different things in each direction: 63 from TWS is a summary row, while
  // 63 from the client, checked further down, cancels the summary.
  tws_.send({"63", "1", first_id, "DU111", "NetLiquidation", "100000.50", "USD"});
  tws_.send({"64", "1", first_id});

  // The first item is the row, which shows that the warning 2109 sent with this id was not put
  // into the stream. The value stays text, so its trailing zero survives.
  const auto entry = expect_item(first->next(2s));
  EXPECT_EQ(std::get<AccountSummaryEntry>(entry).value, "100000.50");
  EXPECT_TRUE(std::holds_alternative<AccountSummaryEnd>(expect_item(first->next(2s))));

  auto refused = second->next(2s);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(text_of(refused.error()).find("TWS error 322"), std::string::npos)
      << text_of(refused.error());

  first->cancel();
  // The end marker closes the listing but not the subscription, so cancel() still has to tell TWS.
  EXPECT_EQ(tws_.read_message(), (Fields{"63", "1", first_id}));
  EXPECT_TRUE(client_->connected());
}

TEST_F(TwsSessionTest, PositionsStreamUntilCancelled) {
  auto positions = client_->positions();
  ASSERT_TRUE(positions);
  EXPECT_EQ(tws_.read_message(), (Fields{"61", "1"}));
  tws_.send_bars("61|3|DU111|265598|AAPL|STK||0.0|||NASDAQ|USD|AAPL|NMS|100|187.5|");
  tws_.send_bars("62|1|");
  tws_.send_bars("61|3|DU111|265598|AAPL|STK||0.0|||NASDAQ|USD|AAPL|NMS|0|187.5|");
  EXPECT_EQ(std::get<PositionMessage>(expect_item(positions->next(2s))).position, 100);
  EXPECT_TRUE(std::holds_alternative<PositionEnd>(expect_item(positions->next(2s))));
  // This row was sent after the end marker, which only closes the first listing. A position of 0
  // is delivered like any other, as it tells the reader that the holding is gone.
  EXPECT_EQ(std::get<PositionMessage>(expect_item(positions->next(2s))).position, 0);
  // try_next answers in two layers: the outer result says whether the stream is alive, the inner
  // one whether an item was waiting. Here it is alive and empty.
  auto nothing = positions->try_next();
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->has_value());
  auto late = positions->next(50ms);
  ASSERT_FALSE(late.has_value());
  // Running out of time is reported as an error but does not end the stream: the cancel below
  // still goes out.
  EXPECT_NE(text_of(late.error()).find(kTimedOutText), std::string::npos);
  positions->cancel();
  EXPECT_EQ(tws_.read_message(), (Fields{"64", "1"}));
  // After the cancel the outer result fails, so a reader can tell an ended stream from an empty
  // one.
  EXPECT_FALSE(positions->try_next().has_value());
}

TEST_F(TwsSessionTest, OrderTrafficReachesStreamsSnapshotsAndCancels) {
  auto stream = client_->order_updates();
  auto snapshot = client_->all_open_orders();
  ASSERT_TRUE(stream && snapshot);
  // The first message on the wire is the snapshot's request: order_updates only listens and sends
  // nothing.
  EXPECT_EQ(tws_.read_message(), (Fields{"16", "1"}));
  // An order status carries no request id, so it goes to both listeners. Each gets its own copy,
  // and reading one does not take from the other.
  tws_.send_bars("3|42|Submitted|0|100|0|1376263741|0|0|2001||0|");
  tws_.send_bars("53|1|");
  // An order's own rejection is order traffic; so is a notice with no id.
  tws_.send_bars("4|2|43|201|Order rejected - reason:|");
  tws_.send_bars("4|2|-1|1100|Connectivity between IB and TWS has been lost.|");

  EXPECT_EQ(std::get<OrderStatus>(expect_item(snapshot->next(2s))).status, "Submitted");
  EXPECT_TRUE(std::holds_alternative<OpenOrderEnd>(expect_item(snapshot->next(2s))));
  EXPECT_FALSE(snapshot->next(2s).has_value());  // the snapshot is over

  EXPECT_EQ(std::get<OrderStatus>(expect_item(stream->next(2s))).order_id, 42);
  // The rejection follows the status directly, so the end message 53 went to the snapshot alone.
  EXPECT_EQ(std::get<ErrorMessage>(expect_item(stream->next(2s))).code, 201);
  EXPECT_EQ(std::get<ErrorMessage>(expect_item(stream->next(2s))).code, 1100);

  auto cancel = client_->cancel_order(42, "");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(tws_.read_message(), (Fields{"4", "1", "42", ""}));
  tws_.send_bars("3|42|Cancelled|0|100|0|1376263741|0|0|2001||0|");
  tws_.send_bars("4|2|42|202|Order Canceled - reason:|");
  // The cancel stream starts with what arrives after the request; the earlier "Submitted" for the
  // same order is not replayed. The general stream sees the new status too.
  EXPECT_EQ(std::get<OrderStatus>(expect_item(cancel->next(2s))).status, "Cancelled");
  EXPECT_EQ(std::get<ErrorMessage>(expect_item(cancel->next(2s))).code, 202);
  EXPECT_EQ(std::get<OrderStatus>(expect_item(stream->next(2s))).status, "Cancelled");

  auto not_found = client_->cancel_order(77, "");
  ASSERT_TRUE(not_found);
  tws_.read_message();
  tws_.send_bars("4|2|77|10147|OrderId 77 that needs to be cancelled is not found.|");
  // The code 10147 comes twice: first as an item, so the reader sees the message itself, then as
  // the error that ends the stream, since no further status will come for an order TWS doesn't
  // know.
  EXPECT_EQ(std::get<ErrorMessage>(expect_item(not_found->next(2s))).code, 10147);
  auto ended = not_found->next(2s);
  ASSERT_FALSE(ended.has_value());
  EXPECT_NE(text_of(ended.error()).find("TWS error 10147"), std::string::npos);
}

TEST(TwsPlaceOrderTest, EncodedForTheAgreedServerVersion) {
  // These two versions differ by one field in the order payload, so an encoder given the wrong
  // version would show up here.
  for (const int version : {176, 178}) {
    SCOPED_TRACE(version);
    FakeTws tws;
    auto client = connected_client(tws, version);
    ASSERT_TRUE(client);
    const OrderRequest order{.action = "BUY",
                             .total_quantity = 10,
                             .order_type = "LMT",
                             .lmt_price = 195.5,
                             .tif = "DAY",
                             .account = "DU111"};
    const auto id = client->next_order_id();
    ASSERT_TRUE(client->place_order(id, stock_contract("AAPL"), order));
    const auto sent = tws.read_message();
    // The fields read are joined back into a payload and compared with the encoder's output, which
    // has its own field tests. This test covers only the version and id passed to it.
    EXPECT_EQ(testing::payload_of(sent),
              encode_place_order(version, id, stock_contract("AAPL"), order).value());
  }
}

TEST_F(TwsSessionTest, PnlAndMarketData) {
  auto pnl = client_->pnl("DU111", "");
  ASSERT_TRUE(pnl);
  const auto pnl_request = tws_.read_message();
  EXPECT_EQ(pnl_request.size(), 4u);
  // The middle number is the largest double, which stands for "no value" and must come out as an
  // empty optional, not as a huge profit.
  tws_.send({"94", pnl_request.at(1), "12.5", "1.7976931348623157E308", "3"});
  EXPECT_EQ(expect_item(pnl->next(2s)),
            (PnlMessage{std::stoi(pnl_request[1]), 12.5, std::nullopt, 3.0}));

  ASSERT_TRUE(client_->request_market_data_type(MarketDataType::Delayed));
  EXPECT_EQ(tws_.read_message(), (Fields{"59", "1", "3"}));
  auto quotes = client_->market_data(stock_contract("AAPL"));
  ASSERT_TRUE(quotes);
  const auto id = tws_.read_message().at(2);
  tws_.send({"58", "1", id, "3"});
  // This code carries the request's id but is a notice: the ticks after it must still arrive.
  tws_.send({"4", "2", id, "10167",
             "Requested market data is not subscribed. Displaying delayed market data.", ""});
  tws_.send({"1", "6", id, "66", "195.5", "300", "0"});
  // Had this tick reached the quote, it would have replaced the bid of 195.5 with 1.0.
  tws_.send({"1", "6", "99999", "1", "1.0", "1", "0"});  // no such request: dropped
  tws_.send({"2", "6", id, "70", "200"});
  StockQuote quote;
  // Four of the messages above carry this id, and four items are read. Each is the whole quote so
  // far, so keeping the last one is enough.
  for (int i = 0; i < 4; ++i) quote = expect_item(quotes->next(2s));
  EXPECT_EQ(quote, (StockQuote{.bid = 195.5, .bid_size = 300, .ask_size = 200, .delayed = true}));
  quotes->cancel();
  EXPECT_EQ(tws_.read_message(), (Fields{"2", "2", id}));

  // A failure code ends the request; no cancel follows it.
  auto refused = client_->market_data(stock_contract("MSFT"));
  ASSERT_TRUE(refused);
  const auto refused_id = tws_.read_message().at(2);
  tws_.send({"4", "2", refused_id, "354", "Requested market data is not subscribed.", ""});
  auto failed = refused->next(2s);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(text_of(failed.error()).find("TWS error 354"), std::string::npos);
  refused->cancel();
  pnl->cancel();
  // The next message on the wire is the cancel for the profit request, which shows that cancelling
  // the refused one sent nothing.
  EXPECT_EQ(tws_.read_message(), (Fields{"93", pnl_request[1]}));
}

TEST_F(TwsSessionTest, AConnectionTwsClosesAfterAnErrorNamesTheError) {
  auto stream = client_->order_updates();
  ASSERT_TRUE(stream);
  // The error has no request id, so it ends no request by itself. It must be remembered, because
  // the close that follows gives no reason of its own.
  tws_.send({"4", "2", "-1", "100",
             "Max rate of messages per second has been exceeded:max=50 rec=51 (1)", ""});
  tws_.close();
  Result<OrderEvent> item = stream->next(2s);
  // Items that came before the close are delivered first. The loop below then reads until the
  // stream fails, and that last error is the one compared.
  ASSERT_TRUE(item) << "the error itself comes first";
  while (item) item = stream->next(2s);
  EXPECT_TRUE(item.error().is<BrokerError>());
  EXPECT_EQ(item.error().display(),
            "TWS closed the connection after error 100: Max rate of messages per second has been "
            "exceeded:max=50 rec=51 (1)");
}

TEST_F(TwsSessionTest, BadFramesAreSkipped) {
  auto stream = client_->order_updates();
  ASSERT_TRUE(stream);
  tws_.send_bars("3|42|Filled|");                  // truncated orderStatus
  tws_.send_bars("3|x|Filled|1|0|0|0|0|0|0||0|");  // malformed id
  tws_.send_bars("777|1|2|3|");                    // unknown message id
  tws_.send_raw(encode_frame(""));                 // empty frame
  tws_.send_bars("3|42|Filled|100|0|1.5|1|0|1.5|2001||0|");
  // The first item is the one good status: the bad frames give neither an item nor an error. The
  // length prefix tells where the next message starts, so a frame that can't be read costs only
  // itself.
  const auto status = std::get<OrderStatus>(expect_item(stream->next(2s)));
  EXPECT_EQ(status.status, "Filled");
  EXPECT_TRUE(client_->connected());
}

TEST_F(TwsSessionTest, DroppedConnectionFailsEveryWaiter) {
  auto stream = client_->order_updates();
  auto pnl = client_->pnl("DU111", "");
  ASSERT_TRUE(stream && pnl);
  // Takes the profit request off the wire, so that the next message read is the one for contract
  // details.
  tws_.read_message();
  // Waiters blocked without a deadline, and a one-shot request in flight.
  auto blocked_pnl = std::async(std::launch::async, [&] { return pnl->next(); });
  auto blocked_stream = std::async(std::launch::async, [&] { return stream->next(); });
  auto details = std::async(std::launch::async,
                            [&] { return client_->contract_details(stock_contract("AAPL")); });
  // Waits until the request has arrived, so that the close hits a call that is already waiting for
  // its reply.
  tws_.read_message();
  tws_.close();
  EXPECT_FALSE(blocked_pnl.get().has_value());
  EXPECT_FALSE(blocked_stream.get().has_value());
  auto failed = details.get();
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(text_of(failed.error()).find("TWS closed the connection"), std::string::npos)
      << text_of(failed.error());
  EXPECT_FALSE(client_->connected());
  // New requests fail at once.
  EXPECT_FALSE(client_->positions().has_value());
  EXPECT_FALSE(client_->managed_accounts().has_value());
}

TEST_F(TwsSessionTest, DroppingTheClientEndsItsSubscriptions) {
  auto stream = client_->order_updates();
  ASSERT_TRUE(stream);
  auto blocked = std::async(std::launch::async, [&] { return stream->next(); });
  // Drops the test's pointer to the client while a reader may be blocked. The stream has to end
  // although its own handle lives on, whether the other thread is already inside next() or only
  // about to call it.
  client_.reset();
  EXPECT_FALSE(blocked.get().has_value());
  // Cancelling after the client is gone is harmless.
  stream->cancel();
}

TEST_F(TwsSessionTest, OversizedFrameEndsTheConnection) {
  auto stream = client_->order_updates();
  ASSERT_TRUE(stream);
  // Only the length prefix is sent. 0x01000000 is 16,777,216, and the client has to refuse it from
  // these four bytes without waiting for a payload. The explicit 4 keeps the zero bytes in the
  // string.
  tws_.send_raw(std::string("\x01\x00\x00\x00", 4));  // 16 MiB: one over the limit
  auto ended = stream->next(2s);
  ASSERT_FALSE(ended.has_value());
  EXPECT_NE(text_of(ended.error()).find("exceeds the limit"), std::string::npos)
      << text_of(ended.error());
  // After a refused length there is no telling where the next message starts, so the connection
  // can't go on, unlike with the bad frames above.
  EXPECT_FALSE(client_->connected());
}

// A message of the largest payload allowed is read whole and routed, and the
// connection goes on; the fuzz targets never reach that size.
TEST_F(TwsSessionTest, MessageAtTheSizeLimitIsRouted) {
  auto summary = client_->account_summary("All", "NetLiquidation");
  ASSERT_TRUE(summary);
  const auto id = tws_.read_message().at(2);
  Fields fields = {"63", "1", id, "DU111", "", "100.5", "USD"};
  std::size_t size = 0;
  // Adds up the payload with an empty tag, one extra byte per field for its NUL. With an id of n
  // digits that is 23 + n bytes, and the tag then fills the rest up to exactly kMaxPayload.
  for (const auto& field : fields) size += field.size() + 1;
  fields[4] = std::string(kMaxPayload - size, 'T');
  tws_.send(fields);
  tws_.send({"64", "1", id});

  const auto entry = expect_item(summary->next(10s));
  // Whole through the framing and the routing; the record's text is then
  // cut to its bound like any other tag.
  EXPECT_EQ(std::get<AccountSummaryEntry>(entry).tag,
            std::string(kIdTextBytes - kCutMark.size(), 'T') + std::string(kCutMark));
  // The value stands after the huge tag, so reading it correctly shows that cutting the tag did
  // not shift the later fields.
  EXPECT_EQ(std::get<AccountSummaryEntry>(entry).value, "100.5");
  EXPECT_TRUE(std::holds_alternative<AccountSummaryEnd>(expect_item(summary->next(2s))));
  EXPECT_TRUE(client_->connected());
}

TEST_F(TwsSessionTest, BurstIsPacedToFiftyPerSecond) {
  constexpr int kBurst = 200;
  // The sender has its own thread so that this one can note the moment each message arrives.
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0; i < kBurst; ++i) {
      if (!client_->request_market_data_type(MarketDataType::Live)) return false;
    }
    return true;
  });
  std::vector<std::chrono::steady_clock::time_point> arrived;
  for (int i = 0; i < kBurst; ++i) {
    // An empty message means that nothing more could be read. The loop stops, and the count below
    // reports the shortfall.
    if (tws_.read_message().empty()) break;
    arrived.push_back(std::chrono::steady_clock::now());
  }
  ASSERT_TRUE(sender.get());
  ASSERT_EQ(arrived.size(), static_cast<std::size_t>(kBurst));
  // The connect sequence already spent two of the first window's 50 messages.
  for (std::size_t i = 50; i < arrived.size(); ++i) {
    // The same check as in the pacer's own test, this time with real time and at the receiving
    // end.
    ASSERT_GE(arrived[i] - arrived[i - 50], 1s) << "message " << i;
  }
  const double seconds = std::chrono::duration<double>(arrived.back() - arrived.front()).count();
  // 200 arrivals have 199 gaps between them. With two places used up by the connect, 48 messages
  // go at once, 50 each after 1, 2 and 3 seconds and the last two after 4, which makes 199 / 4 =
  // 49.75. Without those two the burst would end after 3 seconds, at about 66 per second, although
  // the pacing would be the same.
  const double rate = (kBurst - 1) / seconds;
  RecordProperty("messages_per_second", std::to_string(rate));
  EXPECT_LE(rate, 50.0);
}

}  // namespace
}  // namespace quilldesk::tws

// Orders: place → Submitted → Filled at each server version, resting limit
// orders, modification, cancellation, open-order snapshots and rejections.
#include <gtest/gtest.h>

#include "tws_test_client.hpp"

namespace quilldesk::twssim::test {
namespace {

// The fields of an openOrder the connector reads, located the way a decoder
// following the protocol notes finds them (FA profile at 176, delta-neutral
// block when its order type is not empty).
struct OpenOrderView {
  // Values stay as the text received, so comparisons also catch a change of formatting such as
  // "10" against "10.0". The order of the members must match the braced return in view_open_order.
  std::string order_id, symbol, action, quantity, type, limit, tif, account, outside_rth, status;
  std::size_t fields = 0;
  // Length worked out from the optional blocks. Comparing it with the real length catches a field
  // added or lost after the last one read.
  std::size_t expected_fields = 0;
};

// Turns a raw openOrder into named fields by shifting fixed positions past the optional blocks. At
// 178 with an empty delta-neutral type the status is field 85 of 127; at 176 the extra field moves
// it to 86 of 128. A filled delta-neutral type adds 8 to both. A frame that is too short makes
// at() throw.
OpenOrderView view_open_order(const Fields& f, int server_version) {
  const std::size_t fa = server_version == 176 ? 1 : 0;
  const std::size_t dn = f.at(61 + fa).empty() ? 0 : 8;
  // The later offsets count on these three lists being empty, because entries in them would push
  // the status further along.
  EXPECT_EQ(f.at(70 + fa + dn), "0");  // combo legs
  EXPECT_EQ(f.at(71 + fa + dn), "0");  // order combo legs
  EXPECT_EQ(f.at(72 + fa + dn), "0");  // smart combo routing params
  return {f[1],     f[3],         f[13], f[14], f[15],
          f[16],    f[18],        f[20], f[26], f.at(85 + fa + dn),
          f.size(), 127 + fa + dn};
}

// Zeros remain if no bid or ask tick arrives, so a caller can notice a missing quote by checking
// that the ask is above the bid.
struct Quote {
  double bid = 0, ask = 0;
};

// Asks for a snapshot and reads until its end marker 57, or until a wait finds nothing more.
// Reading up to the marker matters because leftover ticks would otherwise turn up in the tests
// that check the very next frame.
Quote snapshot(TwsClient& c, const std::string& symbol, int req_id) {
  c.send(req_mkt_data(req_id, symbol, true));
  Quote q;
  const std::string id = std::to_string(req_id);
  while (auto f = c.wait_for([&](const Fields& x) { return x.size() > 2 && x[2] == id; })) {
    if ((*f)[0] == "1" && (*f)[3] == "1") q.bid = double_at(*f, 4);
    if ((*f)[0] == "1" && (*f)[3] == "2") q.ask = double_at(*f, 4);
    if ((*f)[0] == "57") break;
  }
  return q;
}

// The message id is tested first, so fields 1 and 2 are read only from orderStatus frames.
bool is_status(const Fields& f, int order_id, std::string_view status) {
  return f[0] == "3" && f[1] == std::to_string(order_id) && f[2] == status;
}

// Walks a market buy through the whole message sequence: openOrder, Submitted, execDetails,
// Filled, openOrder again, commissionReport. It runs at each version because the layouts of
// openOrder and execDetails differ between them.
TEST(TwssimOrders, MarketOrderIsSubmittedThenFilledAtEachServerVersion) {
  for (int version : {176, 177, 178}) {
    SCOPED_TRACE(version);
    TwsSimOptions o = quiet_options();
    o.server_version = version;
    RunningSim sim(o);
    auto s = open_session(sim.port, 2001);
    ASSERT_TRUE(s);
    // The quote is taken before the order, and the test does not step the market afterwards, so
    // the fill price can be compared with this ask exactly.
    const Quote q = snapshot(*s->client, "AAPL", 100);
    ASSERT_GT(q.ask, q.bid);

    const int id = s->next_order_id;
    // The order is encoded for the same version the server runs at. A mismatch would be refused,
    // as the rejection test shows.
    s->client->send(place_order({.order_id = id, .quantity = "10"}, version));
    auto open = s->client->wait_for_id(5);
    ASSERT_TRUE(open);
    const OpenOrderView v = view_open_order(*open, version);
    EXPECT_EQ(v.fields, v.expected_fields);
    EXPECT_EQ(v.order_id, std::to_string(id));
    EXPECT_EQ(v.symbol, "AAPL");
    EXPECT_EQ(v.action, "BUY");
    EXPECT_EQ(v.quantity, "10");
    EXPECT_EQ(v.type, "MKT");
    EXPECT_EQ(v.tif, "DAY");
    EXPECT_EQ(v.account, "DU1234567");
    EXPECT_EQ(v.outside_rth, "0");
    EXPECT_EQ(v.status, "Submitted");
    // Using next() and not a filtered wait requires the status to follow the openOrder directly.
    auto submitted = s->client->next();
    ASSERT_TRUE(submitted);
    ASSERT_TRUE(is_status(*submitted, id, "Submitted"));
    EXPECT_EQ(submitted->size(), 12u);
    // Field 3 is the filled quantity and field 4 the remaining one. They start at 0 and 10 and
    // have swapped to 10 and 0 once the order is filled.
    EXPECT_EQ((*submitted)[3], "0");
    EXPECT_EQ((*submitted)[4], "10");

    std::vector<Fields> between;
    // Frames skipped while waiting are collected, which lets the test demand that exactly one
    // message stands between Submitted and Filled.
    auto filled = s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Filled"); },
                                      3s, &between);
    ASSERT_TRUE(filled);
    EXPECT_EQ((*filled)[3], "10");
    EXPECT_EQ((*filled)[4], "0");
    EXPECT_DOUBLE_EQ(double_at(*filled, 5), q.ask);  // a buy takes the ask
    ASSERT_EQ(between.size(), 1u);
    EXPECT_EQ(between[0][0], "11");  // execDetails first
    // execDetails is one field longer from version 178 on.
    EXPECT_EQ(between[0].size(), version >= 178 ? 32u : 31u);
    auto open_filled = s->client->wait_for_id(5);
    ASSERT_TRUE(open_filled);
    EXPECT_EQ(view_open_order(*open_filled, version).status, "Filled");
    EXPECT_TRUE(s->client->wait_for_id(59));  // commissionReport

    // A filled order is no longer open, and its id is used up.
    s->client->send({"16", "1"});
    auto end = s->client->next();
    ASSERT_TRUE(end);
    // The end marker comes at once, with no openOrder before it, so the filled order is not
    // listed.
    EXPECT_EQ((*end)[0], "53");
    s->client->send({"8", "1", "1"});
    auto next = s->client->wait_for_id(9);
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)[2], std::to_string(id + 1));
  }
}

TEST(TwssimOrders, LimitOrdersFillOnlyWhenTheyCrossTheQuote) {
  struct Case {
    std::string name;
    std::string action;
    double offset;  // from the far touch: ask for a buy, bid for a sell
    bool fills;
  };
  const Case cases[] = {
      {"buy above the ask", "BUY", +0.50, true},    {"buy at the ask", "BUY", 0, true},
      {"buy below the ask", "BUY", -0.01, false},   {"sell below the bid", "SELL", -0.50, true},
      {"sell above the bid", "SELL", +0.01, false},
  };
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 3);
  ASSERT_TRUE(s);
  // One quote serves all cases, which works because the test sends no market step between them.
  const Quote q = snapshot(*s->client, "MSFT", 100);
  int id = s->next_order_id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Raised before use, so the first order takes next_order_id + 1 and each later one a higher
    // id. Skipping an id is fine, but reusing one is not. Separate ids also keep orders left
    // resting by earlier cases apart.
    ++id;
    const double touch = c.action == "BUY" ? q.ask : q.bid;
    const std::string limit = fmt_price(touch + c.offset);
    s->client->send(place_order({.order_id = id,
                                 .symbol = "MSFT",
                                 .action = c.action,
                                 .quantity = "5",
                                 .type = "LMT",
                                 .limit = limit},
                                178));
    ASSERT_TRUE(
        s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Submitted"); }));
    auto filled = s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Filled"); },
                                      c.fills ? 3000ms : 300ms);
    EXPECT_EQ(filled.has_value(), c.fills);
    if (filled) {
      EXPECT_DOUBLE_EQ(double_at(*filled, 5), touch);  // at the touch, not at the limit
    }
  }
}

// Places a buy that does not trade at first and checks that market steps alone, with no further
// message from the client, bring the fill.
TEST(TwssimOrders, RestingLimitFillsWhenTheMarketComesToIt) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 3);
  ASSERT_TRUE(s);
  const Quote q = snapshot(*s->client, "AAPL", 100);
  const int id = s->next_order_id;
  // One cent under the ask is the nearest price that does not cross, so a small move is enough to
  // fill it.
  const std::string limit = fmt_price(q.ask - 0.01);
  s->client->send(place_order({.order_id = id, .type = "LMT", .limit = limit}, 178));
  ASSERT_TRUE(s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Submitted"); }));
  EXPECT_FALSE(
      s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Filled"); }, 200ms));
  // Seeded: within these steps the ask of seed 1 comes down to the limit.
  ASSERT_TRUE(sim.server->control("step 300"));
  auto filled = s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Filled"); });
  ASSERT_TRUE(filled);
  // The bound is not an equality because a step can carry the ask past the limit, in which case
  // the buyer gets the better price.
  EXPECT_LE(double_at(*filled, 5), std::stod(limit));
}

TEST(TwssimOrders, ImmediateOrCancelThatCannotTradeIsCancelledAtOnce) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 3);
  ASSERT_TRUE(s);
  const Quote q = snapshot(*s->client, "AAPL", 100);
  const int id = s->next_order_id;
  // A buy one below the bid is also below the ask, so nothing can trade immediately and the IOC
  // order has to end.
  s->client->send(place_order(
      {.order_id = id, .type = "LMT", .limit = fmt_price(q.bid - 1), .tif = "IOC"}, 178));
  ASSERT_TRUE(s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Submitted"); }));
  // The client sent no cancel. The very next frame after Submitted must already be the
  // cancellation.
  auto cancelled = s->client->next();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(is_status(*cancelled, id, "Cancelled"));
}

TEST(TwssimOrders, ResendingAWorkingOrderModifiesIt) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 3);
  ASSERT_TRUE(s);
  const Quote q = snapshot(*s->client, "TSLA", 100);
  const int id = s->next_order_id;
  // The spec is kept so that it can be sent again with the same order id, which is what turns the
  // second message into a modification.
  OrderSpec spec{.order_id = id,
                 .symbol = "TSLA",
                 .quantity = "3",
                 .type = "LMT",
                 .limit = fmt_price(q.bid - 1),
                 .outside_rth = "1"};
  s->client->send(place_order(spec, 178));
  auto resting = s->client->wait_for_id(5);
  ASSERT_TRUE(resting);
  EXPECT_EQ(view_open_order(*resting, 178).outside_rth, "1");  // echoed as placed
  // Reads past the answers to the first order, so that the next openOrder belongs to the
  // modification.
  ASSERT_TRUE(s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Submitted"); }));
  // The new limit is above the ask, so the modified order can trade at once where the first
  // version could not.
  spec.limit = fmt_price(q.ask + 1);
  spec.quantity = "4";
  s->client->send(place_order(spec, 178));
  auto open = s->client->wait_for_id(5);
  ASSERT_TRUE(open);
  EXPECT_EQ(view_open_order(*open, 178).quantity, "4");
  auto filled = s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Filled"); });
  ASSERT_TRUE(filled);
  // The fill is 4, neither 3 nor 7: the new quantity replaces the old one and is not added to it.
  EXPECT_EQ((*filled)[3], "4");
}

TEST(TwssimOrders, CancelAnswersCancelledThen202AndRefusesWhatCannotBeCancelled) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 2001);
  ASSERT_TRUE(s);
  const Quote q = snapshot(*s->client, "AAPL", 100);
  const int id = s->next_order_id;
  // Five below the bid keeps the order resting until it is cancelled.
  s->client->send(place_order(
      {.order_id = id, .type = "LMT", .limit = fmt_price(q.bid - 5), .tif = "GTC"}, 178));
  ASSERT_TRUE(s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Submitted"); }));

  s->client->send({"4", "1", std::to_string(id), ""});
  // The three answers are read with next(), so both their order and the absence of anything
  // between them are checked: orderStatus, openOrder, then the 202 notice.
  auto cancelled = s->client->next();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(is_status(*cancelled, id, "Cancelled"));
  EXPECT_EQ((*cancelled)[4], "10");  // remaining
  auto open = s->client->next();
  ASSERT_TRUE(open);
  EXPECT_EQ(view_open_order(*open, 178).status, "Cancelled");
  EXPECT_EQ(view_open_order(*open, 178).tif, "GTC");
  auto notice = s->client->next();
  ASSERT_TRUE(notice);
  EXPECT_EQ((*notice)[0], "4");
  EXPECT_EQ((*notice)[2], std::to_string(id));
  EXPECT_EQ((*notice)[3], "202");
  EXPECT_EQ((*notice)[4], "Order Canceled - reason:");

  struct Case {
    std::string name;
    int order_id;
    std::string code;
  };
  // The two codes tell apart an id whose order is already finished (10148) and an id for which no
  // order is known (10147).
  const Case refusals[] = {{"already cancelled", id, "10148"}, {"never placed", id + 50, "10147"}};
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    s->client->send({"4", "1", std::to_string(c.order_id), ""});
    auto err = s->client->next();
    ASSERT_TRUE(err);
    EXPECT_EQ((*err)[0], "4");
    EXPECT_EQ((*err)[2], std::to_string(c.order_id));
    EXPECT_EQ((*err)[3], c.code);
  }
  s->client->send({"16", "1"});
  auto end = s->client->next();
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)[0], "53");  // nothing open any more
}

// Checks who hears about an order: the owner and client 0 get its updates as they happen, while
// another client finds it only by asking for all open orders.
TEST(TwssimOrders, OpenOrderSnapshotsAndUpdatesAcrossClients) {
  RunningSim sim(quiet_options());
  auto owner = open_session(sim.port, 11);
  auto other = open_session(sim.port, 12);
  auto master = open_session(sim.port, 0);
  // All three sessions must exist before any is used, since each is dereferenced below.
  ASSERT_TRUE(owner && other && master);
  const Quote q = snapshot(*owner->client, "SPY", 100);
  // Clears the frames from connecting, so that the later check for silence on this client concerns
  // the order alone.
  other->client->drain(100ms);
  master->client->drain(100ms);

  const int id = owner->next_order_id;
  // A sell three above the ask cannot trade, so the order stays open through all the listings
  // below.
  owner->client->send(place_order({.order_id = id,
                                   .symbol = "SPY",
                                   .action = "SELL",
                                   .quantity = "2",
                                   .type = "LMT",
                                   .limit = fmt_price(q.ask + 3)},
                                  178));
  ASSERT_TRUE(
      owner->client->wait_for([&](const Fields& f) { return is_status(f, id, "Submitted"); }));
  // The master client sees every order's traffic, the other client none.
  EXPECT_TRUE(
      master->client->wait_for([&](const Fields& f) { return is_status(f, id, "Submitted"); }));
  EXPECT_TRUE(other->client->drain(200ms).empty());

  struct Case {
    std::string name;
    // Borrowed from the sessions above, which keep ownership and outlive the table.
    TwsClient* client;
    std::string request;
    bool lists_it;
  };
  const Case cases[] = {
      {"all open orders, other client", other->client.get(), "16", true},
      {"own open orders, other client", other->client.get(), "5", false},
      {"own open orders, owner", owner->client.get(), "5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.client->send({c.request, "1"});
    std::vector<Fields> got;
    // Collects everything sent before the end marker 53, so a listing can be checked for
    // completeness and for being empty.
    ASSERT_TRUE(c.client->wait_for_id(53, 3s, &got));
    if (c.lists_it) {
      // One open order is listed as a pair, openOrder followed by orderStatus.
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[0][0], "5");
      EXPECT_EQ(view_open_order(got[0], 178).account, "DU1234567");
      EXPECT_TRUE(is_status(got[1], id, "Submitted"));
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
  // Another client cannot cancel it.
  other->client->send({"4", "1", std::to_string(id), ""});
  auto err = other->client->wait_for_id(4);
  ASSERT_TRUE(err);
  // The other client gets the same code as for an id that was never placed, not one saying that
  // the order belongs to someone else.
  EXPECT_EQ((*err)[3], "10147");
}

// Each bad order must draw a single error under its own id and nothing else. The specs override
// one or two fields of an otherwise valid order, so the code can be traced to that change.
TEST(TwssimOrders, RejectionsNameTheOrderAndLeaveNoOrder) {
  struct Case {
    std::string name;
    OrderSpec spec;
    int version;  // the field layout sent
    std::string code;
  };
  // The server runs at 178 throughout, so the order encoded for 176 is refused over its field
  // layout before its contents matter. A buy limit of 190.005 falls between two cents.
  const Case cases[] = {
      {"unknown symbol", {.symbol = "ZZZZ"}, 178, "200"},
      {"layout of another server version", {}, 176, "320"},
      {"zero quantity", {.quantity = "0"}, 178, "434"},
      {"no account with two accounts", {.account = ""}, 178, "435"},
      {"account not managed", {.account = "DU999"}, 178, "321"},
      {"price off the tick", {.type = "LMT", .limit = "190.005"}, 178, "110"},
      {"limit order without a price", {.type = "LMT"}, 178, "321"},
      {"unsupported order type", {.type = "STP"}, 178, "201"},
      {"bad action", {.action = "HOLD"}, 178, "321"},
  };
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 5);
  ASSERT_TRUE(s);
  // Clears the opening messages, because the loop takes the very next frame as the answer.
  s->client->drain(100ms);
  int id = s->next_order_id;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderSpec spec = c.spec;
    // Each case gets a higher id of its own, so none can be refused as a duplicate in place of the
    // reason under test.
    spec.order_id = ++id;
    s->client->send(place_order(spec, c.version));
    auto err = s->client->next();
    ASSERT_TRUE(err);
    EXPECT_EQ((*err)[0], "4");
    EXPECT_EQ((*err)[2], std::to_string(id));
    EXPECT_EQ((*err)[3], c.code);
    // A short silence after the error shows that no openOrder or status follows.
    EXPECT_TRUE(s->client->drain(50ms).empty());
  }
  // An id at or below one already used is a duplicate.
  s->client->send(place_order({.order_id = ++id}, 178));
  ASSERT_TRUE(s->client->wait_for([&](const Fields& f) { return is_status(f, id, "Filled"); }));
  s->client->drain(100ms);
  // The first id belongs to the order just filled. The one below it was used by the last rejected
  // case and never became an order, yet it is refused too, since it is below an id already used.
  for (int dup : {id, id - 1}) {
    SCOPED_TRACE(dup);
    s->client->send(place_order({.order_id = dup}, 178));
    auto err = s->client->next();
    ASSERT_TRUE(err);
    EXPECT_EQ((*err)[3], "103");
  }
}

// Uses the position subscription as the witness: it first lists the holdings, then reports a fill,
// and falls silent after cancelPositions.
TEST(TwssimOrders, AFillMovesThePositionSeenBySubscribers) {
  RunningSim sim(quiet_options());
  auto s = open_session(sim.port, 5);
  ASSERT_TRUE(s);
  s->client->send({"61", "1"});
  std::vector<Fields> positions;
  ASSERT_TRUE(s->client->wait_for_id(62, 3s, &positions));
  std::vector<std::string> rows;
  for (auto& p : positions) {
    // Joins account, symbol, position and average cost into one string, so the whole listing can
    // be compared at once and in order.
    if (p[0] == "61") rows.push_back(p[2] + " " + p[4] + " " + p[14] + " " + p[15]);
  }
  // A holding of zero is listed as well, so a client cannot take the presence of a row for an open
  // position.
  EXPECT_EQ(rows, (std::vector<std::string>{"DU1234567 AAPL 100 185.2", "DU1234567 TSLA -50 250.1",
                                            "DU1234567 MSFT 0 0.0"}));

  // Buying 50 against a position of -50 leaves 0, and that zero must still be sent as an update.
  s->client->send(
      place_order({.order_id = s->next_order_id, .symbol = "TSLA", .quantity = "50"}, 178));
  auto update = s->client->wait_for_id(61);
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)[4], "TSLA");
  EXPECT_EQ((*update)[14], "0");  // the short is closed

  s->client->send({"64", "1"});  // cancelPositions: no more updates
  // The first order used next_order_id itself, so this one has to take the next higher number or
  // be refused as a duplicate.
  s->client->send(
      place_order({.order_id = s->next_order_id + 1, .symbol = "TSLA", .quantity = "1"}, 178));
  std::vector<Fields> after;
  // Waiting for the commissionReport makes sure the fill really happened. The frames skipped on
  // the way are kept and searched for a position update.
  ASSERT_TRUE(s->client->wait_for_id(59, 3s, &after));
  for (auto& f : after) EXPECT_NE(f[0], "61");
}

}  // namespace
}  // namespace quilldesk::twssim::test

// The working-order keys against a recording broker: + / - and e change
// the selected order (IBKR in place, DXtrade cancel-then-place once the
// cancel shows on the stream), K and F act on the whole account after a
// y/n question; every refusal sends nothing and says why.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app.hpp"
#include "help_overlay.hpp"
#include "keys.hpp"
#include "order_form.hpp"
#include "run_tui.hpp"
#include "screen_check.hpp"
#include "test_app.hpp"

namespace quilldesk::tui {
namespace {

using namespace std::chrono_literals;
using testing::account;
using testing::BrokerCall;
using testing::connect;
using testing::draw_screen;
using testing::position;
using testing::RecordingBroker;
using testing::test_app;

// Builds an order in status WORKING with nothing filled and DAY time in force. A MARKET order
// passes nullopt as its limit. The account is left unset, which stream_shows reads as belonging to
// DU1; a test that needs another status, account or fill changes the result afterwards.
Order working(std::string key, std::string symbol, std::string side, std::string type,
              double quantity, std::optional<double> limit, std::string time) {
  Order order;
  order.orderChainId = std::move(key);
  order.instrument = std::move(symbol);
  order.side = std::move(side);
  order.type = std::move(type);
  order.status = "WORKING";
  order.quantity = quantity;
  order.filledQuantity = 0.0;
  order.limitPrice = limit;
  order.timeInForce = "DAY";
  order.transactionTime = std::move(time);
  return order;
}

// A connected App on account DU1 with the orders table focused:
//   101 BUY 10 AAPL LIMIT 187.17   102 SELL 5 TSLA MARKET
//   103 AAPL FILLED                104 BUY 1 NVDA LIMIT of account DU2
//   105 BUY 3 AAPL STOP_LIMIT
class WorkingOrderKeys : public ::testing::TestWithParam<std::string> {
 public:  // the case tables' steps reach the fixture
  // The test parameter is the broker name, so a TEST_P body runs once as ibkr and once as dxtrade.
  void SetUp() override { connect_as(GetParam()); }

  // Replaces the App, the broker and the event channel, so a case table can call it before a case
  // and start from an App that an earlier case has not touched.
  void connect_as(const std::string& broker_name) {
    app_ = test_app();
    broker_ = connect(app_, broker_name);
    app_.state.apply(event::Accounts{{account("DU1", "DU1", true), account("DU2", "DU2", true)},
                                     account("DU1", "DU1", true)});
    // One long and one short position. The 100 AAPL also feed the position limit in the risk
    // tests, and the two rows are what F counts and closes.
    app_.state.positions = {position("AAPL", 100), position("TSLA", -50)};
    // A fixed time instead of the wall clock; the timeout case builds its later clock from this
    // value.
    app_.now = std::chrono::system_clock::time_point(std::chrono::hours(480000));
    add(working("101", "AAPL", "BUY", "LIMIT", 10, 187.17, "2025-03-04T14:05:09Z"));
    add(working("102", "TSLA", "SELL", "MARKET", 5, std::nullopt, "2025-03-04T14:05:08Z"));
    // It differs from a changeable order by its status alone, so the refusal for 103 and its
    // absence from the cancel-all count both come from FILLED.
    Order filled = working("103", "AAPL", "SELL", "LIMIT", 1, 190.0, "2025-03-04T14:05:07Z");
    filled.status = "FILLED";
    add(filled);
    Order other = working("104", "NVDA", "BUY", "LIMIT", 1, 470.0, "2025-03-04T14:05:06Z");
    // The one order with an account set. That keeps it out of the DU1 list in stream_shows and out
    // of the cancel-all count.
    other.account = "DU2";
    add(other);
    add(working("105", "AAPL", "BUY", "STOP_LIMIT", 3, 186.0, "2025-03-04T14:05:05Z"));
    app_.orders_focused = true;
    // The test keeps the sending end and the App gets the receiving one. Destroying the sender
    // closes the channel, which is how a case ends the stream.
    auto [sender, receiver] = make_channel<BrokerEvent>();
    events_.emplace(std::move(sender));
    app_.event_rx.emplace(std::move(receiver));
  }

  // The order is kept in two places: orders_ stands for the broker's own list, from which
  // stream_shows builds its events, and the session orders are the rows the keys act on. A test
  // that edits orders_ directly must also call add_session_order for the table to show the change.
  void add(Order order) {
    orders_.push_back(order);
    testing::add_session_order(app_, std::move(order));
  }

  // Looks the row up by order key, so tests do not depend on how the table sorts. If no row has
  // the key, the selection stays as it was.
  void select(const std::string& key) {
    for (std::size_t row = 0; row < app_.session_orders.size(); ++row) {
      if (app_.session_orders.key_at(row) == key) app_.orders_table.selected = row;
    }
  }

  // Goes through dispatch_key, so the same helper runs a normal key, types into the form or
  // answers a y/n question, depending on the mode the App is in.
  void press(char32_t ch) {
    (void)dispatch_key(app_, term::KeyEvent{.code = term::KeyCode::character(ch)});
  }
  void press(term::Key key) { (void)dispatch_key(app_, term::KeyEvent{.code = key}); }

  // The broker's new list for DU1, with order `key` changed by `change`.
  template <typename Change>
  void stream_shows(const std::string& key, Change change) {
    std::vector<Order> list;
    // The loop copies the order, so a change lasts for one event. A later call starts again from
    // orders_: showing 101 as WORKING and then as CANCELED applies the second change to the
    // original, not to the first result.
    for (Order order : orders_) {
      if (order.orderChainId == key) change(order);
      if (!order.account) list.push_back(order);
    }
    // An ASSERT in a helper returns from the helper and not from the test. The send merely queues
    // the event; the update that follows is where the App takes it in, so both steps are needed.
    ASSERT_TRUE(events_->send(event::Orders{"DU1", OrderList(std::move(list))}));
    update_before_draw(app_);
  }

  // The calls that trade: the quote subscriptions and look-ups left out.
  std::vector<BrokerCall> trading_call_records() const {
    std::vector<BrokerCall> calls;
    for (const BrokerCall& call : broker_->calls()) {
      // Filtering by exclusion means that a new kind of broker call counts as trading until it is
      // named here, so the tests that expect no trading calls notice it.
      if (call.op != "get_instrument_info" && call.op != "subscribe_quotes") calls.push_back(call);
    }
    return calls;
  }
  std::vector<std::string> trading_calls() const {
    std::vector<std::string> names;
    for (const BrokerCall& call : trading_call_records()) names.push_back(call.op);
    return names;
  }

  // Tells the shared tests which outcome to expect after a change: one modify_order call, or a
  // cancel_order followed by a new order.
  bool ibkr() const { return GetParam() == "ibkr"; }

  App app_ = test_app();
  std::shared_ptr<RecordingBroker> broker_;
  // Optional so that a case can reset it and thereby end the stream.
  std::optional<EventSender> events_;
  // In the order SetUp added them: index 0 is 101 and index 1 is 102, which tests rely on when
  // they edit an entry.
  std::vector<Order> orders_;
};

// The name generator puts the broker into the test name. It works because both values are plain
// letters, as gtest requires of such names.
INSTANTIATE_TEST_SUITE_P(Brokers, WorkingOrderKeys, ::testing::Values("ibkr", "dxtrade"),
                         [](const auto& info) { return info.param; });

TEST_P(WorkingOrderKeys, RefusalsSendNothingAndSayWhy) {
  struct Case {
    std::string name;
    std::string select;
    char32_t key;
    std::string status;
    // Does nothing by default, so a row whose refusal comes from the selected order itself can
    // leave it out.
    std::function<void(App&)> setup = [](App&) {};
  };
  const std::vector<Case> cases = {
      {"positions focused", "101", U'+',
       "+ - e change the selected order — Tab to the orders table",
       [](App& app) { app.orders_focused = false; }},
      {"filled", "103", U'+', "Order 103 is FILLED — only a working order can be changed"},
      {"filled, edit", "103", U'e', "Order 103 is FILLED — only a working order can be changed"},
      {"market", "102", U'-', "Order 102 is a MARKET order — + and - move a LIMIT order's price"},
      {"another account", "104", U'+',
       "Order 104 belongs to account DU2, not DU1 — switch account to change it"},
      {"another account, edit", "104", U'e',
       "Order 104 belongs to account DU2, not DU1 — switch account to change it"},
      {"stop limit, edit", "105", U'e',
       "Order 105 is a STOP_LIMIT order — only LIMIT and MARKET orders can be edited"},
      {"switch pending", "101", U'+',
       "Blocked: switching to DU2 — no order until its account is shown",
       [](App& app) { app.pending_switch = "DU2"; }},
      {"stream ended", "101", U'+', "Stream ended — orders cannot be changed until you reconnect",
       [](App& app) { app.stream_ended = true; }},
      {"no rows", "", U'+', "No order selected — use ↑↓ to select",
       [](App& app) { app.session_orders.clear(); }},
      {"not connected", "101", U'e', "Not connected", [](App& app) { app.handle.reset(); }},
      // A change is sent as DAY or GTC: an IOC order would quietly become another.
      {"immediate or cancel", "101", U'+',
       "Order 101 works IOC — only DAY and GTC orders can be changed",
       [](App& app) {
         // The same orderChainId as the fixture's 101, so this takes the place of the row that is
         // already selected instead of adding another.
         Order ioc = working("101", "AAPL", "BUY", "LIMIT", 10, 187.17, "2025-03-04T14:05:09Z");
         ioc.timeInForce = "IOC";
         testing::add_session_order(app, std::move(ioc));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connect_as(GetParam());
    // The selection comes before the setup because a setup may clear the rows or drop the
    // connection; the key then meets an App that was usable a moment ago.
    select(c.select);
    c.setup(app_);
    press(c.key);
    EXPECT_EQ(app_.status, c.status);
    EXPECT_EQ(app_.mode, InputMode::Normal);
    // The streamed text is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(trading_calls().empty()) << trading_calls().front();
  }
}

TEST_P(WorkingOrderKeys, PlusAndMinusMoveTheLimitOneTick) {
  broker_->instrument_info_result = Instrument{.priceIncrement = 0.05};
  select("101");
  press(U'-');  // 187.17 is off the 0.05 grid: down is its next price below
  if (ibkr()) {
    // 187.17 / 0.05 is 3743.4, so the step down lands on 3743 × 0.05 = 187.15. Subtracting a whole
    // tick would give 187.12, which is off the grid.
    ASSERT_EQ(broker_->calls().back(),
              (BrokerCall{"modify_order",
                          {"DU1", "101", "AAPL", "BUY", "10", "LIMIT", "187.15", "DAY"}}));
    EXPECT_EQ(app_.status, "Changing 101: BUY AAPL ×10 @ 187.15");
  } else {
    // The key press sends the cancel alone. The new price is not visible yet, because the new
    // order waits for the stream.
    EXPECT_EQ(trading_calls(), std::vector<std::string>{"cancel_order"});
    EXPECT_EQ(app_.status, "Replacing 101");
  }
  // The instrument's tick is asked once and kept.
  const auto calls = broker_->call_names();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "get_instrument_info"), 1);
}

TEST_P(WorkingOrderKeys, AChangeNamesWhatIsLeftAndThePartFilledTotalOnIbkr) {
  // Of the 10 ordered, 4 are filled and 6 are left. The two brokers need different numbers from
  // this: the modify carries the total of 10, while a replacement is a new order for the 6.
  orders_[0].filledQuantity = 4.0;
  // Puts the edited copy into the table as well; without this the key would still see an order
  // with nothing filled.
  testing::add_session_order(app_, orders_[0]);
  select("101");
  press(U'+');
  if (ibkr()) {
    // TWS counts the whole order, what filled included.
    ASSERT_EQ(broker_->modified_orders().size(), 1u);
    EXPECT_EQ(broker_->modified_orders()[0].quantity, 10.0);
    // No increment is set in this test, so the tick is a cent: 187.17 becomes 187.18.
    EXPECT_DOUBLE_EQ(*broker_->modified_orders()[0].limit_price, 187.18);
    EXPECT_EQ(app_.status, "Changing 101: BUY AAPL ×6 @ 187.18");
  } else {
    // The 4 filled were already known when the key was pressed, so nothing more has filled and the
    // replacement may go out for 10 - 4 = 6.
    stream_shows("101", [](Order& o) {
      o.status = "CANCELED";
      o.filledQuantity = 4.0;
    });
    ASSERT_EQ(broker_->placed_orders().size(), 1u);
    testing::ExpectOrderRequest(broker_->placed_orders()[0],
                                testing::day_limit("AAPL", OrderSide::Buy, 6, 187.18));
  }
}

TEST_P(WorkingOrderKeys, TheRiskGateSeesTheNewValuesInPlaceOfTheOld) {
  // Exactly the sum the change leads to, 100 + 3 + 10 = 113, which shows that reaching the limit
  // is still allowed.
  app_.config.risk.max_position_quantity = 113;
  select("101");
  // 100 held + 3 (105) + 10 working: the old order counted beside the new
  // one would be 123.
  press(U'+');
  EXPECT_TRUE(app_.status.starts_with(ibkr() ? "Changing 101" : "Replacing 101")) << app_.status;

  // Starts over, because the first half left a change to 101 under way.
  connect_as(GetParam());
  app_.config.risk.max_position_quantity = 113;
  select("101");
  press(U'e');
  ASSERT_EQ(app_.mode, InputMode::OrderForm);
  // One more than the order had: 100 + 3 + 11 = 114, one over the limit. In the form the refusal
  // appears as the form's message, not on the status line.
  app_.order_entry.qty = "11";
  press(term::Key::Enter);
  EXPECT_EQ(app_.order_entry.message, "Blocked: position would be 114 (max_position_quantity 113)");
  EXPECT_EQ(app_.mode, InputMode::OrderForm) << "a refused change keeps the form open";
  EXPECT_TRUE(trading_calls().empty());
}

TEST_P(WorkingOrderKeys, EditOpensTheFormOnTheOrderAndEnterSendsTheChange) {
  select("101");
  press(U'e');
  ASSERT_EQ(app_.mode, InputMode::OrderForm);
  const OrderEntry& form = app_.order_entry;
  EXPECT_EQ(form.symbol, "AAPL");
  EXPECT_EQ(form.qty, "10");
  EXPECT_EQ(form.price, "187.17");
  // Index 0 is BUY for the side and LIMIT for the type; index 1 is the other option of the pair.
  EXPECT_EQ(form.side, 0);
  EXPECT_EQ(form.order_type, 0);
  EXPECT_EQ(form.editing, "101");
  const term::Buffer screen = draw_screen(app_, 120, 30);
  // The popup is 8 rows high and centred, so on 30 rows its title stands on row (30 - 8) / 2 = 11.
  EXPECT_NE(testing::column_of(screen, 11, " Edit Order 101 "), -1) << term::describe(screen);

  // A quote never replaces the order's own price.
  testing::set_quote(app_, "AAPL", 188.0, 188.05, 188.02);
  // A new buy would take the ask of 188.05 here. The form is on an existing order, so its own
  // limit must stay.
  fill_order_price(app_);
  EXPECT_EQ(app_.order_entry.price, "187.17");

  // The side is the order's: an edit that flips it sends nothing.
  app_.order_entry.side = 1;
  press(term::Key::Enter);
  EXPECT_EQ(app_.order_entry.message, "An edit keeps the symbol and side: BUY AAPL");
  // The refusal leaves the form open, which is why the test can go on to correct the side and send
  // from the same form.
  EXPECT_TRUE(trading_calls().empty());

  app_.order_entry.side = 0;
  app_.order_entry.qty = "5";
  app_.order_entry.price = "187.10";
  app_.order_entry.tif = 1;
  press(term::Key::Enter);
  EXPECT_EQ(app_.mode, InputMode::Normal) << app_.order_entry.message;
  if (ibkr()) {
    // The recorder writes the number in its shortest form, 187.1, while the status line shows it
    // with two decimals as 187.10.
    EXPECT_EQ(broker_->calls().back(),
              (BrokerCall{"modify_order",
                          {"DU1", "101", "AAPL", "BUY", "5", "LIMIT", "187.1", "GTC"}}));
    EXPECT_EQ(app_.status, "Changing 101: BUY AAPL ×5 @ 187.10");
  } else {
    EXPECT_EQ(app_.status, "Replacing 101");
    // filledQuantity stays at 0, so the cancel ended the whole order and the edited quantity of 5
    // goes out unreduced.
    stream_shows("101", [](Order& o) { o.status = "CANCELED"; });
    ASSERT_EQ(broker_->placed_orders().size(), 1u);
    OrderRequest expected = testing::day_limit("AAPL", OrderSide::Buy, 5, 187.10);
    expected.time_in_force = TimeInForce::Gtc;
    testing::ExpectOrderRequest(broker_->placed_orders()[0], expected);
    EXPECT_EQ(app_.status, "Replaced 101 → ORD-1");
  }
}

// DXtrade: the new order goes out only once the stream shows the old one
// cancelled, with nothing more filled; anything else sends nothing.
class ReplaceOnDxtrade : public WorkingOrderKeys {};
// gtest registers tests by suite name, so deriving from WorkingOrderKeys shares the fixture
// without running that suite's tests a second time.
INSTANTIATE_TEST_SUITE_P(Dxtrade, ReplaceOnDxtrade, ::testing::Values("dxtrade"),
                         [](const auto& info) { return info.param; });

TEST_P(ReplaceOnDxtrade, TheNewOrderWaitsForTheCancelOnTheStream) {
  select("101");
  press(U'+');
  EXPECT_EQ(app_.status, "Replacing 101");
  EXPECT_EQ(broker_->calls().back(), (BrokerCall{"cancel_order", {"DU1", "101"}}));
  // An update with no event waiting: the cancel call has succeeded, but the stream has said
  // nothing about 101 yet.
  update_before_draw(app_);
  EXPECT_TRUE(broker_->placed_orders().empty()) << "the cancel's answer is not its confirmation";

  press(U'+');
  EXPECT_EQ(app_.status, "Replacing 101 — wait until it is done");
  // News about 101 that does not end it must keep the replacement waiting; neither sending nor
  // giving up is right at this point.
  stream_shows("101", [](Order& o) { o.status = "WORKING"; });
  EXPECT_TRUE(broker_->placed_orders().empty());

  stream_shows("101", [](Order& o) { o.status = "CANCELED"; });
  ASSERT_EQ(broker_->placed_orders().size(), 1u);
  testing::ExpectOrderRequest(broker_->placed_orders()[0],
                              testing::day_limit("AAPL", OrderSide::Buy, 10, 187.18));
  EXPECT_EQ(app_.status, "Replaced 101 → ORD-1");
  EXPECT_FALSE(app_.replacing);
  // Another update after the replacement went out must not place it again.
  update_before_draw(app_);
  EXPECT_EQ(broker_->placed_orders().size(), 1u);
}

TEST_P(ReplaceOnDxtrade, WhatEndsTheOldOrderOtherwiseSendsNothing) {
  struct Case {
    std::string name;
    std::function<void(WorkingOrderKeys&)> after_cancel;
    std::string status;
    // The answer to the cancel call itself, a success unless a case sets it. The refused case
    // fails here, before the stream plays any part.
    Result<std::string> cancel_answer = std::string("{}");
  };
  const std::vector<Case> cases = {
      {"filled first",
       [](WorkingOrderKeys& t) {
         t.stream_shows("101", [](Order& o) {
           o.status = "FILLED";
           o.filledQuantity = 10.0;
         });
       },
       "Not replaced: 101 filled before the cancel"},
      {"part-filled, rest cancelled",
       [](WorkingOrderKeys& t) {
         t.stream_shows("101", [](Order& o) {
           o.status = "CANCELED";
           o.filledQuantity = 3.0;
         });
       },
       "Not replaced: 101 part-filled (3 of 10) before the cancel — nothing new sent"},
      {"rejected",
       [](WorkingOrderKeys& t) { t.stream_shows("101", [](Order& o) { o.status = "REJECTED"; }); },
       "Not replaced: 101 ended REJECTED before the cancel"},
      {"no confirmation",
       [](WorkingOrderKeys& t) {
         // One second past the 10 s wait. The init-capture copies the time, so the clock stands
         // still at that moment instead of moving along with app_.now.
         t.app_.clock = [now = t.app_.now] { return now + 11s; };
         update_before_draw(t.app_);
       },
       "Not replaced: the cancel of 101 did not show within 10 s — nothing new sent"},
      {"stream ended",
       [](WorkingOrderKeys& t) {
         // Dropping the sender closes the channel, and the update then finds the stream ended
         // while the replacement still waits.
         t.events_.reset();
         update_before_draw(t.app_);
       },
       "Not replaced: the stream ended before the cancel of 101 showed"},
      {"cancel refused", [](WorkingOrderKeys&) {},
       "Not replaced: cancel of 101 failed: HTTP error: HTTP 409 from /api/orders/cancel: "
       "already FILLED",
       fail(Error::http("HTTP 409 from /api/orders/cancel: already FILLED"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connect_as("dxtrade");
    broker_->cancel_order_result = c.cancel_answer;
    select("101");
    press(U'+');
    c.after_cancel(*this);
    EXPECT_TRUE(app_.status.starts_with(c.status)) << app_.status;
    EXPECT_TRUE(broker_->placed_orders().empty());
    EXPECT_FALSE(app_.replacing);
    // Whatever shows later, nothing goes out.
    if (events_) stream_shows("101", [](Order& o) { o.status = "CANCELED"; });
    EXPECT_TRUE(broker_->placed_orders().empty());
  }
}

TEST_P(ReplaceOnDxtrade, ACancelAskedForWhileReplacingGivesTheReplacementUp) {
  struct Case {
    std::string name;
    std::function<void(WorkingOrderKeys&)> cancel;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"x on the order", [](WorkingOrderKeys& t) { t.press(U'x'); },
       "Cancelling 101 — its replacement is given up"},
      {"cancel all",
       [](WorkingOrderKeys& t) {
         t.press(U'K');
         t.press(U'y');
       },
       "Cancel all: 3 of 3 cancelled; the replacement of 101 is given up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connect_as("dxtrade");
    select("101");
    press(U'+');
    ASSERT_EQ(app_.status, "Replacing 101");
    c.cancel(*this);
    EXPECT_EQ(app_.status, c.status);
    const auto calls = broker_->call_names();
    // With x the one cancel is the one + already sent. With K there are three: that one plus 102
    // and 105. 101 counts among the 3 cancelled without being asked again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "cancel_order"),
              c.name == "x on the order" ? 1 : 3)
        << "no second cancel of 101";
    stream_shows("101", [](Order& o) { o.status = "CANCELED"; });
    EXPECT_TRUE(broker_->placed_orders().empty()) << "the trader asked for it gone";
  }
}

TEST_P(ReplaceOnDxtrade, TheNewValuesAreCheckedAgainWhenTheCancelShows) {
  select("101");
  press(U'+');
  // The position grew while the cancel travelled.
  app_.config.risk.max_position_quantity = 105;
  // The limit is checked a second time, now against 100 + 3 + 10 = 113, which is over 105. The old
  // order is gone by then, so the message has to say both that 101 is cancelled and why nothing
  // replaced it.
  stream_shows("101", [](Order& o) { o.status = "CANCELED"; });
  EXPECT_EQ(app_.status,
            "Not replaced: 101 is cancelled; Blocked: position would be 113 "
            "(max_position_quantity 105)");
  EXPECT_TRUE(broker_->placed_orders().empty());
}

TEST_P(WorkingOrderKeys, CancelAllAsksThenCancelsEachWorkingOrderOfTheAccount) {
  press(U'K');
  EXPECT_EQ(app_.mode, InputMode::Confirm);
  // The three are 101, 102 and 105; 103 is filled and 104 belongs to DU2.
  EXPECT_EQ(app_.status, "Cancel all 3 working orders of DU1? y/n");
  const term::Buffer screen = draw_screen(app_, 120, 30);
  EXPECT_TRUE(testing::TextStyled(screen, 29, "Cancel all 3 working orders of DU1? y/n",
                                  {term::Color::Black, term::Color::Yellow, true}));
  // A notice that comes meanwhile does not hide the question.
  ASSERT_TRUE(events_->send(event::Notice{"TWS 2103: Market data farm connection is broken"}));
  update_before_draw(app_);
  EXPECT_NE(testing::column_of(draw_screen(app_, 120, 30), 29,
                               "Cancel all 3 working orders of DU1? y/n"),
            -1);
  press(U'n');
  EXPECT_EQ(app_.status, "Nothing cancelled");
  EXPECT_TRUE(trading_calls().empty());

  press(U'K');
  // An order that ends between the question and the answer is not sent.
  orders_[1].status = "FILLED";
  // The question already counted 102. The row changes under it, so the answer has to look at the
  // orders again before sending.
  testing::add_session_order(app_, orders_[1]);
  press(U'y');
  EXPECT_EQ(app_.mode, InputMode::Normal);
  EXPECT_EQ(trading_call_records(), (std::vector<BrokerCall>{{"cancel_order", {"DU1", "101"}},
                                                             {"cancel_order", {"DU1", "105"}}}));
  // The total stays at the 3 the question named. 102 is listed as failed although no call was made
  // for it.
  EXPECT_EQ(app_.status, "Cancel all: 2 of 3 cancelled; failed: 102: already FILLED");
}

TEST_P(WorkingOrderKeys, CancelAllReportsEachFailure) {
  // The same refusal answers all three cancels. The number in its text is not one of the order
  // keys, so the 101, 102 and 105 in the status come from the App, and a failure on one order does
  // not stop the next.
  broker_->cancel_order_result = fail(Error::broker("Cancel 7 refused: not cancellable"));
  press(U'K');
  press(U'y');
  EXPECT_EQ(app_.status,
            "Cancel all: 0 of 3 cancelled; failed: 101: Cancel 7 refused: not cancellable; "
            "102: Cancel 7 refused: not cancellable; 105: Cancel 7 refused: not cancellable");
}

TEST_P(WorkingOrderKeys, FlattenAllAsksThenClosesEveryPositionEvenUnderTheLossLock) {
  app_.config.risk.daily_loss_limit = 100;
  // A day's loss of 500 against a limit of 100. Closing reduces the exposure, so the lock must not
  // stand in its way.
  app_.state.metrics = AccountMetrics{.openPl = -500.0, .dayNetPl = -500.0};
  press(U'F');
  EXPECT_EQ(app_.status, "Flatten all 2 positions of DU1 at market? y/n");
  press(U'y');
  // Compared with the full call list, so nothing besides the two closes was sent. The long and the
  // short position take the same call.
  EXPECT_EQ(broker_->calls(), (std::vector<BrokerCall>{{"close_position", {"", "AAPL"}},
                                                       {"close_position", {"", "TSLA"}}}));
  EXPECT_EQ(app_.status, "Flatten: 2 of 2 closing");
}

TEST_P(WorkingOrderKeys, BulkKeysRefuseWhatTheyCannotDo) {
  struct Case {
    std::string name;
    char32_t key;
    std::function<void(App&)> setup;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"no orders", U'K', [](App& app) { app.session_orders.clear(); },
       "No working orders in DU1"},
      {"flat", U'F', [](App& app) { app.state.positions = {position("MSFT", 0)}; },
       "No open positions in DU1"},
      {"not connected", U'F', [](App& app) { app.handle.reset(); }, "Not connected"},
      {"switch pending", U'K', [](App& app) { app.pending_switch = "DU2"; },
       "Blocked: switching to DU2 — no order until its account is shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connect_as(GetParam());
    c.setup(app_);
    press(c.key);
    EXPECT_EQ(app_.status, c.status);
    // A refused key must not leave a question open, or the next y would answer something that was
    // never asked.
    EXPECT_EQ(app_.mode, InputMode::Normal);
    EXPECT_TRUE(trading_calls().empty());
  }

  // The account changed between the question and the answer.
  connect_as(GetParam());
  press(U'F');
  // DU2 holds an open position of its own. If y acted on the positions now shown, it would close
  // NVDA, which the question about DU1 never covered.
  app_.state.apply(event::AccountSwitched{"DU2", std::vector<Position>{position("NVDA", 30)}});
  press(U'y');
  EXPECT_EQ(app_.status, "Account changed since the question — nothing sent");
  EXPECT_TRUE(trading_calls().empty());
}

TEST(WorkingOrderHelp, TheNewKeysAreListedAndWinOverAHotkeyOnTheSameKey) {
  std::string text;
  for (const term::Line& line : help_lines(Config{})) {
    // The spans of a line are joined first, so a text is found even when its parts are styled
    // separately.
    for (const term::Span& span : line.spans) text += span.content;
    text += "\n";
  }
  for (const char* listed : {"+ / -", "order limit ± 1 tick", "edit the order",
                             "cancel all orders", "flatten all positions"}) {
    EXPECT_NE(text.find(listed), std::string::npos) << listed << "\n" << text;
  }

  App app = test_app();
  // Both hotkeys would trade if they won: + would place a limit order and K would close the AAPL
  // position. The empty order list and the zero count below show that the built-in keys come
  // first.
  app.config.hotkeys = {HotkeyBinding{"+", "limit_buy", 1.0, std::nullopt},
                        HotkeyBinding{"K", "close_position", std::nullopt, std::nullopt}};
  auto broker = connect(app);
  app.active_symbol = "AAPL";
  app.state.positions = {position("AAPL", 100)};
  (void)normal_key(app, term::KeyCode::character(U'+'), term::Modifiers::None);
  (void)normal_key(app, term::KeyCode::character(U'K'), term::Modifiers::Shift);
  EXPECT_TRUE(broker->placed_orders().empty());
  const auto calls = broker->call_names();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "close_position"), 0);

  // The key line names them while the orders table has the focus.
  app.status.clear();
  app.orders_focused = true;
  // Wide enough for the whole key line, which is drawn on the last of the 30 rows.
  const term::Buffer screen = draw_screen(app, 160, 30);
  EXPECT_NE(testing::column_of(screen, 29, "x:cancel  +/-:price  e:edit  K:cancel all  F:flatten"),
            -1)
      << term::describe(screen);
}

}  // namespace
}  // namespace quilldesk::tui

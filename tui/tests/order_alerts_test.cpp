// The alert on a fill or a rejection: counted as BEL and OSC sequences in
// the bytes the terminal is written, once per order that becomes final in
// this session and never for one that was final at the connect.
#include "order_alerts.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term/terminal.hpp"
#include "term/test_backend.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

// Feeds order lists to an App as the broker would send them and counts the bells and OSC sequences
// that reach a test terminal. started_session sets up the state after a connect, broker_lists
// replaces the order list and merges it into the session's orders, and one_pass writes the alerts
// that this has queued. A list must be merged before the pass that is meant to show its alerts.
// This start time is fixed, so whether an order belongs to the session depends on the times in the
// tests and not on the clock.
constexpr const char* kSessionStart = "2025-03-04T14:00:00Z";

// Builds an order with an order id and no chain id. The average price is left out for orders that
// have not traded, such as working or rejected ones.
Order order_in(std::string id, std::string symbol, std::string side, std::string status,
               std::string time, double quantity, std::optional<double> average) {
  Order o;
  o.orderId = std::move(id);
  o.instrument = std::move(symbol);
  o.side = std::move(side);
  o.status = std::move(status);
  o.transactionTime = std::move(time);
  o.quantity = quantity;
  o.filledQuantity = status == "FILLED" ? std::optional<double>(quantity) : std::nullopt;
  o.averagePrice = average;
  return o;
}

// A connected App whose connect brought one order final already, and whose
// session has started.
tui::App started_session(Config config) {
  tui::App app = test_app(std::move(config));
  connect(app);
  app.state.orders = OrderList{
      order_in("OLD", "MSFT", "BUY", "FILLED", "2025-03-04T09:31:00Z", 10, 400.0)};
  // Merges the order that was final at the connect, so that it is already known when the session
  // starts and a later listing of it isn't news.
  app.sync_session_orders();
  app.session_started = kSessionStart;
  return app;
}

// The orders the broker lists next, merged as an Orders event is.
void broker_lists(tui::App& app, std::vector<Order> orders) {
  app.state.orders = OrderList(std::move(orders));
  // Assigning the list isn't enough: the merge is where an order is seen to have become final, so
  // without it no alert would be queued.
  app.sync_session_orders();
}

struct Written {
  std::size_t bells = 0;
  std::vector<std::string> osc;
};

// What one loop pass writes: the queued alerts, then the frame.
Written one_pass(tui::App& app, term::NotifySequence sequence = term::NotifySequence::Osc777) {
  // A new terminal for each pass starts its counters at zero, so the result holds what this pass
  // wrote and nothing from earlier ones.
  term::Terminal<term::TestBackend> terminal(term::TestBackend(100, 24));
  tui::write_order_alerts(app, terminal, sequence);
  auto drawn = terminal.draw([](term::Frame&) {});
  EXPECT_TRUE(drawn.has_value());
  return {terminal.backend().screen().counters().bells, terminal.backend().screen().osc_strings()};
}

TEST(OrderAlerts, BellAndNotificationByConfiguration) {
  struct Case {
    const char* name;
    std::optional<bool> bell;
    std::optional<bool> notify;
    std::size_t bells;
    std::vector<std::string> osc;
  };
  const std::string note = "777;notify;Quillmark Trader;Filled BUY 1 AAPL @ 189.52";
  // An empty optional means the setting is absent from the config: the bell is then on and the
  // notification off. The two are independent, as the last row shows with a notification and no
  // bell.
  const std::vector<Case> cases = {
      {"by default the bell alone", std::nullopt, std::nullopt, 1, {}},
      {"bell = false: silence", false, std::nullopt, 0, {}},
      {"notify = true adds the notification", std::nullopt, true, 1, {note}},
      {"notify without the bell", false, true, 0, {note}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config{.broker = {.base_url = "https://demo.invalid"}};
    config.tui.bell = c.bell;
    config.tui.notify = c.notify;
    tui::App app = started_session(config);
    // Looked at before anything new is listed; otherwise an alert left from the connect would be
    // counted with the one for the fill.
    EXPECT_EQ(one_pass(app).bells, 0u) << "the connect's final order rings nothing";

    const Order working = order_in("N1", "AAPL", "BUY", "WORKING", "2025-03-04T14:01:00Z", 1, {});
    broker_lists(app, {working});
    EXPECT_EQ(one_pass(app).bells, 0u) << "working is not final";
    // The same id as the working order, so this is one order changing its state and not a second
    // order.
    const Order filled = order_in("N1", "AAPL", "BUY", "FILLED", "2025-03-04T14:01:00Z", 1, 189.52);
    broker_lists(app, {filled});
    const Written written = one_pass(app);
    EXPECT_EQ(written.bells, c.bells);
    EXPECT_EQ(written.osc, c.osc);

    broker_lists(app, {filled});  // the whole list again, as DXtrade sends it
    const Written again = one_pass(app);
    // The order is still final and still listed, so the alert has to depend on the change to a
    // final state and not on the state itself.
    EXPECT_EQ(again.bells, 0u);
    EXPECT_TRUE(again.osc.empty()) << "one alert per final state";
  }
}

TEST(OrderAlerts, WhichOrdersAlert) {
  struct Case {
    const char* name;
    Order order;
    std::size_t bells;
  };
  // The session starts at 14:00. The fill at 13:00 is history and stays silent, the rejection at
  // 14:02 rings, and the cancel at 14:02 doesn't, since only fills and rejections alert. An order
  // without a time can't be placed before the start, so it rings and isn't lost.
  const std::vector<Case> cases = {
      {"a rejection", order_in("R", "TSLA", "SELL", "REJECTED", "2025-03-04T14:02:00Z", 5, {}), 1},
      {"a cancel is no alert", order_in("C", "TSLA", "SELL", "CANCELED", "2025-03-04T14:02:00Z", 5, {}),
       0},
      {"the day's history, final before the session",
       order_in("H", "TSLA", "BUY", "FILLED", "2025-03-04T13:00:00Z", 5, 240.0), 0},
      {"an order without a time counts as this session's",
       order_in("T", "TSLA", "BUY", "FILLED", "", 5, 240.0), 1},
      {"the connect's order, listed again", order_in("OLD", "MSFT", "BUY", "FILLED",
                                                     "2025-03-04T09:31:00Z", 10, 400.0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tui::App app = started_session(Config{.broker = {.base_url = "https://demo.invalid"}});
    Order order = c.order;
    // The table writes a missing time as an empty text; here it becomes a field that is really
    // unset, which is the case the row describes.
    if (order.transactionTime == "") order.transactionTime.reset();
    broker_lists(app, {order});
    EXPECT_EQ(one_pass(app).bells, c.bells);
  }
}

TEST(OrderAlerts, OneOrderTwiceInOneListRingsOnce) {
  tui::App app = started_session(Config{.broker = {.base_url = "https://demo.invalid"}});
  const Order filled = order_in("N1", "AAPL", "BUY", "FILLED", "2025-03-04T14:01:00Z", 1, 189.52);
  // Both copies arrive in one merge, so the first has to be remembered as alerted before the
  // second is looked at; remembering only after the whole list would ring twice.
  broker_lists(app, {filled, filled});
  EXPECT_EQ(one_pass(app).bells, 1u);
}

TEST(OrderAlerts, TextsSayWhatHappenedAndCannotEscapeTheSequence) {
  struct Case {
    const char* name;
    Order order;
    term::NotifySequence sequence;
    std::string osc;
  };
  Order rejected = order_in("R", "TSLA", "SELL", "REJECTED", "2025-03-04T14:02:00Z", 5, {});
  rejected.rejectReason = "No trading permissions";
  // Holds the characters that could end the sequence early or start another: BEL, ESC, the ESC and
  // backslash pair that closes an OSC, and U+009B, a single control character written as two bytes
  // in UTF-8.
  Order hostile = order_in("X", "AA\x07PL\x1b]0;owned\x1b\\;\xc2\x9b", "BUY", "FILLED",
                           "2025-03-04T14:02:00Z", 0.5, 10.0);
  // Each control becomes one blank and everything else stays. BEL between AA and PL gives "AA PL",
  // each ESC leaves a blank before the text after it, and the two bytes of U+009B give a single
  // blank, which with the one before the @ makes two. Semicolons and the backslash are kept, as
  // they do no harm once the ESC is gone.
  const std::vector<Case> cases = {
      {"a rejection with its reason", rejected, term::NotifySequence::Osc777,
       "777;notify;Quillmark Trader;Rejected SELL 5 TSLA: No trading permissions"},
      {"OSC 9 carries the text alone", rejected, term::NotifySequence::Osc9,
       "9;Rejected SELL 5 TSLA: No trading permissions"},
      {"controls in a broker's text become blanks", hostile, term::NotifySequence::Osc777,
       "777;notify;Quillmark Trader;Filled BUY 0.5 AA PL ]0;owned \\;  @ 10.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config config{.broker = {.base_url = "https://demo.invalid"}};
    config.tui.notify = true;
    tui::App app = started_session(config);
    broker_lists(app, {c.order});
    const Written written = one_pass(app, c.sequence);
    // The symbol of the last case contains a BEL of its own; if it got through, the count would be
    // more than one.
    EXPECT_EQ(written.bells, 1u) << "only the bell itself rings";
    EXPECT_EQ(written.osc, std::vector<std::string>{c.osc});
  }
}

}  // namespace
}  // namespace quilldesk::testing

// Recording lines written and read back: every kind of event and record
// survives the round trip, and a file that is not a whole recording of our
// format gives one clear error (a line cut short at the end is skipped).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "recording/recording_file.hpp"
#include "support/scratch_files.hpp"

namespace quilldesk::recording {
namespace {

using test_support::TempDir;

// Fills an order with texts, numbers, a flag, a nested leg and a raw JSON block, so that a round
// trip has something to lose in each of these shapes. Callers that compare whole orders depend on
// the instruments block being set here.
Order sample_order() {
  Order order;
  order.account = "ACC-1";
  order.orderId = "123";
  order.orderChainId = "77";
  order.version = 3;
  order.instrument = "AAPL";
  order.side = "BUY";
  order.type = "LIMIT";
  order.status = "WORKING";
  order.finalStatus = false;
  order.quantity = 100.0;
  order.limitPrice = 187.05;
  order.filledQuantity = 0.0;
  order.transactionTime = "2025-03-04T14:05:09Z";
  order.legs = std::vector<OrderLeg>{{.instrument = "AAPL", .positionEffect = "OPENING",
                                      .price = 187.05, .quantity = 100.0}};
  order.instruments = RawJson(Json::parse(R"({"AAPL":{"id":1}})"));
  // The same instant as transactionTime above, as milliseconds since the epoch: 1741097109 seconds
  // is 14:05:09 UTC on 4 March 2025.
  order.createdTime = 1741097109000;
  order.realizedPnl = -1.25;
  return order;
}

// A short position, so the minus sign of the quantity has to survive, with a two-part key and a
// raw JSON block next to the plain fields.
Position sample_position() {
  Position position;
  position.accountId = "ACC-1";
  position.positionKey = PositionKey{"42", "AAPL"};
  position.quantity = -3.0;
  position.costBasis = 0.1 + 0.2;  // a double that only prints back exactly in full
  position.symbol = "AAPL";
  position.takeProfit = RawJson(Json::parse(R"({"price":200})"));
  return position;
}

Account sample_account() {
  return Account{.id = "ACC-1", .accountCode = "Paper", .paperMoney = true,
                 .tradeAssetTypes = std::vector<std::string>{"STOCK"}};
}

// One row of the round trip table. The name is there for the failure trace; the event is written
// inside a record and read back.
struct EventCase {
  const char* name;
  BrokerEvent event;
};

// Optional parts appear both present and absent: accounts with and without a current one, a switch
// with and without positions, a quote with one price and one with all. Other rows hold what a text
// format easily spoils, such as an empty account id, quotation marks inside a text and letters
// outside ASCII.
std::vector<EventCase> event_cases() {
  ShortLocateRequest locate{.id = "9", .symbol = "TSLA", .created_at = "2025-03-04T14:00:00Z",
                            .quote = ShortLocateQuote{"2025-03-04T15:00:00Z", 100, 0.02, 2.0},
                            .requested_quantity = 100, .status = ShortLocateStatus::Quoted};
  return {
      {"accounts", event::Accounts{{sample_account(), Account{.id = "LIVE-1"}}, sample_account()}},
      {"accounts without current", event::Accounts{{sample_account()}, std::nullopt}},
      {"switch with positions", event::AccountSwitched{"ACC-1", std::vector{sample_position()}}},
      {"switch alone", event::AccountSwitched{"ACC-1", std::nullopt}},
      {"metrics", event::MetricsUpdate{AccountMetrics{.openPl = -12.5, .equity = 1e6}, "ACC-1"}},
      {"orders", event::Orders{"ACC-1", OrderList{sample_order(), Order{.orderId = "5"}}}},
      {"positions", event::Positions{"", {sample_position()}}},
      {"instruments", event::Instruments{{Instrument{.symbol = "AAPL", .precision = 2,
                                                     .priceIncrement = 0.01,
                                                     .additionalFields = std::map<std::string, std::string>{{"a", "b"}}}}}},
      {"partial quote", event::PriceUpdate{{.symbol = "AAPL", .bid = 187.01}}},
      {"whole delayed quote", event::PriceUpdate{{.symbol = "AAPL", .bid = 1.5, .ask = 1.75,
                                                  .last = 1.6, .time = 1741097109123},
                                                 true, true, 7}},
      {"locate destinations", event::ShortLocateDestinations{{"LOCATE", "HTB"}}},
      {"locate", event::ShortLocateUpdate{locate}},
      {"rejection", event::OrderRejection{"O-1", "AAPL", "Not enough \"buying\" power"}},
      {"routes", event::DefaultRoutes{{{"ACC-1", {{"STOCK", "ARCA"}}}}}},
      {"settings", event::UserSettings{{{"k", "v"}}}},
      {"idle", event::StreamIdle{}},
      {"lost", event::ConnectionLost{"TWS closed the connection"}},
      {"link", event::BrokerLink{event::BrokerLink::State::RestoredDataLost, "1102 back"}},
      {"stall", event::StreamStall{true, std::chrono::milliseconds(10'000)}},
      {"notice", event::Notice{"farm ok — ünïcode"}},
  };
}

// Compares lines rather than events, so no event type needs its own check here. A field that the
// writer left out would be missing from both lines and go unnoticed, which is why
// ValuesComeBackExactly compares the structs themselves.
TEST(RecordingLines, EveryEventReadsBackAsWritten) {
  for (const auto& c : event_cases()) {
    SCOPED_TRACE(c.name);
    const std::string line = record_line(Record{1741097109123, entry::Event{c.event}});
    auto read = parse_record(line);
    ASSERT_TRUE(read) << read.error().display() << "\n" << line;
    EXPECT_EQ(read->t, 1741097109123);
    const auto* event = std::get_if<entry::Event>(&read->entry);
    ASSERT_NE(event, nullptr);
    // The index tells only which alternative of the event variant came back; its fields are
    // covered by comparing the lines.
    EXPECT_EQ(event->event.index(), c.event.index());
    // Written again, the same line: nothing was lost or changed on the way.
    EXPECT_EQ(record_line(*read), line);
  }
}

// Compares the structs that come back with the ones that went in, so a field that is never written
// fails here even though its line would repeat perfectly.
TEST(RecordingLines, ValuesComeBackExactly) {
  const std::string line =
      record_line(Record{1, entry::Event{event::Orders{"ACC-1", OrderList{sample_order()}}}});
  auto read = parse_record(line);
  ASSERT_TRUE(read) << read.error().display();
  const auto& orders = std::get<event::Orders>(std::get<entry::Event>(read->entry).event);
  ASSERT_EQ(orders.orders.size(), 1u);
  // The raw instruments block of an order that names its symbol is not
  // kept by the list reader (as for the stream's lists): no screen reads it.
  Order want = sample_order();
  want.instruments.reset();
  EXPECT_EQ(orders.orders[0], want);

  const std::string positions =
      record_line(Record{1, entry::Event{event::Positions{"ACC-1", {sample_position()}}}});
  // Unlike the order above, the position is compared with nothing reset: its raw takeProfit block
  // and the full digits of costBasis, 0.30000000000000004, must both return.
  auto back = parse_record(positions);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<event::Positions>(std::get<entry::Event>(back->entry).event).positions[0],
            sample_position());
}

// A connect record carries a whole AppState, so this fills the current account's data and also
// what is held for another account: cached metrics, parked orders and parked positions. The maps
// get keys that differ from the current account's id, to show that keys travel too.
TEST(RecordingLines, TheConnectStateReadsBackAsWritten) {
  AppState state;
  state.accounts = {sample_account(), Account{.id = "LIVE-1", .paperMoney = false}};
  state.current_account = sample_account();
  state.positions = {sample_position()};
  state.orders = OrderList{sample_order()};
  state.metrics = AccountMetrics{.equity = 100000.0};
  state.metrics_cache["LIVE-1"] = AccountMetrics{.equity = 5.0};
  state.quotes["AAPL"] = PriceQuote{.symbol = "AAPL", .bid = 1.0, .ask = 2.0};
  // The line number belongs to the stored entry and not to PriceQuote, so it is set after the
  // assignment and needs its own check further down.
  state.quotes["AAPL"].line = 4;
  state.quotes["TSLA"] = PriceQuote{.symbol = "TSLA", .last = 3.0};
  state.pending_orders["LIVE-1"] = OrderList{Order{.orderId = "8"}};
  state.pending_positions["LIVE-1"] = {sample_position()};
  state.user_settings["DEFAULT_ORDER_ROUTE_ACC-1 STOCK"] = "ARCA";

  const std::string line = record_line(Record{5, entry::Connected{"dxtrade", state}});
  auto read = parse_record(line);
  ASSERT_TRUE(read) << read.error().display();
  const auto& connected = std::get<entry::Connected>(read->entry);
  EXPECT_EQ(connected.broker_name, "dxtrade");
  const AppState& back = connected.state;
  EXPECT_EQ(back.accounts, state.accounts);
  EXPECT_EQ(back.current_account, state.current_account);
  EXPECT_EQ(back.positions, state.positions);
  // The order is compared with its raw instruments block still in place. The connect state has to
  // keep that block, although an Orders event drops it.
  EXPECT_EQ(back.orders[0], state.orders[0]);
  EXPECT_EQ(back.metrics, state.metrics);
  EXPECT_EQ(back.metrics_cache, state.metrics_cache);
  ASSERT_EQ(back.quotes.size(), 2u);
  // The cast narrows the comparison to the PriceQuote part of the entry. What the entry adds is
  // left to the check of line that follows.
  EXPECT_EQ(static_cast<const PriceQuote&>(back.quotes.at("AAPL")),
            static_cast<const PriceQuote&>(state.quotes.at("AAPL")));
  EXPECT_EQ(back.quotes.at("AAPL").line, 4u);
  EXPECT_EQ(back.pending_orders.at("LIVE-1")[0], state.pending_orders.at("LIVE-1")[0]);
  EXPECT_EQ(back.pending_positions, state.pending_positions);
  EXPECT_EQ(back.user_settings, state.user_settings);
  // Writing the state again also covers what was not compared one by one, such as the prices of
  // TSLA.
  EXPECT_EQ(record_line(*read), line);
}

TEST(RecordingLines, TheOtherRecordsReadBackAsWritten) {
  // The wire text holds NUL bytes, so its length of 7 is passed: 4, NUL, 2, NUL, -, 1, NUL.
  // Without the length the string would end after the 4. The literal is split because \0 followed
  // directly by the digit 2 would be read as one octal escape. The two key records cover a key
  // press that is present and one that is absent.
  const std::vector<Record> records = {
      {1, entry::Wire{"tws", std::string("4\0" "2\0" "-1\0", 7)}},
      {2, entry::ConnectFailed{"Connection failed: network error: refused"}},
      {3, entry::StreamEnded{}},
      {4, entry::Key{KeyPress{0, U'j', 0}, "Normal", "Connected to dxtrade", false}},
      {5, entry::Key{std::nullopt, "LoginPrompt", "", true}},
      {6, entry::ConfigChanged{"[broker]\nbase_url = \"x\"\n"}},
      {7, entry::Disconnected{}},
      {8, entry::End{}},
  };
  for (const Record& record : records) {
    const std::string line = record_line(record);
    SCOPED_TRACE(line);
    auto read = parse_record(line);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->entry.index(), record.entry.index());
    EXPECT_EQ(record_line(*read), line);
  }
}

const Header kDxHeader{kFormatVersion, "dxtrade", "quilldesk-tui 0.9.137 (abc)", "[broker]\n"};

// Joins lines into the text of a file. With final_break false the last line has no line break, as
// when writing stopped partway: {"a", "b"} gives "a\nb" instead of "a\nb\n".
std::string file_of(const std::vector<std::string>& lines, bool final_break = true) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    // Adding 1 to i, rather than taking 1 from size(), keeps the unsigned arithmetic from
    // wrapping. An empty list never enters the loop and gives an empty text.
    if (i + 1 < lines.size() || final_break) text += '\n';
  }
  return text;
}

TEST(RecordingFiles, AWholeFileReadsWithItsHeader) {
  const std::string quote =
      record_line(Record{10, entry::Event{event::PriceUpdate{{.symbol = "AAPL", .bid = 1.0}}}});
  // The blank line between the two quotes is neither a record nor an error, so two records are
  // read and no skipped line is reported.
  auto read = parse_recording(file_of({header_line(kDxHeader), quote, "", quote}), "s.jsonl");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->header.broker, "dxtrade");
  EXPECT_EQ(read->header.program, "quilldesk-tui 0.9.137 (abc)");
  // The config text ends in a line break, which has to be escaped in the header; a raw one would
  // split the header over two lines.
  EXPECT_EQ(read->header.config, "[broker]\n");
  EXPECT_EQ(read->records.size(), 2u);
  EXPECT_FALSE(read->skipped_line);
}

TEST(RecordingFiles, ALastLineCutShortIsSkippedAndNamed) {
  const std::string quote =
      record_line(Record{10, entry::Event{event::PriceUpdate{{.symbol = "AAPL", .bid = 1.0}}}});
  // Half a quote line is not complete JSON. Lines are counted from 1 with the header included, so
  // the header is 1, the whole quote 2 and the cut one 3.
  auto read = parse_recording(
      file_of({header_line(kDxHeader), quote, quote.substr(0, quote.size() / 2)}, false), "s.jsonl");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->records.size(), 1u);
  EXPECT_EQ(read->skipped_line, 3u);

  // A whole last line without its line break is a record like any other.
  auto whole = parse_recording(file_of({header_line(kDxHeader), quote}, false), "s.jsonl");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->records.size(), 1u);
  EXPECT_FALSE(whole->skipped_line);
}

TEST(RecordingFiles, WhatIsNotOurRecordingGivesOneClearError) {
  const std::string quote =
      record_line(Record{10, entry::Event{event::PriceUpdate{{.symbol = "AAPL", .bid = 1.0}}}});
  Header future = kDxHeader;
  // Any format but the program's own would do. The expected message names both numbers, so this
  // row has to change along with kFormatVersion.
  future.format = 2;
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty", "", "s.jsonl is not a recording: line 1 is not its header"},
      {"no header", file_of({quote}), "s.jsonl is not a recording: line 1 is not its header"},
      {"another format", file_of({header_line(future), quote}),
       "s.jsonl is a recording of format 2; this program reads format 1"},
      {"garbage line", file_of({header_line(kDxHeader), quote, "garbage", quote}),
       "s.jsonl, line 3: parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'g'"},
      {"unknown type", file_of({header_line(kDxHeader), R"({"t":1,"type":"nope"})"}),
       "s.jsonl, line 2: unknown record type `nope`"},
      {"unknown event", file_of({header_line(kDxHeader), R"({"t":1,"type":"event","event":"X"})"}),
       "s.jsonl, line 2: unknown event `X`"},
      {"bad field",
       file_of({header_line(kDxHeader),
                R"({"t":1,"type":"event","event":"Orders","account_id":"A","orders":[{"version":"x"}]})"}),
       "s.jsonl, line 2: event `Orders`: field `orders`: invalid type: string \"x\", "
       "expected a 64-bit integer in field `[0].version`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_recording(c.text, "s.jsonl");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(RecordingFiles, AFileThatCannotBeReadIsNamed) {
  TempDir dir;
  // The directory exists and is new, so only the file is missing. The message must carry the full
  // path and the system's own error text.
  auto read = read_recording(dir / "missing.jsonl");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Cannot read recording " + (dir / "missing.jsonl").string() +
                              ": No such file or directory");
}

}  // namespace
}  // namespace quilldesk::recording

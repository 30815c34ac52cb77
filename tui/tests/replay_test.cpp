// Replaying a session recording with no broker: a recording of a real
// session against the DXtrade simulator (fixtures/dxtrade_session.jsonl,
// written by tests/e2e/test_record_replay.py) comes back as the session's
// last screen; the trader's order keys refuse; Space and `.` pause and step;
// a pace above 0 waits for each record's time. And the loop's side: what a
// recording gets from the event loop, never the keys that spell a login.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli.hpp"
#include "replay.hpp"
#include "screen_check.hpp"
#include "session_recording.hpp"
#include "support/file_size_limit.hpp"
#include "support/scratch_files.hpp"
#include "term/glyph.hpp"
#include "test_app.hpp"

namespace quilldesk::testing {
namespace {

using namespace std::chrono_literals;
using tui::Replay;

// Recordings of the end-to-end sessions against the simulators.
const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";

// A recording that can't be read fails the calling test through EXPECT_TRUE, yet the function
// still returns an empty Recording. The test therefore carries on to its own checks instead of
// dereferencing a missing value.
recording::Recording fixture(const char* name = "dxtrade_session.jsonl") {
  auto read = recording::read_recording(kFixtures / name);
  EXPECT_TRUE(read) << read.error();
  return read ? std::move(*read) : recording::Recording{};
}

// The App of a replay of `recording`, and the replay itself.
struct ReplayedApp {
  // Tests drive and question the replay through this pointer; the App was made with the same
  // object, so both sides see one state.
  std::shared_ptr<Replay> replay;
  tui::App app;
};

// The configuration is read from the header first, because the next step moves the whole recording
// into the Replay. If the header holds no usable configuration, the failure is noted and a default
// Config takes its place, so the caller still gets an App to look at.
ReplayedApp replayed(recording::Recording recording, double speed) {
  auto config = tui::recorded_config(recording.header);
  EXPECT_TRUE(config) << config.error();
  auto replay = std::make_shared<Replay>(std::move(recording), speed);
  tui::App app = tui::make_replay_app(config ? std::move(*config) : Config{}, replay);
  return {replay, std::move(app)};
}

// The cap of 1000 passes keeps a replay that never finishes from hanging the test run; callers
// that need the end check finished() themselves. It is meant for speed 0, where records don't wait
// for their time. At a real pace the passes could run out long before the last record is due.
void play_to_end(ReplayedApp& r) {
  for (int pass = 0; pass < 1000 && !r.replay->finished(); ++pass)
    r.replay->advance(r.app, Replay::WallClock::now());
}

term::KeyEvent key_of(char32_t ch, term::Modifiers modifiers = term::Modifiers::None) {
  return term::KeyEvent{term::KeyCode::character(ch), modifiers};
}

TEST(Replay, ARecordedSessionComesBackAsItsLastScreen) {
  ReplayedApp r = replayed(fixture(), 0);
  play_to_end(r);
  ASSERT_TRUE(r.replay->finished());
  const term::Buffer screen = draw_screen(r.app, 130, 40);
  // The session as the trader left it: connected, AAPL active at the last
  // quote, the order the hotkey bought working, the orders table focused
  // with its first row selected.
  const std::string blank = "│" + std::string(128, ' ') + "│";
  // 130 columns less the two side borders leave 128. Padding goes by display width, not by bytes,
  // since signs such as "½" take several bytes but one column. The text must fit in 128 columns.
  auto row = [](std::string text) { return "│" + text + std::string(128 - term::display_width(text), ' ') + "│"; };
  // "─" is several bytes long, so the line is built by appending it once for each free column; the
  // fill constructor of std::string repeats a single char and could not do it.
  auto border = [](std::string left, std::string title, std::string right) {
    std::string line = left + title;
    for (std::size_t i = term::display_width(title); i < 128; ++i) line += "─";
    return line + right;
  };
  std::vector<std::string> expected = {
      " dxtrade   SIM-PAPER-1  PAPER  (2 accounts — a:switch)   CONNECTED    REPLAY (ended)",
      border("┌", "", "┐"),
      row("  Equity 100795.50     BP 170499.50     Open P&L 795.50"),
      row("  Day RPL 0.00     Margin 15545.75"),
      border("└", "", "┘"),
      // The sparkline has one sample: the quote's, mid-height.
      "  AAPL  Bid 187.20  Ask 187.25  Last 187.22  ▄  │  S-!:buy×1  S-@:buy×2  M-1:sell×1  "
      "M-2:sell×2  S-C:½close  S-X:close",
      border("┌", " Positions (2) ", "┐"),
      row("Symbol           Qty          Avg/sh        Cost tot         Last             Mkt value         Unrl P&L"),
      row("AAPL             100.0        185.20        18520.00         187.22           18722.50          +202.50"),
      row("TSLA             -50.0        250.10        -12505.00        242.81           -12140.50         +364.50"),
  };
  // These fill the positions table. With the 10 lines above, 8 blanks and a bottom border make 19,
  // and the orders table adds 20 more (title, header, one order, 16 blanks, border). That gives 39
  // lines, and the status line is the 40th.
  for (int i = 0; i < 8; ++i) expected.push_back(blank);
  expected.push_back(border("└", "", "┘"));
  expected.push_back(border("┌", " Orders (1) — Tab:switch ", "┐"));
  expected.push_back(row("Symbol       Side     Type      Qty      Limit     Fill       P&L         Status         Time"));
  expected.push_back(row("AAPL         BUY      LIMIT     1.0      187.15    --                     WORKING        17:09:57       x:cancel"));
  for (int i = 0; i < 16; ++i) expected.push_back(blank);
  expected.push_back(border("└", "", "┘"));
  std::vector<std::string> lines = screen_lines(screen);
  // ASSERT, not EXPECT, because lines[39] is read next and would be out of bounds on a shorter
  // screen.
  ASSERT_EQ(lines.size(), 40u);
  // The last line ends in this build's version.
  EXPECT_TRUE(lines[39].starts_with(" Buy AAPL ×1 @ 187.15 → order 500003   ?:help  ↑↓/jk:select"))
      << lines[39];
  // The status line was checked by its start alone, so it is taken off before the other 39 lines
  // are compared in full.
  lines.pop_back();
  EXPECT_EQ(lines, expected) << term::describe(screen);
  EXPECT_TRUE(TextStyled(screen, 0, " REPLAY (ended) ", {term::Color::Black, term::Color::White, true}));
  EXPECT_TRUE(TextStyled(screen, 21, "AAPL", {term::Color::White, term::Color::Blue, true}));
  // The replay is no session of the journal's.
  EXPECT_FALSE(r.app.order_logger);
}

TEST(Replay, AnIbkrSessionComesBackWithItsFill) {
  ReplayedApp r = replayed(fixture("ibkr_session.jsonl"), 0);
  play_to_end(r);
  ASSERT_TRUE(r.replay->finished());
  const term::Buffer screen = draw_screen(r.app, 130, 40);
  const auto lines = screen_lines(screen);
  // The short TSLA bought back by one share: TWS's fill, its realized P&L,
  // the position and the day's figures after it.
  const std::vector<std::pair<std::size_t, std::string>> rows = {
      {0, " ibkr   DU1234567  PAPER  (2 accounts — a:switch)   CONNECTED    REPLAY (ended)"},
      {2, "│  Equity 86746.48     BP 309781.73     Open P&L 727.41"},
      {3, "│  Day RPL 130.57     Margin 9301.05"},
      {5, "  TSLA  Bid 244.99  Ask 245.03  Last 244.99  ▄  │  S-!:buy×1"},
      {9, "│TSLA             -49.0        250.10        -12254.90        244.99           -12004.51         +250.39"},
      {19, "┌ Orders (1) — Tab:switch ─"},
      {21, "│TSLA         BUY      LIMIT     1.0      245.03    245.03     +5.07       FILLED         "
           "17:25:07"},
      {39, " Buy TSLA ×1 @ 245.03 → Order 7 submitted   ?:help"},
  };
  // Each text is compared as the start of its line, so a row here may stop early where the rest of
  // the line doesn't matter to the test.
  for (const auto& [row, text] : rows) {
    EXPECT_TRUE(lines[row].starts_with(text)) << "row " << row << ":\n" << term::describe(screen);
  }
  // Tab focused the orders table, its row selected, as in the session.
  EXPECT_TRUE(TextStyled(screen, 21, "+5.07", {term::Color::White, term::Color::Blue, true}));
}

// The replay has already ended when the keys are pressed, so this also shows that the refusal
// outlasts the last record.
TEST(Replay, TheTradersOrderKeysRefuseAndViewKeysPass) {
  ReplayedApp r = replayed(fixture(), 0);
  play_to_end(r);
  struct Case {
    const char* name;
    term::KeyEvent key;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"buy hotkey", key_of(U'!'), true},
      {"sell hotkey", key_of(U'1', term::Modifiers::Alt), true},
      {"close or cancel", key_of(U'x'), true},
      {"close all", key_of(U'X'), true},
      {"order form", key_of(U'b'), true},
      {"refresh", key_of(U'r'), true},
      {"connect", key_of(U'c'), true},
      {"account picker", key_of(U'a'), true},
      {"configuration editor", term::KeyEvent{term::Key::Esc}, true},
      {"down", key_of(U'j'), false},
      {"up", term::KeyEvent{term::Key::Up}, false},
      {"focus", term::KeyEvent{term::Key::Tab}, false},
      {"help", key_of(U'?'), false},
      {"quit", key_of(U'q'), false},
      {"Ctrl+C quits", key_of(U'c', term::Modifiers::Control), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same status and from Normal mode, whatever the recording or an
    // earlier case left. Without the fresh status, a refusal from one case would still be showing
    // in the next.
    r.app.status = "before";
    r.app.mode = tui::InputMode::Normal;
    // A true result means the replay has dealt with the key itself. False leaves it to the caller,
    // and since this test doesn't pass such keys on to the App, the status must still read
    // "before".
    EXPECT_EQ(r.replay->key(r.app, c.key, Replay::WallClock::now()), c.refused);
    EXPECT_EQ(r.app.status, c.refused ? "Replay: orders are off" : "before");
  }
  // Enter in a popup the recording left open sends nothing either.
  r.app.mode = tui::InputMode::OrderForm;
  EXPECT_TRUE(r.replay->key(r.app, term::KeyEvent{term::Key::Enter}, Replay::WallClock::now()));
  EXPECT_EQ(r.app.status, "Replay: orders are off");
  // And the replayed session's handle refuses whatever reaches it.
  ASSERT_TRUE(r.app.handle);
  auto placed = r.app.handle->place_order(OrderRequest{});
  // This has to stop the test if an order was accepted, as the next line reads the error, which
  // exists only on a refusal.
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().display(), "Replay: orders are off");
}

// Builds one connection record followed by one quote for each time, so three times make four
// records. The connection takes the first time and so falls due together with the first quote;
// `times` must not be empty. The bid is raised before it is used, which makes the quotes 101, 102,
// 103 and so on, and the bid on screen tells how many have been applied.
recording::Recording quotes_at(std::vector<std::int64_t> times) {
  recording::Recording recording;
  recording.header.config = "[broker]\nbase_url = \"https://demo.invalid\"\n";
  AppState state;
  state.accounts = {account("ACC-1", "Paper", true)};
  state.current_account = state.accounts[0];
  state.positions = {position("AAPL", 10.0)};
  recording.records.push_back({times.front(), recording::entry::Connected{"dxtrade", state}});
  double bid = 100.0;
  for (std::int64_t t : times) {
    recording.records.push_back(
        {t, recording::entry::Event{event::PriceUpdate{{.symbol = "AAPL", .bid = bid += 1.0}}}});
  }
  return recording;
}

// Throws if no AAPL quote has been applied yet; a quote without a bid reads as 0.
double bid_of(const tui::App& app) { return app.state.quotes.at("AAPL").bid.value_or(0); }

TEST(Replay, SpacePausesAndADotStepsOneRecord) {
  recording::Recording recording = quotes_at({1000, 2000, 3000});
  // A broker's message is passed over: a step shows the next change.
  recording.records.insert(recording.records.begin() + 1,
                           {900, recording::entry::Wire{"ws", "{\"type\":\"QUOTE\"}"}});
  ReplayedApp r = replayed(std::move(recording), 0);
  // One fixed wall time is used for the whole test, so progress comes from the keys and not from
  // time passing.
  const auto wall = Replay::WallClock::now();
  EXPECT_TRUE(r.replay->key(r.app, key_of(U' '), wall));
  EXPECT_TRUE(r.replay->paused());
  r.replay->advance(r.app, wall);
  EXPECT_EQ(r.replay->handled(), 0u);
  // The key only asks for a step; the advance() after it carries the step out. That is why each
  // step in this test takes both calls.
  EXPECT_TRUE(r.replay->key(r.app, key_of(U'.'), wall));
  r.replay->advance(r.app, wall);
  EXPECT_EQ(r.replay->handled(), 1u);  // the session
  EXPECT_TRUE(r.app.handle);
  r.replay->key(r.app, key_of(U'.'), wall);
  r.replay->advance(r.app, wall);
  EXPECT_EQ(r.replay->handled(), 3u);  // the message and the first quote
  EXPECT_EQ(bid_of(r.app), 101.0);
  EXPECT_EQ(r.app.now, std::chrono::system_clock::time_point(1000ms));
  r.replay->advance(r.app, wall);  // no step asked: nothing
  EXPECT_EQ(r.replay->handled(), 3u);
  EXPECT_NE(screen_lines(draw_screen(r.app, 130, 30))[0].find(" REPLAY (paused)"),
            std::string::npos);
  // Space works as a toggle. Nothing waits at speed 0, so the two quotes left, 102 and 103, both
  // play in the single advance() that follows.
  r.replay->key(r.app, key_of(U' '), wall);  // resume
  r.replay->advance(r.app, wall);
  EXPECT_TRUE(r.replay->finished());
  EXPECT_EQ(bid_of(r.app), 103.0);
}

TEST(Replay, APaceWaitsForEachRecordsTimeAndTheClockIsTheRecordings) {
  // At speed 2 a record is due after half its distance from the first one: 11'000 at (11'000 -
  // 10'000) / 2 = 500 ms, and 14'000 at 2000 ms. The wall times below are computed from `start`
  // and passed in, so the test checks the pacing without sleeping.
  ReplayedApp r = replayed(quotes_at({10'000, 10'000, 11'000, 14'000}), 2);
  const auto start = Replay::WallClock::now();
  r.replay->advance(r.app, start);
  EXPECT_EQ(r.replay->handled(), 3u);  // the session and the two quotes of its time
  EXPECT_EQ(bid_of(r.app), 102.0);
  // The quote is stamped with the recording's time, not the wall clock's, so its age during a
  // replay is what it was in the session.
  EXPECT_EQ(r.app.state.quotes.at("AAPL").changed_at,
            std::chrono::system_clock::time_point(10'000ms));
  EXPECT_EQ(r.replay->wait(r.app, start), 100ms);  // refresh_ms, before the 500 ms to go
  r.replay->advance(r.app, start + 499ms);
  EXPECT_EQ(r.replay->handled(), 3u);
  r.replay->advance(r.app, start + 500ms);  // 1 s of the recording at speed 2
  EXPECT_EQ(r.replay->handled(), 4u);
  EXPECT_EQ(r.app.state.quotes.at("AAPL").changed_at,
            std::chrono::system_clock::time_point(11'000ms));
  r.replay->advance(r.app, start + 2000ms);
  EXPECT_EQ(r.replay->handled(), 5u);
  EXPECT_TRUE(r.replay->finished());
}

// What a session went through besides its events, record by record: the
// stream's end, a configuration saved, the disconnect, a failed connect.
TEST(Replay, TheSessionsTurnsComeBackInOrder) {
  // Seven records in all: the connection and the quote from quotes_at, then the five added here.
  // The seven calls of step() below match them one for one, so a record added here needs a step in
  // the same place.
  recording::Recording recording = quotes_at({1000});
  namespace entry = recording::entry;
  recording.records.push_back({2000, entry::StreamEnded{}});
  recording.records.push_back(
      {3000, entry::ConfigChanged{"hotkeys = []\n[broker]\nbase_url = \"https://demo.invalid\"\n"}});
  recording.records.push_back({4000, entry::Disconnected{}});
  // A recorded key is not pressed again: `c` from the trader is refused in a replay. What comes
  // back is what the key led to, the connecting state and the status text stored with it.
  recording.records.push_back({5000, entry::Key{tui::key_press(key_of(U'c')), "Normal",
                                                "Connecting to dxTrade…", true}});
  recording.records.push_back({6000, entry::ConnectFailed{"Connection failed: network error: refused"}});
  ReplayedApp r = replayed(std::move(recording), 0);
  // Hotkeys must be present at the start, or finding them empty after the configuration change
  // would prove nothing.
  ASSERT_FALSE(r.app.config.hotkeys.empty());
  const auto wall = Replay::WallClock::now();
  r.replay->key(r.app, key_of(U' '), wall);  // one record at a time
  auto step = [&] {
    r.replay->key(r.app, key_of(U'.'), wall);
    r.replay->advance(r.app, wall);
    return screen_lines(draw_screen(r.app, 130, 30));
  };
  step();  // the session
  EXPECT_TRUE(step()[0].find(" CONNECTED ") != std::string::npos);  // its quote
  EXPECT_TRUE(step()[0].find(" STREAM ENDED ") != std::string::npos);
  step();
  EXPECT_TRUE(r.app.config.hotkeys.empty());
  EXPECT_TRUE(step()[0].find(" DISCONNECTED ") != std::string::npos);
  EXPECT_FALSE(r.app.handle);
  EXPECT_TRUE(step()[0].find(" CONNECTING… ") != std::string::npos);
  EXPECT_EQ(r.app.status, "Connecting to dxTrade…");
  const auto last = step();
  EXPECT_TRUE(last[0].find(" DISCONNECTED ") != std::string::npos);
  EXPECT_EQ(r.app.status, "Connection failed: network error: refused");
  EXPECT_TRUE(r.replay->finished());
}

TEST(Replay, ALastLineCutShortIsNamedOnTheStatusLine) {
  recording::Recording recording = quotes_at({1000});
  // Set by hand, as the reader would report it; the records themselves are whole. The notice must
  // show before anything has played and again, reworded, once the replay ends, so that it isn't
  // lost under the session's own status texts.
  recording.skipped_line = 7;
  ReplayedApp r = replayed(std::move(recording), 0);
  EXPECT_EQ(r.app.status, "Replay: line 7 was cut short and skipped");
  play_to_end(r);
  EXPECT_EQ(r.app.status, "Replay ended: line 7 was cut short and skipped");
}

TEST(SessionRecording, TheLoopWritesItsEventsAndKeysButNoLoginKeys) {
  test_support::TempDir dir;
  const auto path = dir / "s.jsonl";
  tui::App app = test_app();
  auto recorder = tui::start_recording(path, app.config);
  // ASSERT, since the recorder is moved out of the result right after.
  ASSERT_TRUE(recorder) << recorder.error();
  app.recorder = std::move(*recorder);
  connect(app);
  auto [feed, events] = make_channel<BrokerEvent>();
  app.event_rx.emplace(std::move(events));
  ASSERT_TRUE(feed.send(event::PriceUpdate{{.symbol = "AAPL", .bid = 5.0}}));
  // Takes the quote from the channel, applies it to the App and, as a recorder is set, writes it
  // down. This becomes the first of the four records read back.
  tui::update_before_draw(app);
  // record_key is given the configuration as it was before the key. Nothing changes it here, and
  // no configuration record is among the four expected.
  const Config before = app.config;
  app.mode = tui::InputMode::LoginPrompt;
  tui::record_key(app, key_of(U's'), tui::InputMode::LoginPrompt, before);  // a password letter
  app.mode = tui::InputMode::Normal;
  app.status = "Selected";
  tui::record_key(app, key_of(U'j'), tui::InputMode::Normal, before);
  // Ends the recording with its End record, and must come before the file is read back.
  tui::finish_recording(app);

  auto read = recording::read_recording(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->header.broker, "dxtrade");
  EXPECT_NE(read->header.config.find("base_url = \"https://demo.invalid\""), std::string::npos);
  ASSERT_EQ(read->records.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<recording::entry::Event>(read->records[0].entry));
  const auto& hidden = std::get<recording::entry::Key>(read->records[1].entry);
  // The login key press still leaves a record with its mode, but the key itself is absent, so the
  // password letter never reaches the file.
  EXPECT_FALSE(hidden.key);
  EXPECT_EQ(hidden.mode, "LoginPrompt");
  const auto& shown = std::get<recording::entry::Key>(read->records[2].entry);
  ASSERT_TRUE(shown.key);
  EXPECT_EQ(tui::key_event(*shown.key), key_of(U'j'));
  EXPECT_EQ(shown.status, "Selected");
  EXPECT_TRUE(std::holds_alternative<recording::entry::End>(read->records[3].entry));
}

TEST(SessionRecording, AFullDiskStopsTheRecordingWithOneStatusLineAndTradingGoesOn) {
  test_support::TempDir dir;
  tui::App app = test_app();
  std::optional<std::string> shown;
  int times_shown = 0;
  {
    // A size limit on the file stands in for a full disk, which is why the message expected below
    // is the system's text for a file that is too large and not the one for no space left.
    test_support::FileSizeLimit limit(4096);  // the header fits, a while of quotes not
    auto recorder = tui::start_recording(dir / "s.jsonl", app.config);
    ASSERT_TRUE(recorder) << recorder.error();
    app.recorder = std::move(*recorder);
    connect(app);
    auto [feed, events] = make_channel<BrokerEvent>();
    app.event_rx.emplace(std::move(events));
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(feed.send(event::PriceUpdate{{.symbol = "AAPL", .bid = 100.0 + i}}));
      // A marker set before each pass: any other text after update_before_draw is a message newly
      // shown in that pass. This is how a notice repeated on every quote would be counted more
      // than once.
      app.status = "quote";
      tui::update_before_draw(app);
      if (app.status != "quote") {
        shown = app.status;
        ++times_shown;
      }
      // Spreads the 300 quotes over at least 600 ms, so a write error that is noticed late still
      // has passes left in which to show.
      std::this_thread::sleep_for(2ms);
    }
    tui::finish_recording(app);
  }
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, "Recording stopped: File too large");
  EXPECT_EQ(times_shown, 1);
  // Every quote was applied all the same.
  EXPECT_EQ(app.state.quotes.at("AAPL").bid, 399.0);
}

TEST(SessionRecording, TheCommandLineTakesARecordOrAReplay) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;  // 0: parsed
  };
  // "nan" and "inf" have their own cases because number parsers commonly accept both. A plain test
  // for a negative speed would let them through, as every ordering comparison with NaN is false
  // and infinity is above 0.
  const std::vector<Case> cases = {
      {"record", {"quilldesk-tui", "--record", "s.jsonl"}, 0},
      {"replay at speed 0", {"quilldesk-tui", "--replay", "s.jsonl", "--speed", "0"}, 0},
      {"both", {"quilldesk-tui", "--record", "a", "--replay", "b"}, 2},
      {"a configuration for a replay", {"quilldesk-tui", "-c", "c.toml", "--replay", "b"}, 2},
      {"a speed alone", {"quilldesk-tui", "--speed", "2"}, 2},
      {"a negative speed", {"quilldesk-tui", "--replay", "s.jsonl", "--speed", "-1"}, 2},
      {"no number", {"quilldesk-tui", "--replay", "s.jsonl", "--speed", "fast"}, 2},
      {"not a number", {"quilldesk-tui", "--replay", "s.jsonl", "--speed", "nan"}, 2},
      {"no end", {"quilldesk-tui", "--replay", "s.jsonl", "--speed", "inf"}, 2},
      {"a fraction", {"quilldesk-tui", "--replay", "s.jsonl", "--speed", "0.5"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tui::CliOutcome outcome = tui::parse_cli(c.args);
    if (c.status == 0) {
      // A refused command line prints the parser's own output here, and the test ends rather than
      // go on to the remaining cases.
      ASSERT_TRUE(outcome.cli) << outcome.exit.output;
    } else {
      EXPECT_FALSE(outcome.cli);
      EXPECT_EQ(outcome.exit.status, c.status);
    }
  }
  // A speed of 0 has to come through as given and not be taken for an absent one, which gives 1:
  // the first plays without waiting, the second at the session's own pace.
  EXPECT_EQ(tui::parse_cli({"quilldesk-tui", "--replay", "s", "--speed", "0"}).cli->speed, 0.0);
  EXPECT_EQ(tui::parse_cli({"quilldesk-tui", "--replay", "s"}).cli->speed, 1.0);
  EXPECT_EQ(tui::parse_cli({"quilldesk-tui", "--record", "r.jsonl"}).cli->record, "r.jsonl");
}

}  // namespace
}  // namespace quilldesk::testing

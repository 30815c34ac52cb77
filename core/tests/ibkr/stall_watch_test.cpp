// StallWatch on a clock the test moves: when requests left unanswered make
// the stream stalled, and when answers end it.
#include "ibkr/connect/stall_watch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilldesk::ibkr {
namespace {

using namespace std::chrono_literals;

TEST(StallWatchTest, ARequestUnansweredForTheThresholdWithNoOtherAnswerStalls) {
  // Steps at milliseconds from the start; each ends with the verdict then.
  enum class Do { Ask, Answer, GiveUp, Look };
  struct Step {
    int at_ms;
    Do what;
    int request = 0;  // the n-th request asked, for Answer and GiveUp
    bool stalled = false;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // In the fifth row request 0 waits from 0 ms, but the answer to request 1 at 4,000 restarts the
  // count, so the stall begins at 4,000 + 10,000 = 14,000. In the sixth, asking again at 41,000
  // does not lift the stall; the answer at 41,050 does, although request 0 stays unanswered.
  const std::vector<Case> cases = {
      {"nothing asked is never stalled", {{20'000, Do::Look}}},
      {"answered in time", {{0, Do::Ask}, {9'000, Do::Answer, 0}, {30'000, Do::Look}}},
      {"unanswered: stalled at the threshold, not before",
       {{0, Do::Ask}, {9'999, Do::Look}, {10'000, Do::Look, 0, true}}},
      {"an answer ends the stall",
       {{0, Do::Ask}, {12'000, Do::Look, 0, true}, {13'000, Do::Answer, 0}}},
      {"another request's answer shows the stream flows: the wait counts from it",
       {{0, Do::Ask},
        {1'000, Do::Ask},
        {4'000, Do::Answer, 1},
        {13'999, Do::Look},
        {14'000, Do::Look, 0, true}}},
      {"a request given up unanswered keeps the stall until an answer",
       {{0, Do::Ask},
        {11'000, Do::GiveUp, 0, true},
        {40'000, Do::Look, 0, true},
        {41'000, Do::Ask, 0, true},
        {41'050, Do::Answer, 1}}},
      {"a request given up after another's answer owes nothing",
       {{0, Do::Ask},
        {1'000, Do::Ask},
        {1'050, Do::Answer, 1},
        {2'000, Do::GiveUp},
        {30'000, Do::Look}}},
  };
  // The hour's offset keeps step 0 apart from the clock's zero time point, which a
  // default-constructed time would equal.
  const auto start = StallWatch::Clock::time_point{} + 1h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The times in the table are written for this threshold of 10 s and must change with it.
    StallWatch watch(10s);
    std::vector<StallWatch::Ticket> tickets;
    for (const Step& step : c.steps) {
      const auto now = start + std::chrono::milliseconds(step.at_ms);
      switch (step.what) {
        case Do::Ask:
          tickets.push_back(watch.asked(now));
          break;
        case Do::Answer:
          // Tickets are indexed in the order of the Ask steps; at() throws if a row names a
          // request not yet asked.
          watch.answered(tickets.at(step.request), now);
          break;
        case Do::GiveUp:
          watch.unanswered(tickets.at(step.request));
          break;
        case Do::Look:
          break;
      }
      // Checked after each step, so a row also pins the verdict right after an ask, an answer or a
      // give-up.
      EXPECT_EQ(watch.stalled(now), step.stalled) << "at " << step.at_ms << " ms";
    }
  }
}

}  // namespace
}  // namespace quilldesk::ibkr

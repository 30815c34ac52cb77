// The quilldesk-dxsim program itself: first line, exit paths, exit statuses.
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "sim_client.hpp"

namespace quilldesk::sim::test {
namespace {

using namespace std::chrono_literals;

using quilldesk::testing::ChildProcess;

// The program with pipes on its standard input and output.
ChildProcess dxsim(std::vector<std::string> args) {
  // The child is owned by the returned object and started with exactly these arguments.
  return ChildProcess(QD_DXSIM_BINARY, std::move(args));
}

std::uint16_t port_of(const std::string& line) {
  // The prefix must sit at the very start; substr(5) then skips its five characters, so "PORT
  // 40123" gives 40123.
  EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line;
  return static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

TEST(Program, PrintsItsPortFirstAndStopsWhenStdinCloses) {
  ChildProcess sim = dxsim({"--port", "0", "--exit-on-stdin-eof", "--tick-ms", "50"});
  // Port 0 lets the system choose a free port, so the printed line is the only place to learn the
  // number.
  const std::uint16_t port = port_of(sim.first_line());
  ASSERT_GT(port, 0);
  EXPECT_EQ(http(port, "GET", "/").status, 200u);
  EXPECT_EQ(sim.wait(200ms), -1);  // still serving
  sim.close_stdin();
  EXPECT_EQ(sim.wait(3s), 0);
}

TEST(Program, StopsCleanlyOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    ChildProcess sim = dxsim({"--seed", "5"});
    const std::uint16_t port = port_of(sim.first_line());
    Login l = login(port);
    auto ws = WsClient::connect(port, l.cookie);
    ASSERT_TRUE(ws);
    // Waiting for the end of the snapshot proves that the stream is open before the signal is
    // sent, so the close frame checked below comes from the shutdown.
    ASSERT_TRUE((*ws)->wait_for_type("SHORT_LOCATE_DESTINATIONS"));
    sim.signal(sig);
    EXPECT_EQ(sim.wait(3s), 0);
    bool close_frame = false;
    EXPECT_TRUE((*ws)->closed(2s, &close_frame));
    EXPECT_TRUE(close_frame);
  }
}

TEST(Program, ExitStatusesOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // An unknown option and a known option with an unusable value both count as usage errors and
  // give 2.
  const Case cases[] = {
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{"--bogus"}, 2},
      {{"--port", "abc"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ChildProcess sim = dxsim(c.args);
    EXPECT_EQ(sim.wait(3s), c.status);
  }
}

}  // namespace
}  // namespace quilldesk::sim::test

// The quilldesk-twssim program: first line, control lines on standard input,
// exit paths and statuses.
#include <signal.h>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "tws_test_client.hpp"

namespace quilldesk::twssim::test {
namespace {

using quilldesk::testing::ChildProcess;

// The program with pipes on its standard input and output.
ChildProcess twssim(std::vector<std::string> args) {
  // The path comes from a macro that the build has to define, so these tests run the real
  // executable and not the server class inside the test process.
  return ChildProcess(QD_TWSSIM_BINARY, std::move(args));
}

// Calling rfind with position 0 tests for a prefix. "PORT 7497" gives 7497, and a line of five
// characters or fewer gives 0, which is no usable port.
std::uint16_t port_of(const std::string& line) {
  EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line;
  return line.size() > 5 ? static_cast<std::uint16_t>(std::stoi(line.substr(5))) : 0;
}

TEST(TwssimProgram, PrintsItsPortFirstTakesControlLinesAndStopsWhenStdinCloses) {
  // Port 0 lets the system choose a free one, so the printed line is the only way to learn where
  // to connect.
  ChildProcess sim = twssim({"--port", "0", "--exit-on-stdin-eof", "--server-version", "177"});
  const std::uint16_t port = port_of(sim.first_line());
  ASSERT_GT(port, 0);
  auto s = open_session(port, 2001);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->server_version, 177);
  sim.write_line("drop 2001");
  EXPECT_TRUE(s->client->closed());
  // The wait returning -1 means the program has not exited: dropping a client must not stop the
  // server.
  EXPECT_EQ(sim.wait(200ms), -1);  // still serving
  sim.close_stdin();
  EXPECT_EQ(sim.wait(3s), 0);
}

TEST(TwssimProgram, StopsCleanlyOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // Without --exit-on-stdin-eof, the signal is what ends the program here.
    ChildProcess sim = twssim({});
    const std::uint16_t port = port_of(sim.first_line());
    auto s = open_session(port, 1);
    ASSERT_TRUE(s);
    sim.signal(sig);
    EXPECT_EQ(sim.wait(3s), 0);
    EXPECT_TRUE(s->client->closed());
  }
}

TEST(TwssimProgram, ExitStatusesOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 2 marks a command line that cannot be accepted, and status 1 a valid one whose request
  // log cannot be opened.
  const Case cases[] = {
      {{"--help"}, 0},
      {{"--bogus"}, 2},
      {{"--server-version", "175"}, 2},
      {{"--request-log", "/nonexistent-dir/x.jsonl"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ChildProcess sim = twssim(c.args);
    EXPECT_EQ(sim.wait(3s), c.status);
  }
}

}  // namespace
}  // namespace quilldesk::twssim::test

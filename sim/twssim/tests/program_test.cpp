// The quilldesk-twssim program: first line, control lines on standard input,
// exit paths and statuses.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "tws_test_client.hpp"

namespace quilldesk::twssim::test {
namespace {

// The program with pipes on its standard input and output.
class Child {
 public:
  // Forks and runs the program. The child closes its copy of the write end of its input pipe; if
  // it kept it, close_stdin() in the parent would never give it an end of file. If execv fails the
  // child exits with 127, which differs from the statuses 0, 1 and 2 that the tests expect.
  explicit Child(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, STDERR_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      // execv wants mutable, null-terminated strings, so the pointers go straight into `args`,
      // which outlives the call.
      std::vector<char*> argv{const_cast<char*>(QD_TWSSIM_BINARY)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(QD_TWSSIM_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }

  ~Child() {
    // Once wait() has reaped the child its pid may be reused, so a recorded status rules out
    // another kill.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close_stdin();
    ::close(stdout_);
  }

  // The first line of standard output (without the newline), waiting up to 5 s.
  std::string first_line() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      // Polling in slices of 100 ms lets the loop recheck the deadline. Reading one byte at a time
      // leaves whatever follows the newline in the pipe. At end of file or on time-out the caller
      // gets the partial line, possibly empty.
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(stdout_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  void write_line(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] auto n = ::write(stdin_, text.data(), text.size());
  }
  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    // Makes a second call harmless: the destructor closes again after a test already has.
    stdin_ = -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }

  // Exit status within the limit; -1 when still running.
  int wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        // Death by a signal maps to 128 plus its number, as in a shell: an unhandled SIGTERM (15)
        // gives 143, so a test expecting 0 tells a handled signal from a fatal one.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return *status_;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  // Set once wait() has reaped the child.
  std::optional<int> status_;
};

std::uint16_t port_of(const std::string& line) {
  EXPECT_EQ(line.rfind("PORT ", 0), 0u) << line;
  // "PORT 4001" gives 4001; a line of five characters or fewer gives 0, which the callers'
  // ASSERT_GT or open_session check then meets.
  return line.size() > 5 ? static_cast<std::uint16_t>(std::stoi(line.substr(5))) : 0;
}

TEST(TwssimProgram, PrintsItsPortFirstTakesControlLinesAndStopsWhenStdinCloses) {
  Child sim({"--port", "0", "--exit-on-stdin-eof", "--server-version", "177"});
  const std::uint16_t port = port_of(sim.first_line());
  ASSERT_GT(port, 0);
  auto s = open_session(port, 2001);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->server_version, 177);
  sim.write_line("drop 2001");
  EXPECT_TRUE(s->client->closed());
  EXPECT_EQ(sim.wait(200ms), -1);  // still serving
  sim.close_stdin();
  EXPECT_EQ(sim.wait(3s), 0);
}

TEST(TwssimProgram, StopsCleanlyOnSignals) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    // Without --exit-on-stdin-eof and with its input still open, the signal is what ends the
    // program here.
    Child sim({});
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
  const Case cases[] = {
      {{"--help"}, 0},
      {{"--bogus"}, 2},
      {{"--server-version", "175"}, 2},
      {{"--request-log", "/nonexistent-dir/x.jsonl"}, 1},
  };
  for (const Case& c : cases) {
    // Names the failing case by its first argument, so each case needs at least one.
    SCOPED_TRACE(c.args[0]);
    Child sim(c.args);
    EXPECT_EQ(sim.wait(3s), c.status);
  }
}

}  // namespace
}  // namespace quilldesk::twssim::test

// ChildProcess: one program started by a test with pipes on its standard
// input and output, for tests of a program's own behaviour (first line,
// control lines, signals, exit statuses) and for SimulatorProcess.
//
// The child is always reaped: wait() records its exit status; a child still
// running when the object is destroyed is killed (SIGKILL) and reaped then.
// Not thread-safe: one test thread uses it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quilldesk::testing {

class ChildProcess {
 public:
  // Where the child's standard error goes: quiet tests of exit paths send it
  // to /dev/null; a server under test keeps the test's, so its complaints
  // show in the test's output.
  enum class Stderr { Discard, Inherit };

  ChildProcess(std::string binary, std::vector<std::string> args,
               Stderr standard_error = Stderr::Discard) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0) throw std::runtime_error("pipe");
    if (::pipe(from_child) != 0) {
      ::close(to_child[0]);
      ::close(to_child[1]);
      throw std::runtime_error("pipe");
    }
    std::vector<char*> argv{binary.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], STDIN_FILENO);
      ::dup2(from_child[1], STDOUT_FILENO);
      if (standard_error == Stderr::Discard) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDERR_FILENO);
      }
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    stdout_ = from_child[0];
  }

  ~ChildProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    close_stdin();
    close_stdout();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line of standard output (without the newline), waiting up to
  // `limit`; what was read so far when the limit passes or the output ends.
  std::string first_line(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd readable{stdout_, POLLIN, 0};
      if (::poll(&readable, 1, 100) <= 0) continue;
      char c;
      if (::read(stdout_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // One line on the child's standard input.
  void write_line(const std::string& line) const {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(stdin_, text.data(), text.size());
  }
  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  // For a reader done with the output: the child's later writes fail.
  void close_stdout() {
    if (stdout_ >= 0) ::close(stdout_);
    stdout_ = -1;
  }
  void signal(int signal_number) const {
    if (pid_ > 0) ::kill(pid_, signal_number);
  }
  pid_t pid() const { return pid_; }

  // Exit status within the limit (128 + the signal for a child a signal
  // ended); -1 when still running.
  int wait(std::chrono::milliseconds limit) {
    if (status_) return *status_;
    if (pid_ <= 0) return -1;  // fork failed: there is no child to wait for
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int raw_status = 0;
      if (::waitpid(pid_, &raw_status, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : 128 + WTERMSIG(raw_status);
        return *status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::optional<int> status_;  // set once the child is reaped
};

}  // namespace quilldesk::testing

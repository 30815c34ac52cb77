// SimulatorProcess: one of our simulated broker servers, started on a free
// loopback port for one test and stopped (SIGTERM, then SIGKILL) when the
// test ends. The simulator is started as
//   BINARY --port 0 --exit-on-stdin-eof ARGS...
// and must print "PORT <n>" as its first line. Its standard input is a pipe
// held open by the test, so it also exits if the test dies; control lines
// can be written to it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quilldesk::testing {

class SimulatorProcess {
 public:
  SimulatorProcess(std::string binary, std::vector<std::string> extra_args) {
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return;
    std::vector<std::string> args = {std::move(binary), "--port", "0", "--exit-on-stdin-eof"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(in[0], STDIN_FILENO);
      ::close(out[0]);
      ::close(in[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    stdin_ = in[1];
    FILE* output = ::fdopen(out[0], "r");
    char line[128] = {};
    if (output && std::fgets(line, sizeof line, output)) {
      unsigned port = 0;
      if (std::sscanf(line, "PORT %u", &port) == 1) port_ = port;
    }
    if (output) std::fclose(output);
  }
  ~SimulatorProcess() {
    if (pid_ <= 0) return;
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  bool running() const { return port_ != 0; }
  unsigned port() const { return port_; }
  // For tests that stop the server the hard way (SIGKILL) while it is in use.
  pid_t pid() const { return pid_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // One control line on the simulator's standard input.
  void send_control(std::string_view line) const {
    std::string text(line);
    text += '\n';
    [[maybe_unused]] const auto n = ::write(stdin_, text.data(), text.size());
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  unsigned port_ = 0;
};

}  // namespace quilldesk::testing

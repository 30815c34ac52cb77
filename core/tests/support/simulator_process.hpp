// SimulatorProcess: one of our simulated broker servers, started on a free
// loopback port for one test and stopped (SIGTERM, then SIGKILL) when the
// test ends. The simulator is started as
//   BINARY --port 0 --exit-on-stdin-eof ARGS...
// and must print "PORT <n>" as its first line. Its standard input is a pipe
// held open by the test, so it also exits if the test dies; control lines
// can be written to it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child_process.hpp"

namespace quilldesk::testing {

class SimulatorProcess {
 public:
  SimulatorProcess(std::string binary, std::vector<std::string> extra_args)
      : process_(std::move(binary), command_line(std::move(extra_args)),
                 ChildProcess::Stderr::Inherit) {
    // Generous: a sanitizer build on a loaded machine starts slowly.
    const std::string line = process_.first_line(std::chrono::seconds(30));
    unsigned port = 0;
    if (std::sscanf(line.c_str(), "PORT %u", &port) == 1) port_ = port;
    process_.close_stdout();
  }
  ~SimulatorProcess() {
    process_.close_stdin();
    process_.signal(SIGTERM);
    // Still running after a second: killed by the ChildProcess.
    (void)process_.wait(std::chrono::seconds(1));
  }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  bool running() const { return port_ != 0; }
  unsigned port() const { return port_; }
  // For tests that stop the server the hard way (SIGKILL) while it is in use.
  pid_t pid() const { return process_.pid(); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // One control line on the simulator's standard input.
  void send_control(std::string_view line) const { process_.write_line(std::string(line)); }

 private:
  static std::vector<std::string> command_line(std::vector<std::string> extra_args) {
    std::vector<std::string> args = {"--port", "0", "--exit-on-stdin-eof"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    return args;
  }

  ChildProcess process_;
  unsigned port_ = 0;
};

}  // namespace quilldesk::testing

// quilldesk-twssim: the simulated TWS API server as a program. Prints
// "PORT <n>" as its first line once listening, then serves until SIGINT,
// SIGTERM or (with --exit-on-stdin-eof) the end of standard input. Lines on
// standard input are control commands ("drop", "step 5", …; see server.hpp).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "options.hpp"
#include "server.hpp"

int main(int argc, char** argv) {
  using namespace quilldesk::twssim;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = parse_args(args);
  if (!parsed) {
    std::fprintf(stderr, "quilldesk-twssim: %s\n", parsed.error().c_str());
    return 2;
  }
  if (parsed->action == ParsedArgs::Action::Help) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  const TwsSimOptions options = parsed->options;

  // SIGINT / SIGTERM are taken by a watcher thread with sigwait, so the loop
  // never runs inside a signal handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Shared with the watcher threads, which may outlive main's scope while they
  // sit in read() or sigwait(): the server must not be destroyed under them.
  auto server = std::make_shared<TwsSimServer>(options);
  auto port = server->listen();
  if (!port) {
    std::fprintf(stderr, "quilldesk-twssim: %s\n", port.error().c_str());
    return 1;
  }
  std::printf("PORT %u\n", static_cast<unsigned>(*port));
  std::fflush(stdout);

  std::thread([server, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server->request_stop();
  }).detach();
  std::thread([server, exit_on_eof = options.exit_on_stdin_eof] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      if (auto ok = server->control(line); !ok) {
        std::fprintf(stderr, "quilldesk-twssim: %s\n", ok.error().c_str());
      }
    }
    if (exit_on_eof) server->request_stop();
  }).detach();

  server->run();
  std::fprintf(stderr, "quilldesk-twssim: stopped\n");
  return 0;
}

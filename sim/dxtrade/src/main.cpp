// quilldesk-dxsim: the simulated DXtrade server as a program. Prints
// "PORT <n>" as its first line once listening, then serves until SIGINT,
// SIGTERM, POST /__sim/shutdown or (with --exit-on-stdin-eof) the end of
// standard input.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "options.hpp"
#include "server.hpp"

int main(int argc, char** argv) {
  using namespace quilldesk::sim;
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = parse_args(args);
  if (!parsed) {
    std::fprintf(stderr, "quilldesk-dxsim: %s\n", parsed.error().c_str());
    return 2;
  }
  if (parsed->action == ParsedArgs::Action::Help) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
  }
  if (parsed->action == ParsedArgs::Action::Version) {
    std::printf("quilldesk-dxsim %.*s\n", static_cast<int>(kSimVersion.size()), kSimVersion.data());
    return 0;
  }
  SimOptions options = parsed->options;
  options.handle_signals = true;
  // Shared with the stdin watcher, which may outlive main's scope while it
  // sits in read(): the server must not be destroyed under it.
  auto server = std::make_shared<SimServer>(options);
  auto port = server->listen();
  if (!port) {
    std::fprintf(stderr, "quilldesk-dxsim: %s\n", port.error().c_str());
    return 1;
  }
  std::printf("PORT %u\n", static_cast<unsigned>(*port));
  std::fflush(stdout);
  if (options.exit_on_stdin_eof) {
    std::thread([server] {
      char buf[512];
      while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
      }
      server->request_stop();
    }).detach();
  }
  server->run();
  std::fprintf(stderr, "quilldesk-dxsim: stopped\n");
  return 0;
}

// TwsSimServer: the simulated TWS / IB Gateway API server on 127.0.0.1, with
// one poll loop serving every connection, the market clock, PnL timers and
// fills. Used by main() and by in-process tests.
//
//   TwsSimServer server(options);
//   auto port = server.listen();     // binds; the port, or why it failed
//   server.start_background();       // or server.run() on this thread
//   server.control("drop");          // run-time commands (below)
//   server.request_stop();           // or just destroy it
//
// Control commands (also the lines main() reads from standard input):
//   drop               close every client connection now, without a word
//   drop CLIENTID      close the connections of that client id
//   fault SPEC         add a fault switch (see FaultRule)
//   clear-faults       remove every fault switch
//   step [N]           move the market N steps (default 1) now
//
// Thread-safety: listen(), run(), start_background() and the destructor are
// called from the owning thread; control() and request_stop() from any
// thread. Everything else happens on the loop thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "options.hpp"

namespace quilldesk::twssim {

class TwsSimServer {
 public:
  explicit TwsSimServer(TwsSimOptions options);
  ~TwsSimServer();  // stops the loop and joins a background thread
  TwsSimServer(const TwsSimServer&) = delete;
  TwsSimServer& operator=(const TwsSimServer&) = delete;

  // Binds 127.0.0.1:options.port (0 = any free port), opens the request log
  // and returns the bound port.
  std::expected<std::uint16_t, std::string> listen();

  // Runs the loop on the calling thread until request_stop().
  void run();
  // Runs the loop on a thread of its own.
  void start_background();
  // Closes every connection and ends the loop. Safe to call more than once.
  void request_stop();

  // Hands one control command to the loop and returns once the loop has
  // carried it out (at most 5 s; at once when the loop is not running). A
  // malformed command is refused here with the reason.
  std::expected<void, std::string> control(std::string_view line);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quilldesk::twssim

// SimServer: the simulated DXtrade server on 127.0.0.1, with its own
// single-threaded event loop. Used by main() and by in-process tests.
//
//   SimServer server(options);
//   auto port = server.listen();     // binds; the port, or why it failed
//   server.start_background();       // or server.run() on this thread
//   ...
//   server.request_stop();           // or just destroy it
//
// Thread-safety: listen(), run(), start_background() and the destructor are
// called from the owning thread; request_stop() from any thread (also from a
// signal-watching or stdin-watching thread). Everything else happens on the
// server's loop thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "options.hpp"

namespace quilldesk::sim {

class SimServer {
 public:
  explicit SimServer(SimOptions options);
  ~SimServer();  // stops the loop and joins a background thread
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Binds 127.0.0.1:options.port (0 = any free port), starts accepting and
  // starts the market clock. Returns the bound port.
  std::expected<std::uint16_t, std::string> listen();

  // Runs the loop on the calling thread until stopped (request_stop, a
  // handled signal, /__sim/shutdown).
  void run();
  // Runs the loop on a thread of its own.
  void start_background();
  // Closes the listener, ends the streams with close frames and stops the
  // loop shortly after. Safe to call more than once.
  void request_stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quilldesk::sim

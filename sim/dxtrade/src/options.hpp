// Command line of quilldesk-dxsim and the settings of one simulated server.
//
// parse_args() never exits or prints; main() acts on its result. Every
// option takes "--name value" or "--name=value".
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "faults.hpp"
#include "framing.hpp"

namespace quilldesk::sim {

struct SimOptions {
  std::uint16_t port = 0;  // 0: the system picks a free port
  std::string user = "demo";
  std::string password = "demo";
  std::uint64_t seed = 1;
  bool live_default = false;   // the live account is the default account
  std::int64_t tick_ms = 250;  // 0: the market moves only by control requests
  std::int64_t fill_delay_ms = 200;
  std::int64_t heartbeat_ms = 30000;  // 0: no heartbeats
  std::int64_t locate_quote_ms = 1000;
  std::int64_t locate_fill_ms = 300;
  std::int64_t locate_ttl_ms = 60000;
  Coalesce coalesce = Coalesce::None;
  std::vector<std::pair<std::string, std::string>> user_settings;
  std::vector<HttpFaultRule> http_faults;
  std::vector<StreamFaultRule> stream_faults;
  std::size_t log_limit = 10000;
  bool exit_on_stdin_eof = false;
  bool handle_signals = false;  // SIGINT / SIGTERM stop the server (main only)
  bool verbose = false;         // one stderr line per request
};

struct ParsedArgs {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  SimOptions options;
};

// args excludes the program name. The error text names the bad option.
std::expected<ParsedArgs, std::string> parse_args(std::span<const std::string_view> args);

std::string help_text();

// The project's version (sim/dxtrade/CMakeLists.txt passes it from the top-level
// project() line).
inline constexpr std::string_view kSimVersion = QD_PROJECT_VERSION;

}  // namespace quilldesk::sim

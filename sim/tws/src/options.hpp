// Command line of quilldesk-twssim, the settings of one simulated TWS, and
// the fault switches (also accepted at run time through the control channel).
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
#include <vector>

namespace quilldesk::twssim {

// One fault switch, written KIND:ARGS:
//   drop-after:REQ[:N]     close the connection that sends the N-th REQ
//                          (default the 1st, counted over all connections)
//                          instead of answering it; fires once
//   error:CODE:REQ[:COUNT] answer REQ with errMsg CODE (id = the request's
//                          order or request id, -1 when it has none) instead
//                          of its normal answer; COUNT times (default always)
//   delay:MS[:REQ]         hold the answers to REQ (default: every request)
//                          for MS milliseconds, keeping their order
//   pace:MS[:REQ]          send the answer frames of REQ (default: every
//                          request) MS milliseconds apart: a slow answer
//   silent                 write nothing to any connection while the rule
//                          stands, sockets open and requests still read;
//                          what was held goes out once the rule is cleared
//   lie-length[:REQ]       send the next answer frame to REQ (default: the
//                          next frame of any connection) with a length
//                          prefix of 0xFFFFFF in place of its own; fires once
//   refuse[:COUNT]         close the next COUNT connections (default 1) at
//                          their handshake without a word: a gateway that
//                          turns connects away while it restarts
// REQ is a request name (placeOrder, reqMktData, …, handshake) or id.
struct FaultRule {
  enum class Kind { DropAfter, Error, Delay, Pace, Silent, LieLength, Refuse };
  Kind kind = Kind::Error;
  int request = -1;           // message id; -1 = any request (delay, pace, lie-length)
  int nth = 1;                // drop-after
  int code = 0;               // error
  int count = -1;             // error, refuse: remaining firings, -1 = unlimited
  std::int64_t delay_ms = 0;  // delay and pace
  int seen = 0;               // drop-after: matching requests so far
  bool spent = false;         // drop-after or lie-length fired
};

std::expected<FaultRule, std::string> parse_fault(std::string_view spec);

struct TwsSimOptions {
  std::uint16_t port = 0;  // 0: the system picks a free port
  std::uint64_t seed = 1;
  int server_version = 178;  // 176, 177 or 178
  std::vector<std::string> accounts{"DU1234567", "U7654321"};
  bool delayed_only = false;
  bool delayed_ticks_first = false;     // delayed ticks before marketDataType and 10167
  std::int64_t tick_interval_ms = 250;  // 0: the market moves only by "step"
  std::int64_t pnl_interval_ms = 1000;
  std::int64_t fill_delay_ms = 100;
  int pacing_limit = 50;  // messages per second per connection; 0 = off
  int first_order_id = 1;
  std::string request_log;  // path; empty = no log
  std::vector<FaultRule> faults;
  bool exit_on_stdin_eof = false;
  bool verbose = false;  // one stderr line per connection event
};

struct ParsedArgs {
  enum class Action { Run, Help };
  Action action = Action::Run;
  TwsSimOptions options;
};

// args excludes the program name. The error text names the bad option.
std::expected<ParsedArgs, std::string> parse_args(std::span<const std::string_view> args);

std::string help_text();

}  // namespace quilldesk::twssim

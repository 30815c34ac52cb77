#include "options.hpp"

#include <charconv>
#include <functional>
#include <map>

#include <fmt/format.h>

namespace quilldesk::sim {
namespace {

template <typename T>
std::expected<T, std::string> number(std::string_view name, std::string_view text, T min, T max) {
  T value{};
  auto [parsed_end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || parsed_end != text.data() + text.size() || value < min || value > max) {
    return std::unexpected(
        fmt::format("{}: expected a number from {} to {}, got '{}'", name, min, max, text));
  }
  return value;
}

}  // namespace

std::string help_text() {
  return R"(Usage: quilldesk-dxsim [options]

A simulated DXtrade web-trading server on 127.0.0.1 (plain HTTP and ws) for
tests and the demo: landing page, login, account switch, the Atmosphere
stream at /client/connector, orders with fills against a seeded random-walk
market, positions, metrics, order history, settings and short locates.

Output: the first line of standard output is "PORT <n>" (the port the server
listens on), written and flushed once the socket is bound. Diagnostics go to
standard error.

Options:
  --port N                 port to listen on; 0 picks a free one (default 0)
  --user NAME              login user name (default demo)
  --password TEXT          login password (default demo)
  --seed N                 seed of price paths, tokens and ids (default 1)
  --default-account KIND   paper or live: the account a new login starts on
                           (default paper)
  --tick-ms N              market step interval in ms; 0 = steps only through
                           POST /__sim/market/tick (default 250)
  --fill-delay-ms N        delay before a new order is first matched (default 200)
  --heartbeat-ms N         stream heartbeat interval; 0 = none (default 30000)
  --locate-quote-ms N      delay before a short-locate offer (default 1000)
  --locate-fill-ms N       delay from accept to LOCATE_FILLED (default 300)
  --locate-ttl-ms N        lifetime of a short-locate offer (default 60000)
  --coalesce MODE          none | market | all: which envelopes share one
                           WebSocket frame (default none)
  --user-setting KEY=VALUE initial user setting (repeatable)
  --fail PATH:STATUS[:COUNT]
                           answer the next COUNT (default 1, -1 = always)
                           requests to PATH ("*" = any) with STATUS (repeatable)
  --delay PATH:MS[:COUNT]  hold the next COUNT answers to PATH back MS ms
  --stream-fault close|drop|cut:N|TYPE[:COUNT]
                           end streams after their N-th envelope or after an
                           envelope of TYPE, with a close frame, a TCP drop or
                           a TCP drop in the middle of a frame
  --log-limit N            request-log entries kept (default 10000)
  --exit-on-stdin-eof      stop when standard input reaches end of file
  --verbose                one line per request on standard error
  -h, --help               this text
  --version                version

Accounts: 4101 "SIM-PAPER-1" (paper, margin, 100000 USD, long 100 AAPL and
short 50 TSLA carried from the day before) and 4102 "SIM-LIVE-1" (live, cash,
25000 USD). Symbols: AAPL MSFT TSLA NVDA AMZN SPY.

Control endpoint (same port, no login):
  GET    /__sim/requests[?since=SEQ&path=PREFIX]  JSON log of requests received
  DELETE /__sim/requests                          clear the log
  GET    /__sim/state                             accounts, orders, quotes, ...
  GET    /__sim/faults    DELETE /__sim/faults     list / clear fault rules
  POST   /__sim/faults/http    {"path","status"?,"delayMs"?,"count"?,"method"?,"body"?}
  POST   /__sim/faults/stream  {"action":"close"|"drop","afterEnvelopes"?,"afterType"?,"count"?}
                               (no afterEnvelopes/afterType: every open stream, now)
  POST   /__sim/coalesce?mode=none|market|all
  POST   /__sim/market/tick[?n=N]                 step the watched symbols N times
  POST   /__sim/market/quote   {"symbol","bid","ask","bidSize"?,"askSize"?}
  POST   /__sim/push           {"envelope":{...}}, {"frame":"raw text"} or {"frameBase64":"..."}
  POST   /__sim/push/raw       the body, sent as one frame as it is
  POST   /__sim/race/fill-on-cancel  {"quantity"?,"count"?}  the next cancel of a working
                                  order meets a fill first: all it has left, or "quantity"
                                  shares, fill at its limit (or the touch); the cancel is
                                  answered 200 and cancels what is left, if anything
  POST   /__sim/shutdown
)";
}

std::expected<ParsedArgs, std::string> parse_args(std::span<const std::string_view> args) {
  ParsedArgs out;
  SimOptions& options = out.options;
  using Setter = std::function<std::expected<void, std::string>(std::string_view)>;
  auto int64_opt = [](std::string_view name, std::int64_t& target) -> Setter {
    return [name, &target](std::string_view argument) -> std::expected<void, std::string> {
      auto parsed = number<std::int64_t>(name, argument, 0, 86'400'000);
      if (!parsed) return std::unexpected(parsed.error());
      target = *parsed;
      return {};
    };
  };
  const std::map<std::string_view, Setter> with_value = {
      {"--port",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         auto parsed = number<std::uint16_t>("--port", argument, 0, 65535);
         if (!parsed) return std::unexpected(parsed.error());
         options.port = *parsed;
         return {};
       }},
      {"--user",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         options.user = argument;
         return {};
       }},
      {"--password",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         options.password = argument;
         return {};
       }},
      {"--seed",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         auto parsed = number<std::uint64_t>("--seed", argument, 0, UINT64_MAX);
         if (!parsed) return std::unexpected(parsed.error());
         options.seed = *parsed;
         return {};
       }},
      {"--default-account",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         if (argument != "paper" && argument != "live") {
           return std::unexpected("--default-account: expected paper or live");
         }
         options.live_default = argument == "live";
         return {};
       }},
      {"--tick-ms", int64_opt("--tick-ms", options.tick_ms)},
      {"--fill-delay-ms", int64_opt("--fill-delay-ms", options.fill_delay_ms)},
      {"--heartbeat-ms", int64_opt("--heartbeat-ms", options.heartbeat_ms)},
      {"--locate-quote-ms", int64_opt("--locate-quote-ms", options.locate_quote_ms)},
      {"--locate-fill-ms", int64_opt("--locate-fill-ms", options.locate_fill_ms)},
      {"--locate-ttl-ms", int64_opt("--locate-ttl-ms", options.locate_ttl_ms)},
      {"--coalesce",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         if (argument == "none") {
           options.coalesce = Coalesce::None;
         } else if (argument == "market") {
           options.coalesce = Coalesce::Market;
         } else if (argument == "all") {
           options.coalesce = Coalesce::All;
         } else {
           return std::unexpected("--coalesce: expected none, market or all");
         }
         return {};
       }},
      {"--user-setting",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         const auto eq = argument.find('=');
         if (eq == std::string_view::npos || eq == 0) {
           return std::unexpected("--user-setting: expected KEY=VALUE");
         }
         options.user_settings.emplace_back(std::string(argument.substr(0, eq)),
                                            std::string(argument.substr(eq + 1)));
         return {};
       }},
      {"--fail",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         auto rule = parse_fail_arg(argument);
         if (!rule) return std::unexpected("--fail: " + rule.error());
         options.http_faults.push_back(*rule);
         return {};
       }},
      {"--delay",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         auto rule = parse_delay_arg(argument);
         if (!rule) return std::unexpected("--delay: " + rule.error());
         options.http_faults.push_back(*rule);
         return {};
       }},
      {"--stream-fault",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         auto rule = parse_stream_fault_arg(argument);
         if (!rule) return std::unexpected("--stream-fault: " + rule.error());
         options.stream_faults.push_back(*rule);
         return {};
       }},
      {"--log-limit",
       [&](std::string_view argument) -> std::expected<void, std::string> {
         auto parsed = number<std::size_t>("--log-limit", argument, 1, 10'000'000);
         if (!parsed) return std::unexpected(parsed.error());
         options.log_limit = *parsed;
         return {};
       }},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      out.action = ParsedArgs::Action::Help;
      return out;
    }
    if (arg == "--version") {
      out.action = ParsedArgs::Action::Version;
      return out;
    }
    if (arg == "--exit-on-stdin-eof") {
      options.exit_on_stdin_eof = true;
      continue;
    }
    if (arg == "--verbose") {
      options.verbose = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto it = with_value.find(name);
    if (it == with_value.end()) {
      return std::unexpected(fmt::format("unknown option '{}' (see --help)", arg));
    }
    if (!value) {
      if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", name));
      value = args[++i];
    }
    if (auto applied = it->second(*value); !applied) return std::unexpected(applied.error());
  }
  return out;
}

}  // namespace quilldesk::sim

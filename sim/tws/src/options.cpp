#include "options.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "requests.hpp"

namespace quilldesk::twssim {
namespace {

template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [parsed_end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || parsed_end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(sep, start);
    out.push_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

std::expected<FaultRule, std::string> parse_fault(std::string_view spec) {
  auto bad = [&](std::string_view why) {
    return std::unexpected(fmt::format("bad fault '{}': {}", spec, why));
  };
  auto parts = split(spec, ':');
  FaultRule rule;
  auto req = [&](std::string_view name) -> std::optional<int> { return request_id(name); };
  if (parts[0] == "drop-after") {
    if (parts.size() < 2 || parts.size() > 3) return bad("expected drop-after:REQ[:N]");
    rule.kind = FaultRule::Kind::DropAfter;
    auto request_kind = req(parts[1]);
    if (!request_kind) return bad("unknown request");
    rule.request = *request_kind;
    if (parts.size() == 3) {
      auto parsed = number<int>(parts[2]);
      if (!parsed || *parsed < 1) return bad("N must be a positive integer");
      rule.nth = *parsed;
    }
    return rule;
  }
  if (parts[0] == "error") {
    if (parts.size() < 3 || parts.size() > 4) return bad("expected error:CODE:REQ[:COUNT]");
    rule.kind = FaultRule::Kind::Error;
    auto code = number<int>(parts[1]);
    if (!code) return bad("CODE must be an integer");
    rule.code = *code;
    auto request_kind = req(parts[2]);
    if (!request_kind || *request_kind == kHandshakeId) return bad("unknown request");
    rule.request = *request_kind;
    if (parts.size() == 4) {
      auto parsed = number<int>(parts[3]);
      if (!parsed || *parsed < 1) return bad("COUNT must be a positive integer");
      rule.count = *parsed;
    }
    return rule;
  }
  if (parts[0] == "delay" || parts[0] == "pace") {
    if (parts.size() < 2 || parts.size() > 3)
      return bad("expected delay:MS[:REQ] or pace:MS[:REQ]");
    rule.kind = parts[0] == "delay" ? FaultRule::Kind::Delay : FaultRule::Kind::Pace;
    auto ms = number<std::int64_t>(parts[1]);
    if (!ms || *ms < 0) return bad("MS must be a non-negative integer");
    rule.delay_ms = *ms;
    if (parts.size() == 3) {
      auto request_kind = req(parts[2]);
      if (!request_kind) return bad("unknown request");
      rule.request = *request_kind;
    }
    return rule;
  }
  if (parts[0] == "silent") {
    if (parts.size() != 1) return bad("silent takes no arguments");
    rule.kind = FaultRule::Kind::Silent;
    return rule;
  }
  if (parts[0] == "lie-length") {
    if (parts.size() > 2) return bad("expected lie-length[:REQ]");
    rule.kind = FaultRule::Kind::LieLength;
    if (parts.size() == 2) {
      auto request_kind = req(parts[1]);
      if (!request_kind || *request_kind == kHandshakeId) return bad("unknown request");
      rule.request = *request_kind;
    }
    return rule;
  }
  if (parts[0] == "refuse") {
    if (parts.size() > 2) return bad("expected refuse[:COUNT]");
    rule.kind = FaultRule::Kind::Refuse;
    rule.count = 1;
    if (parts.size() == 2) {
      auto parsed = number<int>(parts[1]);
      if (!parsed || *parsed < 1) return bad("COUNT must be a positive integer");
      rule.count = *parsed;
    }
    return rule;
  }
  return bad("kind must be drop-after, error, delay, pace, silent, lie-length or refuse");
}

std::expected<ParsedArgs, std::string> parse_args(std::span<const std::string_view> args) {
  ParsedArgs out;
  TwsSimOptions& options = out.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    auto flag = [&]() -> std::expected<void, std::string> {
      if (inline_value) return std::unexpected(fmt::format("{} takes no value", name));
      return {};
    };
    auto value = [&]() -> std::expected<std::string_view, std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", name));
      return args[++i];
    };
    auto integer = [&]<typename T>(T& target, T min, T max) -> std::expected<void, std::string> {
      auto argument = value();
      if (!argument) return std::unexpected(argument.error());
      auto parsed = number<T>(*argument);
      if (!parsed || *parsed < min || *parsed > max) {
        return std::unexpected(
            fmt::format("{}: '{}' is not an integer in {}..{}", name, *argument, min, max));
      }
      target = *parsed;
      return {};
    };
    std::expected<void, std::string> ok;
    if (name == "--help" || name == "-h") {
      out.action = ParsedArgs::Action::Help;
      return out;
    } else if (name == "--port") {
      ok = integer(options.port, std::uint16_t{0}, std::uint16_t{65535});
    } else if (name == "--seed") {
      ok = integer(options.seed, std::uint64_t{0}, UINT64_MAX);
    } else if (name == "--server-version") {
      ok = integer(options.server_version, 176, 178);
    } else if (name == "--accounts") {
      auto argument = value();
      if (!argument) return std::unexpected(argument.error());
      options.accounts.clear();
      for (auto account : split(*argument, ',')) {
        if (!account.empty()) options.accounts.emplace_back(account);
      }
      if (options.accounts.empty()) {
        return std::unexpected(std::string("--accounts needs at least one account"));
      }
    } else if (name == "--delayed-only") {
      ok = flag();
      options.delayed_only = true;
    } else if (name == "--delayed-ticks-first") {
      ok = flag();
      options.delayed_ticks_first = true;
    } else if (name == "--tick-interval-ms") {
      ok = integer(options.tick_interval_ms, std::int64_t{0}, std::int64_t{3600000});
    } else if (name == "--pnl-interval-ms") {
      ok = integer(options.pnl_interval_ms, std::int64_t{10}, std::int64_t{3600000});
    } else if (name == "--fill-delay-ms") {
      ok = integer(options.fill_delay_ms, std::int64_t{0}, std::int64_t{3600000});
    } else if (name == "--pacing-limit") {
      ok = integer(options.pacing_limit, 0, 1000000);
    } else if (name == "--next-order-id") {
      ok = integer(options.first_order_id, 1, 1000000000);
    } else if (name == "--request-log") {
      auto argument = value();
      if (!argument) return std::unexpected(argument.error());
      options.request_log = std::string(*argument);
    } else if (name == "--fault") {
      auto argument = value();
      if (!argument) return std::unexpected(argument.error());
      auto rule = parse_fault(*argument);
      if (!rule) return std::unexpected(rule.error());
      options.faults.push_back(*rule);
    } else if (name == "--exit-on-stdin-eof") {
      ok = flag();
      options.exit_on_stdin_eof = true;
    } else if (name == "--verbose") {
      ok = flag();
      options.verbose = true;
    } else {
      return std::unexpected(fmt::format("unknown option '{}'", arg));
    }
    if (!ok) return std::unexpected(ok.error());
  }
  return out;
}

std::string help_text() {
  return R"(quilldesk-twssim: a simulated TWS / IB Gateway API server on 127.0.0.1

  --port N               listen port; 0 picks a free one (default 0). The first
                         line on stdout is "PORT <n>".
  --seed N               seed of the market (default 1)
  --server-version N     176, 177 or 178 (default 178); clients whose offered
                         range does not include it are refused
  --accounts A,B,...     managed accounts (default DU1234567,U7654321)
  --delayed-only         no live market data permission: delayed data with
                         notice 10167, or 354 for live requests
  --delayed-ticks-first  with --delayed-only: the first delayed ticks come
                         before marketDataType and 10167
  --tick-interval-ms N   market step period (default 250; 0 = only "step")
  --pnl-interval-ms N    period of PnL messages (default 1000)
  --fill-delay-ms N      delay of fills of marketable orders (default 100)
  --pacing-limit N       messages per second before a client is cut off with
                         error 100 (default 50; 0 = off)
  --next-order-id N      first nextValidId of a new client id (default 1)
  --request-log PATH     one JSON line per incoming message
  --fault SPEC           drop-after:REQ[:N] | error:CODE:REQ[:COUNT] |
                         delay:MS[:REQ] | pace:MS[:REQ] | silent | refuse[:COUNT] |
                         lie-length[:REQ]   (repeatable)
  --exit-on-stdin-eof    stop when standard input ends
  --verbose              connection events on stderr
  --help

Standard input takes control lines: "drop", "drop CLIENTID", "fault SPEC",
"clear-faults", "step [N]", "reject ORDERID [REASON]", "notice CODE",
"withdraw SYMBOL bid|ask".
)";
}

}  // namespace quilldesk::twssim

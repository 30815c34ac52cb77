// quilldesk-twssim for the connector tests, a configuration pointing at it,
// short stream periods, and helpers to read events and to wait until every
// stream thread of the session has ended.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/simulator_process.hpp"
#include "ibkr/connect/connect.hpp"

namespace quilldesk::ibkr::testing {

using namespace std::chrono_literals;

class TwsSim : public quilldesk::testing::SimulatorProcess {
 public:
  explicit TwsSim(std::vector<std::string> extra = {})
      : SimulatorProcess(QD_TWSSIM, args(std::move(extra))) {}

 private:
  static std::vector<std::string> args(std::vector<std::string> extra) {
    std::vector<std::string> out = {"--tick-interval-ms", "50", "--pnl-interval-ms", "100",
                                    "--fill-delay-ms",    "20"};
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }
};

inline Config config_for(const TwsSim& sim, std::optional<std::string> account = std::nullopt,
                         bool allow_live = false) {
  Config config;
  config.broker.broker_type = BrokerType::Ibkr;
  config.broker.gateway_address = sim.address();
  config.account.id = std::move(account);
  config.account.allow_live = allow_live;
  return config;
}

inline StreamTimings fast_stream() {
  return StreamTimings{.source_wait = 20ms, .order_poll = 10ms, .quote_wait = 20ms};
}

// Events until `wanted` accepts one (returned) or `limit` passes (nothing).
template <typename Event, typename Wanted>
std::optional<Event> next_event(EventReceiver& events, Wanted wanted,
                                std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = events.recv_for(50ms);
    if (!event) continue;
    if (auto* typed = std::get_if<Event>(&*event); typed && wanted(*typed))
      return std::move(*typed);
  }
  return std::nullopt;
}

// True once every stream thread of the process has ended (at most `limit`).
inline bool stream_threads_end(std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running_stream_threads() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace quilldesk::ibkr::testing

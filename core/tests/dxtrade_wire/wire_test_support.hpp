// Shared by the wire tests: decoding envelope texts and printing messages.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "dxtrade/wire/atmosphere_frame.hpp"
#include "dxtrade/wire/message.hpp"

namespace quilldesk::dxtrade {

namespace message {

// gtest finds this through the variant's alternatives; failures then name
// the variant instead of dumping bytes.
inline void PrintTo(const DxTradeMessage& m, std::ostream* os) {
  static constexpr const char* kNames[] = {
      "Accounts",    "AccountSwitched", "Metrics",       "Orders",       "Positions",
      "Instruments", "Quotes",          "Trades",        "Summaries",    "ShortLocateDestinations",
      "ShortLocate", "ShortLocateList", "DefaultRoutes", "UserSettings", "OrderRejected",
      "Unhandled"};
  *os << kNames[m.index()];
  if (const auto* u = std::get_if<Unhandled>(&m))
    *os << "{" << u->type << ", " << u->body.dump() << "}";
}

}  // namespace message

// The one message a frame holding just `envelope` decodes to; a test
// failure when the frame yields none or several.
inline DxTradeMessage decode_one(std::string_view envelope) {
  auto frame = ws::parse_atmosphere_frame(envelope);
  EXPECT_EQ(frame.messages.size(), 1u) << envelope;
  if (frame.messages.size() != 1) return message::Unhandled{"<no message>", nullptr};
  return std::move(frame.messages.front());
}

inline bool is_unhandled(const DxTradeMessage& m, std::string_view type) {
  const auto* u = std::get_if<message::Unhandled>(&m);
  return u != nullptr && u->type == type;
}

}  // namespace quilldesk::dxtrade

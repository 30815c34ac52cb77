// The words a broker reports an order in, as codes: side, order type,
// status, time in force and a leg's position effect. Each vocabulary lists
// the texts our connectors and the DXtrade server produce, exactly as sent
// (IBKR's are mapped to these by ibkr/types/record_mapping.cpp); any other
// text is kept as it came (types/coded_text.hpp), so the lists only decide
// what an order weighs, never what it reads as.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "types/coded_text.hpp"

namespace quilldesk {

namespace order_code {
enum class Side : std::uint8_t { buy, sell };
enum class Type : std::uint8_t { market, limit, stop, stop_market, stop_limit };
enum class Status : std::uint8_t {
  pending,
  working,
  filled,
  canceled,
  cancelled,
  rejected,
  expired,
  completed,
};
enum class TimeInForce : std::uint8_t { day, gtc, ioc, fok, gtd };
enum class PositionEffect : std::uint8_t { opening, closing };
}  // namespace order_code

// Each list in its enumeration's order.
template <>
struct CodeTexts<order_code::Side> {
  static constexpr std::array<std::string_view, 2> kTexts = {"BUY", "SELL"};
};
template <>
struct CodeTexts<order_code::Type> {
  static constexpr std::array<std::string_view, 5> kTexts = {"MARKET", "LIMIT", "STOP",
                                                             "STOP_MARKET", "STOP_LIMIT"};
};
template <>
struct CodeTexts<order_code::Status> {
  static constexpr std::array<std::string_view, 8> kTexts = {
      "PENDING", "WORKING", "FILLED", "CANCELED", "CANCELLED", "REJECTED", "EXPIRED", "COMPLETED"};
};
template <>
struct CodeTexts<order_code::TimeInForce> {
  static constexpr std::array<std::string_view, 5> kTexts = {"DAY", "GTC", "IOC", "FOK", "GTD"};
};
template <>
struct CodeTexts<order_code::PositionEffect> {
  static constexpr std::array<std::string_view, 2> kTexts = {"OPENING", "CLOSING"};
};

using SideText = CodedText<order_code::Side>;
using OrderTypeText = CodedText<order_code::Type>;
using OrderStatusText = CodedText<order_code::Status>;
using TimeInForceText = CodedText<order_code::TimeInForce>;
using PositionEffectText = CodedText<order_code::PositionEffect>;

}  // namespace quilldesk

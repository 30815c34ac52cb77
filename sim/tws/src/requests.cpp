/*
 * Translates between message ids and names by searching one small table in both directions, so a
 * name added there works for the log and the fault switches alike.
 */
#include "requests.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace quilldesk::twssim {
namespace {

// The size has to match the list: a larger one leaves empty entries with id 0, and an empty string
// would then count as a known name.
constexpr std::array<std::pair<int, std::string_view>, 21> kNames{{
    {kHandshakeId, "handshake"},
    {in::kReqMktData, "reqMktData"},
    {in::kCancelMktData, "cancelMktData"},
    {in::kPlaceOrder, "placeOrder"},
    {in::kCancelOrder, "cancelOrder"},
    {in::kReqOpenOrders, "reqOpenOrders"},
    {in::kReqExecutions, "reqExecutions"},
    {in::kReqIds, "reqIds"},
    {in::kReqContractDetails, "reqContractDetails"},
    {in::kReqAllOpenOrders, "reqAllOpenOrders"},
    {in::kReqManagedAccts, "reqManagedAccts"},
    {in::kReqMarketDataType, "reqMarketDataType"},
    {in::kReqPositions, "reqPositions"},
    {in::kReqAccountSummary, "reqAccountSummary"},
    {in::kCancelAccountSummary, "cancelAccountSummary"},
    {in::kCancelPositions, "cancelPositions"},
    {in::kStartApi, "startApi"},
    {in::kReqMatchingSymbols, "reqMatchingSymbols"},
    {in::kReqPnL, "reqPnL"},
    {in::kReqCompletedOrders, "reqCompletedOrders"},
    {in::kCancelPnL, "cancelPnL"},
}};

}  // namespace

std::string_view request_name(int id) {
  for (const auto& [i, name] : kNames) {
    if (i == id) return name;
  }
  return "unknown";
}

std::optional<int> request_id(std::string_view text) {
  for (const auto& [i, name] : kNames) {
    if (name == text) return i;
  }
  int value = 0;
  auto [parsed_end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a positive number: "3" is accepted, "3x" and "0" are not. A number
  // without a name in the table, such as "250", is accepted too.
  if (ec == std::errc{} && parsed_end == text.data() + text.size() && value > 0) return value;
  return std::nullopt;
}

}  // namespace quilldesk::twssim

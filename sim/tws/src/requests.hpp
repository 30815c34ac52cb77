// Names of the messages a TWS API client sends, by message id, as used in
// the request log, the fault switches and the README.
//
// Thread-safety: pure functions over constant tables.
#pragma once

#include <optional>
#include <string_view>

namespace quilldesk::twssim {

namespace in {
inline constexpr int kReqMktData = 1;
inline constexpr int kCancelMktData = 2;
inline constexpr int kPlaceOrder = 3;
inline constexpr int kCancelOrder = 4;
inline constexpr int kReqOpenOrders = 5;
inline constexpr int kReqExecutions = 7;
inline constexpr int kReqIds = 8;
inline constexpr int kReqContractDetails = 9;
inline constexpr int kReqAllOpenOrders = 16;
inline constexpr int kReqManagedAccts = 17;
inline constexpr int kReqMarketDataType = 59;
inline constexpr int kReqPositions = 61;
inline constexpr int kReqAccountSummary = 62;
inline constexpr int kCancelAccountSummary = 63;
inline constexpr int kCancelPositions = 64;
inline constexpr int kStartApi = 71;
inline constexpr int kReqMatchingSymbols = 81;
inline constexpr int kReqPnL = 92;
inline constexpr int kCancelPnL = 93;
inline constexpr int kReqCompletedOrders = 99;
}  // namespace in

// "placeOrder" for 3; "msg<id>" is not produced: unknown ids give "unknown".
std::string_view request_name(int id);

// The id of a request named by its name ("placeOrder") or by its number
// ("3"); "handshake" is 0. nullopt for anything else.
std::optional<int> request_id(std::string_view name_or_number);

inline constexpr int kHandshakeId = 0;

}  // namespace quilldesk::twssim

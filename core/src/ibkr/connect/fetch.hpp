// The read-only round trips the IBKR connector makes: positions of one
// account, open orders and the day's completed orders of every account, and
// account metrics.
//
// Each blocks the calling thread until TWS sends the end marker (or the
// request ends, or `wait` passes without an answer). The fetch_ forms never
// fail: a request that cannot be made gives an empty list or nothing (the
// connect snapshot); the request_ forms fail instead. fetch_positions and
// fetch_open_orders write one diagnostic line when the request cannot be
// sent; fetch_account_summary is silent.
//
// Thread-safe: the client may be shared; each call owns its subscription.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ibkr/connect/order_tracker.hpp"
#include "tws/tws_client.hpp"
#include "types/records.hpp"

namespace quilldesk::ibkr {

inline constexpr std::chrono::milliseconds kFetchWait{30'000};

// The account-summary tags asked for: every tag the TWS API offers.
inline constexpr std::string_view kSummaryTags =
    // clang-format off
    "AccountType,NetLiquidation,TotalCashValue,SettledCash,AccruedCash,BuyingPower,EquityWithLoanValue,"
    "PreviousEquityWithLoanValue,GrossPositionValue,RegTEquity,RegTMargin,SMA,InitMarginReq,MaintMarginReq,"
    "AvailableFunds,ExcessLiquidity,Cushion,FullInitMarginReq,FullMaintMarginReq,FullAvailableFunds,"
    "FullExcessLiquidity,LookAheadNextChange,LookAheadInitMarginReq,LookAheadMaintMarginReq,"
    "LookAheadAvailableFunds,LookAheadExcessLiquidity,HighestSeverity,DayTradesRemaining,Leverage,$LEDGER:ALL";
// clang-format on

// The text of a client failure without the kind's prefix of its display.
std::string client_error_text(const Error& error);
// An error of the same kind as `kind_of` (network, broker, else config)
// with another text: the connector's own words around the client's.
Error with_text(const Error& kind_of, std::string text);

// A TWS position as our record: uid "{account}-{conId}", cost |size| x avg cost.
Position position_from_ibkr(const tws::PositionMessage& message);

// tag -> value of the summary tags we show; tags not in the table are ignored.
AccountMetrics metrics_from_summary(const std::map<std::string, double>& values);

// The metrics sent for one PnL message: the summary's fields (when a summary
// came) with openPl, dayNetPl and dayClosedPl from the message; a message
// without a realised value counts as 0 realised, not as unknown.
AccountMetrics metrics_for_pnl(const tws::PnlMessage& pnl,
                               const std::optional<AccountMetrics>& summary);

std::vector<Position> fetch_positions(tws::TwsClient& client, std::string_view account,
                                      std::chrono::milliseconds wait = kFetchWait);
// Each order once, in its newest form, timed by `times` (the session's, so
// that an order keeps its time from one snapshot to the next).
std::vector<Order> fetch_open_orders(
    tws::TwsClient& client, std::shared_ptr<OrderTimes> times = std::make_shared<OrderTimes>(),
    std::chrono::milliseconds wait = kFetchWait);
// The same two, failing instead when the request cannot be made or its
// answer ends before the end marker: for a refresh, where a list cut short
// would read as positions closed. The caller of request_positions holds
// IbkrHandle::positions_lock (one positions request at a time).
Result<std::vector<Position>> request_positions(tws::TwsClient& client, std::string_view account,
                                                std::chrono::milliseconds wait = kFetchWait);
Result<std::vector<Order>> request_open_orders(
    tws::TwsClient& client, std::shared_ptr<OrderTimes> times = std::make_shared<OrderTimes>(),
    std::chrono::milliseconds wait = kFetchWait);
// The day's orders in a final state (reqCompletedOrders), with their fills
// (reqExecutions) run through one tracker timed by `times`: each order under
// its permId, with the order and client id of its fills (or, for one
// without fills, the ids `times` learnt from an earlier connection), its
// execution time and its realized P&L. Fails when either request cannot
// be made or its answer ends before its end marker.
Result<std::vector<Order>> request_completed_orders(
    tws::TwsClient& client, std::shared_ptr<OrderTimes> times = std::make_shared<OrderTimes>(),
    std::chrono::milliseconds wait = kFetchWait);
// As above, or an empty list (and one diagnostic line) on failure.
std::vector<Order> fetch_completed_orders(
    tws::TwsClient& client, std::shared_ptr<OrderTimes> times = std::make_shared<OrderTimes>(),
    std::chrono::milliseconds wait = kFetchWait);
// The account's summary, failing when the request cannot be made or no end
// marker comes within `wait` of the last answer; nothing when the answer
// holds no value of the account.
Result<std::optional<AccountMetrics>> request_account_summary(
    tws::TwsClient& client, std::string_view account, std::chrono::milliseconds wait = kFetchWait);
std::optional<AccountMetrics> fetch_account_summary(tws::TwsClient& client,
                                                    std::string_view account,
                                                    std::chrono::milliseconds wait = kFetchWait);

}  // namespace quilldesk::ibkr

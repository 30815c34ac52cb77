// Encoders of the messages this server sends, at server versions 176..178,
// field for field as TWS writes them (Java number spellings, DBL_MAX and
// INT_MAX texts for unset values, "None" for the delta-neutral order type so
// that its block is present).
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "book.hpp"
#include "market.hpp"
#include "wire.hpp"

namespace quilldesk::twssim::out {

inline constexpr int kTickPrice = 1;
inline constexpr int kTickSize = 2;
inline constexpr int kOrderStatus = 3;
inline constexpr int kErrMsg = 4;
inline constexpr int kOpenOrder = 5;
inline constexpr int kNextValidId = 9;
inline constexpr int kContractData = 10;
inline constexpr int kExecDetails = 11;
inline constexpr int kManagedAccounts = 15;
inline constexpr int kContractDataEnd = 52;
inline constexpr int kOpenOrderEnd = 53;
inline constexpr int kTickSnapshotEnd = 57;
inline constexpr int kMarketDataType = 58;
inline constexpr int kCommissionReport = 59;
inline constexpr int kPosition = 61;
inline constexpr int kPositionEnd = 62;
inline constexpr int kAccountSummary = 63;
inline constexpr int kAccountSummaryEnd = 64;
inline constexpr int kExecDetailsEnd = 55;
inline constexpr int kSymbolSamples = 79;
inline constexpr int kTickReqParams = 81;
inline constexpr int kPnL = 94;
inline constexpr int kCompletedOrder = 101;
inline constexpr int kCompletedOrdersEnd = 102;

Fields handshake_reply(int server_version, std::string_view connection_time);
Fields managed_accounts(const std::vector<std::string>& accounts);
Fields next_valid_id(int order_id);
Fields error(int id, int code, std::string_view text);
Fields position(const Position& p, const Instrument& ins);
Fields position_end();
Fields open_order(const Order& o, const Instrument& ins, int server_version);
Fields order_status(const Order& o);
Fields open_order_end();
// time: "YYYYMMDD HH:MM:SS zone"; req_id -1 for a fill as it happens, else
// the reqExecutions id it answers.
Fields exec_details(const Order& o, const Instrument& ins, const Fill& f, std::string_view time,
                    int server_version, int req_id = -1);
Fields exec_details_end(int req_id);
// A filled or cancelled order as reqCompletedOrders lists it: no order or
// client id; totalQuantity is the part left unfilled, filledQuantity the rest.
Fields completed_order(const Order& o, const Instrument& ins, int server_version);
Fields completed_orders_end();
Fields commission_report(const Fill& f);
Fields account_summary(int req_id, const SummaryRow& row);
Fields account_summary_end(int req_id);
Fields pnl(int req_id, const PnL& p);
Fields symbol_samples(int req_id, const std::vector<const Instrument*>& matches);
struct SessionDay {
  std::string date;  // YYYYMMDD
  bool open = true;
};
Fields contract_data(int req_id, const Instrument& ins, const std::vector<SessionDay>& days);
Fields contract_data_end(int req_id);
Fields tick_price(int req_id, int tick_type, double price, double size);
Fields tick_size(int req_id, int tick_type, double size);
Fields market_data_type(int req_id, int type);
Fields tick_req_params(int req_id);
Fields tick_snapshot_end(int req_id);

}  // namespace quilldesk::twssim::out

// Payloads of the requests our client sends, field for field as TWS reads
// them at server versions 176..178 (frame them with encode_frame). Unset
// numbers are written as the empty field. The requests that carry texts
// from outside (symbols, accounts, search texts) or prices return a Result:
// a text holding a NUL or a number that is not finite refuses the request
// (FieldWriter::checked), so nothing is sent that TWS would read otherwise.
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "tws/messages.hpp"

namespace quilldesk::tws {

std::string encode_start_api(std::int32_t client_id);
std::string encode_req_managed_accounts();
std::string encode_req_ids();
std::string encode_req_positions();
std::string encode_cancel_positions();
std::string encode_req_all_open_orders();
// reqExecutions with an empty filter: every execution TWS holds for the day.
std::string encode_req_executions(std::int32_t req_id);
// reqCompletedOrders; api_only false also lists orders entered in TWS.
std::string encode_req_completed_orders(bool api_only);
std::string encode_req_account_summary(std::int32_t req_id, std::string_view group,
                                       std::string_view tags);
std::string encode_cancel_account_summary(std::int32_t req_id);
[[nodiscard]] Result<std::string> encode_req_pnl(std::int32_t req_id, std::string_view account,
                                                 std::string_view model_code);
std::string encode_cancel_pnl(std::int32_t req_id);
// 114 fields; 115 at server version 176, which still reads the FA profile.
[[nodiscard]] Result<std::string> encode_place_order(int server_version, std::int32_t order_id,
                                                     const Contract& contract,
                                                     const OrderRequest& order);
std::string encode_cancel_order(std::int32_t order_id, std::string_view manual_cancel_time);
[[nodiscard]] Result<std::string> encode_req_matching_symbols(std::int32_t req_id,
                                                              std::string_view pattern);
[[nodiscard]] Result<std::string> encode_req_contract_details(std::int32_t req_id,
                                                              const Contract& contract);
std::string encode_req_market_data_type(MarketDataType type);
[[nodiscard]] Result<std::string> encode_req_mkt_data(std::int32_t req_id,
                                                      const Contract& contract);
std::string encode_cancel_mkt_data(std::int32_t req_id);

}  // namespace quilldesk::tws

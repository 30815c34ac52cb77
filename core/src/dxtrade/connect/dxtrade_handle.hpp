// DxTradeHandle: the DXtrade BrokerHandle.
//
// Every operation is one or two synchronous HTTP requests against the
// session's base URL, sent with the session's headers and cookies
// (DxTradeSession::auth_headers). No operation sends a BrokerEvent: what the
// server changes reaches the program through the stream. get_positions,
// get_orders and disconnect keep the interface's defaults (positions and
// orders arrive only through the stream, which ends on its own).
//
// Thread-safety: every operation may be called from several threads at once;
// the session guards the cookie jar and the account id with two locks that
// are never held together.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "broker/broker.hpp"
#include "dxtrade/http/dxtrade_session.hpp"

namespace quilldesk::dxtrade {

class DxTradeHandle final : public BrokerHandle {
 public:
  explicit DxTradeHandle(DxTradeSessionSetup setup);

  Result<std::string> place_order(const OrderRequest& request) override;
  Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override;
  Result<std::string> close_position(std::string_view position_code,
                                     std::string_view symbol) override;
  Result<std::vector<SymbolSuggest>> search_symbol(std::string_view text) override;
  Result<Instrument> get_instrument_info(std::string_view symbol) override;
  Result<void> switch_account(std::string_view account_id) override;
  Result<void> subscribe_quotes(std::span<const std::string> symbols) override;
  std::string_view broker_name() const override { return "dxtrade"; }
  Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override;
  Result<void> request_short_locate(std::string_view symbol, std::int64_t quantity) override;
  Result<void> accept_short_locate(std::string_view request_id) override;
  Result<void> decline_short_locate(std::string_view request_id) override;

  const DxTradeSession& session() const { return session_; }

 private:
  DxTradeSession session_;
};

}  // namespace quilldesk::dxtrade

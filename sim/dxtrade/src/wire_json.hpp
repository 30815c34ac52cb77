// The JSON the simulated server sends: stream envelopes and the bodies of
// every message type it uses, built from the simulator's models.
//
// Orders are sent the way the server's own orders look: no "instrument",
// "side", "tif", "issueTime" or "transactionTime" keys (a client derives them
// from "instruments", the sign of "quantity", "timeInForce" and the epoch-ms
// times), ids as JSON numbers, and prices that do not exist as the string
// "NaN". Positions carry no symbol, only positionKey {instrumentId,
// positionCode}.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "accounts.hpp"
#include "locate_desk.hpp"
#include "market.hpp"
#include "trading_book.hpp"

namespace quilldesk::sim {

// One stream message: its type name and its compact JSON text
// {"type":...,"accountId":...,"body":...} ("accountId" left out when null).
struct Envelope {
  std::string type;
  std::string text;
};

Envelope make_envelope(std::string_view type, const nlohmann::json& account_id,
                       const nlohmann::json& body);

nlohmann::json instrument_json(const InstrumentDef& inst);
nlohmann::json account_json(const SimAccount& account);
// {"currentAccount": ..., "availableAccounts": [...]}
nlohmann::json accounts_body(const std::vector<SimAccount>& accounts, std::int64_t current_id);
// {"allMetrics": {...}}
nlohmann::json metrics_body(const MetricsFigures& m);
nlohmann::json order_json(const SimOrder& order, const Market& market);
nlohmann::json position_json(const SimPosition& position, const SimAccount& account,
                             std::string_view user);
nlohmann::json quote_json(const InstrumentDef& inst, const Quote& quote);
nlohmann::json trade_json(const InstrumentDef& inst, const TradePrint& trade, std::int64_t volume);
nlohmann::json summary_json(const InstrumentDef& inst, const Quote& quote);
// One element of a SHORT_LOCATE_ORDER body.
nlohmann::json locate_order_json(const SimLocate& locate);
// A SHORT_LOCATE_UPDATE body (used for declines, which the order shape
// cannot express).
nlohmann::json locate_update_json(const SimLocate& locate);
// A MESSAGE body holding one TRADE_LOG rejection notice for the order.
nlohmann::json rejection_notice_body(const SimOrder& order, std::int64_t now_ms);
// {"defaultRoutes": {account id: {kind: route}}}
nlohmann::json default_routes_body(const std::vector<SimAccount>& accounts);
// {"settings": {...}}
nlohmann::json user_settings_body(const std::map<std::string, std::string>& settings);

}  // namespace quilldesk::sim

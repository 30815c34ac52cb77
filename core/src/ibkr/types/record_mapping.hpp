// Conversions between TWS API records and our trading records.
//
// Reading: order_from_ibkr, normalize_order_status, account_from_ibkr,
// suggestion_from_ibkr, instrument_from_ibkr, the order-type,
// time-in-force and security-type names, and the texts TWS sends numbers
// and trading hours as. Placing: the order-type and
// time-in-force texts an order is sent with.
//
// Pure functions: no I/O, no locks, no failure. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "broker/order_terms.hpp"
#include "tws/messages.hpp"
#include "types/records.hpp"

namespace quilldesk::ibkr {

// The whole text read as a decimal number (multipliers, account-summary
// values); nothing for an empty or partly numeric text.
std::optional<double> parse_decimal(std::string_view text);

// An order id as our order records carry it: a signed 32-bit decimal with an
// optional leading "+" or "-", nothing else.
std::optional<std::int32_t> parse_order_id(std::string_view text);

// "a;b;" -> "a; b": the day entries of TWS trading hours; nothing when there
// are none.
std::optional<std::string> join_trading_hours(std::string_view hours);

// "PreSubmitted" -> "PENDING", "Submitted" -> "WORKING", ...; a text not in
// the table comes back in upper case.
std::string normalize_order_status(std::string_view tws_status);

// "MKT" -> "MARKET", "LMT" -> "LIMIT", "STP" -> "STOP", "STP LMT" ->
// "STOP_LIMIT"; any other TWS type unchanged.
std::string order_type_from_ibkr(std::string_view tws_order_type);
// MARKET -> "MKT", LIMIT -> "LMT"; nothing for the stop types (refused).
std::optional<std::string> order_type_for_placing(OrderType order_type);

// "GTC", "IOC" and "GTD" kept; everything else (DAY, OPG, FOK, DTC, ...) "DAY".
std::string tif_from_ibkr(std::string_view tws_tif);
// "DAY" or "GTC".
std::string tif_for_placing(TimeInForce tif);
// "BUY" or "SELL".
std::string action_for_placing(OrderSide side);

// "STK" -> "Stock", ...; an unknown code XYZ -> Other("XYZ").
std::string security_type_name(std::string_view code);

// The order's identity, its session key and journal id: the permId where
// TWS has given one (it is unique in the account, whichever client placed
// the order or sees it: orders entered in TWS have order id 0, and every
// client counts its own order ids), else "{clientId}/{orderId}" until TWS
// assigns it.
std::string ibkr_order_identity(std::int64_t perm_id, std::int32_t client_id,
                                std::int32_t order_id);

// An open order, with the latest status record of the same order if one came.
// The side is "BUY" for the action BUY, "SELL" for SELL, SSHORT and SLONG,
// and absent for any other action text.
// orderId is TWS's order id (what a cancel names); orderChainId is the
// identity above, from the open order's permId, else the status record's;
// clientOrderId is the identity without the permId ("{clientId}/{orderId}"),
// which links the order to what was recorded before TWS gave the permId.
Order order_from_ibkr(const tws::OpenOrder& open_order,
                      const std::optional<tws::OrderStatus>& status);

// The order as it went out in placeOrder, before TWS has answered: status
// PENDING, issueTime the submission time (UTC text of `sent_at_ms`), the
// identity of client and order id (no permId yet).
Order order_as_sent(std::int32_t client_id, std::int32_t order_id, const tws::Contract& contract,
                    const tws::OrderRequest& order, std::int64_t sent_at_ms);

// The epoch milliseconds of a TWS date-time text: "yyyymmdd hh:mm:ss" (one
// or more blanks between the parts, "-" also taken between date and time)
// followed by the time-zone name TWS adds: UTC or GMT, a US zone
// abbreviation (EST, EDT, CST, CDT, MST, MDT, PST, PDT) or a zone database
// name ("US/Eastern"). Nothing for a text without a zone (TWS's own local
// time, which the text does not say) or one that does not read.
std::optional<std::int64_t> tws_time_to_epoch_ms(std::string_view text);

// Paper accounts are the ones whose id begins with "DU".
Account account_from_ibkr(std::string_view account_id);

SymbolSuggest suggestion_from_ibkr(const tws::SymbolSample& sample);

// From the first details record of a contract.
Instrument instrument_from_ibkr(const tws::ContractDetails& details);

}  // namespace quilldesk::ibkr

#include "ibkr/types/record_mapping.hpp"

#include <cctype>
#include <charconv>
#include <utility>

#include <fmt/format.h>

namespace quilldesk::ibkr {

namespace {

template <typename Value>
struct Entry {
  std::string_view from;
  Value to;
};

template <typename Value, std::size_t N>
std::optional<Value> lookup(const Entry<Value> (&table)[N], std::string_view key) {
  for (const auto& entry : table) {
    if (entry.from == key) return entry.to;
  }
  return std::nullopt;
}

constexpr Entry<std::string_view> kStatuses[] = {
    {"ApiPending", "PENDING"},     {"PendingSubmit", "PENDING"}, {"PreSubmitted", "PENDING"},
    {"Submitted", "WORKING"},      {"Filled", "FILLED"},         {"Cancelled", "CANCELLED"},
    {"ApiCancelled", "CANCELLED"}, {"Inactive", "REJECTED"},
};

constexpr Entry<std::string_view> kOrderTypesRead[] = {
    {"MKT", "MARKET"},
    {"LMT", "LIMIT"},
    {"STP", "STOP"},
    {"STP LMT", "STOP_LIMIT"},
};

constexpr Entry<std::string_view> kSecurityTypes[] = {
    {"STK", "Stock"},         {"OPT", "Option"},      {"FUT", "Future"}, {"IND", "Index"},
    {"FOP", "FuturesOption"}, {"CASH", "ForexPair"},  {"BAG", "Spread"}, {"WAR", "Warrant"},
    {"BOND", "Bond"},         {"CMDTY", "Commodity"}, {"NEWS", "News"},  {"FUND", "MutualFund"},
    {"CRYPTO", "Crypto"},     {"CFD", "CFD"},
};

// TWS writes 0.0 as the limit price of orders that have none (MKT, STP).
bool carries_limit_price(const tws::OrderFields& order) {
  if (!order.lmt_price) return false;
  return *order.lmt_price != 0 || order.order_type.find("LMT") != std::string::npos;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> parse_order_id(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const auto* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::string> join_trading_hours(std::string_view hours) {
  std::string joined;
  while (!hours.empty()) {
    const auto semicolon = hours.find(';');
    const auto entry = hours.substr(0, semicolon);
    if (!entry.empty()) {
      if (!joined.empty()) joined += "; ";
      joined += entry;
    }
    if (semicolon == std::string_view::npos) break;
    hours.remove_prefix(semicolon + 1);
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

std::string normalize_order_status(std::string_view tws_status) {
  if (const auto known = lookup(kStatuses, tws_status)) return std::string(*known);
  std::string upper(tws_status);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string order_type_from_ibkr(std::string_view tws_order_type) {
  return std::string(lookup(kOrderTypesRead, tws_order_type).value_or(tws_order_type));
}

std::optional<std::string> order_type_for_placing(std::string_view order_type) {
  if (order_type == "MARKET") return "MKT";
  if (order_type == "LIMIT") return "LMT";
  return std::nullopt;
}

std::string tif_from_ibkr(std::string_view tws_tif) {
  if (tws_tif == "GTC" || tws_tif == "IOC" || tws_tif == "GTD") return std::string(tws_tif);
  return "DAY";
}

std::string tif_for_placing(std::string_view tif) {
  if (tif == "GTC" || tif == "IOC") return std::string(tif);
  return "DAY";
}

std::string security_type_name(std::string_view code) {
  if (const auto known = lookup(kSecurityTypes, code)) return std::string(*known);
  return fmt::format("Other(\"{}\")", code);
}

Order order_from_ibkr(const tws::OpenOrder& open_order,
                      const std::optional<tws::OrderStatus>& status) {
  const auto& order = open_order.order;
  const std::string id = std::to_string(open_order.order_id);
  const std::string tif = tif_from_ibkr(order.tif);
  Order out;
  out.account = order.account;
  out.orderId = id;
  out.orderChainId = id;
  out.type = order_type_from_ibkr(order.order_type);
  out.instrument = open_order.contract.symbol;
  out.status = normalize_order_status(status ? status->status : open_order.state.status);
  out.side = order.action == "BUY" ? "BUY" : "SELL";
  out.tif = tif;
  out.timeInForce = tif;
  out.quantity = order.total_quantity;
  if (carries_limit_price(order)) out.limitPrice = order.lmt_price;
  if (status) {
    if (status->avg_fill_price > 0) out.averagePrice = status->avg_fill_price;
    out.filledQuantity = status->filled;
    out.remainingQuantity = status->remaining;
  }
  return out;
}

Account account_from_ibkr(std::string_view account_id) {
  Account account;
  account.id = std::string(account_id);
  account.accountCode = std::string(account_id);
  account.paperMoney = account_id.starts_with("DU");
  account.currency = "USD";
  return account;
}

SymbolSuggest suggestion_from_ibkr(const tws::SymbolSample& sample) {
  const auto& contract = sample.contract;
  SymbolSuggest out;
  out.id = std::to_string(contract.con_id);
  out.name = contract.symbol;
  if (!sample.description.empty()) out.description = sample.description;
  out.type = security_type_name(contract.sec_type);
  // The routing exchange is not part of an entry; its primary exchange is.
  if (!contract.primary_exchange.empty()) out.exchange = contract.primary_exchange;
  return out;
}

Instrument instrument_from_ibkr(const tws::ContractDetails& details) {
  const auto& contract = details.contract;
  Instrument out;
  out.id = std::to_string(contract.con_id);
  out.symbol = contract.symbol;
  // The contract record carries no description at our server versions.
  out.description = details.long_name;
  out.type = security_type_name(contract.sec_type);
  out.currency = contract.currency;
  if (details.min_tick > 0) out.priceIncrement = details.min_tick;
  out.multiplier = parse_decimal(contract.multiplier);
  out.tradingHours = join_trading_hours(details.trading_hours);
  return out;
}

}  // namespace quilldesk::ibkr

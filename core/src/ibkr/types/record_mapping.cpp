/*
 * Converts both ways between the texts and records of TWS and the program's own records: orders,
 * accounts, instruments, symbol suggestions and times. Small exact-match tables and strict parsers
 * sit at the bottom, and the record builders at the end call them field by field. The functions
 * keep no state between calls, so they can be called in any order. Text that cannot be read gives
 * an empty optional, while an unknown code mostly passes through in a recognisable form.
 */
#include "ibkr/types/record_mapping.hpp"

#include <cctype>
#include <charconv>
#include <chrono>
#include <utility>

#include <date/tz.h>
#include <fmt/format.h>

#include "types/epoch_time.hpp"

namespace quilldesk::ibkr {

namespace {

template <typename Value>
struct Entry {
  std::string_view from;
  Value to;
};

// Scans the table in order and returns a copy of the first entry whose text matches exactly, case
// included. The array is taken by reference so that its length N is deduced; an unknown key gives
// nullopt, and each caller chooses its own fallback.
template <typename Value, std::size_t N>
std::optional<Value> lookup(const Entry<Value> (&table)[N], std::string_view key) {
  for (const auto& entry : table) {
    if (entry.from == key) return entry.to;
  }
  return std::nullopt;
}

// PreSubmitted reads as PENDING, not WORKING, and Inactive as REJECTED. Texts not listed here are
// upper-cased by normalize_order_status.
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

// The actions TWS names, by exact text: a buy, or one of the three sells.
// Any other text is no side at all, so that nothing reads it as a sell.
constexpr Entry<std::string_view> kSides[] = {
    {"BUY", "BUY"},
    {"SELL", "SELL"},
    {"SSHORT", "SELL"},
    {"SLONG", "SELL"},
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
  // A zero price is kept only for types whose text contains LMT, where 0 can be a real limit: "STP
  // LMT" at 0 keeps it, "MKT" at 0 drops it. A nonzero price is kept for every type.
  return *order.lmt_price != 0 || order.order_type.find("LMT") != std::string::npos;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "100" gives 100 but "100x" or "100 " gives nullopt instead
  // of a partial number.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads a signed 32-bit id. Empty text, trailing characters and values out of range, such as
// 2147483648, give nullopt.
std::optional<std::int32_t> parse_order_id(std::string_view text) {
  std::string_view digits = text;
  // std::from_chars takes a minus sign but no plus, so one leading plus is removed by hand: "+7"
  // gives 7. The check after it keeps "+-7" from being read as -7.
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

// Rebuilds the semicolon-separated list with "; " between entries and skips empty ones: "a;;b;"
// becomes "a; b". Text with no entry at all gives nullopt, not an empty string.
std::optional<std::string> join_trading_hours(std::string_view hours) {
  std::string joined;
  while (!hours.empty()) {
    const auto semicolon = hours.find(';');
    const auto entry = hours.substr(0, semicolon);
    if (!entry.empty()) {
      if (!joined.empty()) joined += "; ";
      joined += entry;
    }
    // The last entry has no semicolon after it. Leaving here also keeps npos + 1, which wraps to
    // 0, from removing nothing and looping forever.
    if (semicolon == std::string_view::npos) break;
    hours.remove_prefix(semicolon + 1);
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

namespace {

// Fixed offsets of the zone abbreviations TWS writes for US sessions.
constexpr Entry<int> kZoneOffsetsMinutes[] = {
    {"UTC", 0},       {"GMT", 0},       {"EST", -5 * 60}, {"EDT", -4 * 60}, {"CST", -6 * 60},
    {"CDT", -5 * 60}, {"MST", -7 * 60}, {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60},
};

std::optional<int> digits(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// Reads a date of eight digits, a blank or hyphen, hh:mm:ss and a zone, and returns UTC
// milliseconds. The zone is required: without one the instant would be ambiguous, so the result is
// nullopt.
std::optional<std::int64_t> tws_time_to_epoch_ms(std::string_view text) {
  using namespace std::chrono;
  text = trim_blanks(text);
  // Eight date digits, one separator and eight time characters make 17, the shortest text that can
  // hold both. This check also keeps the fixed substr positions below within the text.
  if (text.size() < 17 || (text[8] != ' ' && text[8] != '-')) return std::nullopt;
  const auto y = digits(text.substr(0, 4));
  const auto mo = digits(text.substr(4, 2));
  const auto d = digits(text.substr(6, 2));
  std::string_view rest = trim_blanks(text.substr(9));
  if (!y || !mo || !d || rest.size() < 8 || rest[2] != ':' || rest[5] != ':') return std::nullopt;
  const auto h = digits(rest.substr(0, 2));
  const auto mi = digits(rest.substr(3, 2));
  const auto sec = digits(rest.substr(6, 2));
  const std::string_view zone = trim_blanks(rest.substr(8));
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  // Second 60 is let through for a leap second; the sum below carries it into the next minute, so
  // 23:59:60 becomes 00:00:00 of the next day.
  if (!h || !mi || !sec || !date.ok() || *h > 23 || *mi > 59 || *sec > 60 || zone.empty())
    return std::nullopt;
  const auto local = local_days{date} + hours{*h} + minutes{*mi} + seconds{*sec};
  sys_seconds instant;
  // Abbreviations are tried first with their fixed offsets. The offset is local minus UTC, hence
  // subtracted: 09:30 EST is 09:30 - (-300 min) = 14:30 UTC.
  if (const auto offset = lookup(kZoneOffsetsMinutes, zone)) {
    instant = sys_seconds{local.time_since_epoch()} - minutes{*offset};
  } else {
    try {
      // Other zones go to the time zone database by name, which applies daylight saving for that
      // date. When clocks go back and a local time occurs twice, the earlier instant is taken.
      // locate_zone throws on an unknown name.
      instant = date::locate_zone(std::string(zone))
                    ->to_sys(date::local_seconds{local.time_since_epoch()}, date::choose::earliest);
    } catch (const std::exception&) {
      return std::nullopt;  // not a zone the database knows
    }
  }
  return duration_cast<milliseconds>(instant.time_since_epoch()).count();
}

std::string normalize_order_status(std::string_view tws_status) {
  if (const auto known = lookup(kStatuses, tws_status)) return std::string(*known);
  std::string upper(tws_status);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// A type missing from the table is returned as TWS wrote it, so "TRAIL" stays "TRAIL".
std::string order_type_from_ibkr(std::string_view tws_order_type) {
  return std::string(lookup(kOrderTypesRead, tws_order_type).value_or(tws_order_type));
}

// Only market and limit orders have a text for placing; any other type gives nullopt rather than a
// substitute.
std::optional<std::string> order_type_for_placing(OrderType order_type) {
  if (order_type == OrderType::Market) return "MKT";
  if (order_type == OrderType::Limit) return "LMT";
  return std::nullopt;
}

// Everything but the three named texts, an empty one included, reads as DAY.
std::string tif_from_ibkr(std::string_view tws_tif) {
  if (tws_tif == "GTC" || tws_tif == "IOC" || tws_tif == "GTD") return std::string(tws_tif);
  return "DAY";
}

std::string tif_for_placing(TimeInForce tif) { return tif == TimeInForce::Gtc ? "GTC" : "DAY"; }

std::string action_for_placing(OrderSide side) { return side == OrderSide::Sell ? "SELL" : "BUY"; }

std::string security_type_name(std::string_view code) {
  if (const auto known = lookup(kSecurityTypes, code)) return std::string(*known);
  return fmt::format("Other(\"{}\")", code);
}

// The permanent id identifies the order when there is one; 0 means none yet. Until then client and
// order id stand in, so client 7 with order 42 gives "7/42".
std::string ibkr_order_identity(std::int64_t perm_id, std::int32_t client_id,
                                std::int32_t order_id) {
  if (perm_id != 0) return std::to_string(perm_id);
  return fmt::format("{}/{}", client_id, order_id);
}

// Merges an open order with its latest status, if one is given. The status text then wins over the
// order's own state, and fill figures come only from the status.
Order order_from_ibkr(const tws::OpenOrder& open_order,
                      const std::optional<tws::OrderStatus>& status) {
  const auto& order = open_order.order;
  const std::string tif = tif_from_ibkr(order.tif);
  // The order's own permanent id comes first, then the status's, else 0.
  const std::int64_t perm_id = order.perm_id != 0 ? order.perm_id : status ? status->perm_id : 0;
  Order out;
  out.account = order.account;
  out.orderId = std::to_string(open_order.order_id);
  out.orderChainId = ibkr_order_identity(perm_id, order.client_id, open_order.order_id);
  // Passing 0 forces the client/order form, so this id stays the same when orderChainId changes to
  // the permanent id.
  out.clientOrderId = ibkr_order_identity(0, order.client_id, open_order.order_id);
  out.type = order_type_from_ibkr(order.order_type);
  out.instrument = open_order.contract.symbol;
  out.status = normalize_order_status(status ? status->status : open_order.state.status);
  if (const auto side = lookup(kSides, order.action)) out.side = std::string(*side);
  out.tif = tif;
  out.timeInForce = tif;
  out.quantity = order.total_quantity;
  if (carries_limit_price(order)) out.limitPrice = order.lmt_price;
  if (status) {
    // An average of 0 means nothing has filled, so no price is set.
    if (status->avg_fill_price > 0) out.averagePrice = status->avg_fill_price;
    out.filledQuantity = status->filled;
    out.remainingQuantity = status->remaining;
  }
  return out;
}

// Builds the record from the request alone, before any TWS answer: there is no permanent id, so
// both ids take the client/order form, and the status is PENDING. The issue time is the caller's
// sending time.
Order order_as_sent(std::int32_t client_id, std::int32_t order_id, const tws::Contract& contract,
                    const tws::OrderRequest& order, std::int64_t sent_at_ms) {
  const std::string tif = tif_from_ibkr(order.tif);
  Order out;
  out.account = order.account;
  out.orderId = std::to_string(order_id);
  out.orderChainId = ibkr_order_identity(0, client_id, order_id);
  out.clientOrderId = out.orderChainId;
  out.type = order_type_from_ibkr(order.order_type);
  out.instrument = contract.symbol;
  out.status = normalize_order_status("ApiPending");
  out.side = order.action == "BUY" ? "BUY" : "SELL";
  out.tif = tif;
  out.timeInForce = tif;
  out.quantity = order.total_quantity;
  if (order.order_type == "LMT") out.limitPrice = order.lmt_price;
  out.issueTime = epoch_ms_to_iso(sent_at_ms);
  return out;
}

Account account_from_ibkr(std::string_view account_id) {
  Account account;
  account.id = std::string(account_id);
  account.accountCode = std::string(account_id);
  // Paper accounts are told by their "DU" prefix alone.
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
  // A tick of 0 or less is no usable increment, so the field is left unset.
  if (details.min_tick > 0) out.priceIncrement = details.min_tick;
  // The multiplier arrives as text: "100" becomes 100, and empty or malformed text leaves no
  // value.
  out.multiplier = parse_decimal(contract.multiplier);
  out.tradingHours = join_trading_hours(details.trading_hours);
  return out;
}

}  // namespace quilldesk::ibkr

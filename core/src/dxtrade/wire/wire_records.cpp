/*
 * Turns decoded stream records into broker-neutral ones, field by field. Most conversions take
 * their input by value or as an rvalue, so texts are moved out and the source is spent afterwards;
 * fill_in_order instead edits the caller's order in place. An input that lacks its key field gives
 * an empty optional rather than an error. The two locate conversions each pick a status from their
 * own table and attach a quote only when the input carries offer figures.
 */
#include "dxtrade/wire/wire_records.hpp"

#include <chrono>
#include <utility>

#include "base/text_format.hpp"
#include "types/epoch_time.hpp"
#include "json/json_rules.hpp"

namespace quilldesk::dxtrade {

namespace {

std::string now_iso() {
  using namespace std::chrono;
  return epoch_ms_to_iso(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

// The string_or_number reading rule of the records is exactly this rule,
// and so is its bound.
std::string value_to_string(const Json& value) {
  std::string text = read_string_or_number(value).value_or(std::string());
  bound_text(text, kIdTextBytes);
  return text;
}

// Only the id changes form, from JSON to bounded text; the optional fields move across as they
// are, so an absent one stays absent.
Account DxTradeAccount::into_normalized() && {
  Account account;
  account.id = value_to_string(id);
  account.accountCode = std::move(accountCode);
  account.paperMoney = paperMoney;
  account.cashType = std::move(cashType);
  account.tradeAssetTypes = std::move(tradeAssetTypes);
  account.currency = std::move(currency);
  return account;
}

void fill_in_order(Order& order, std::string_view envelope_account) {
  // Absence is what counts: an account present as empty text is kept.
  if (!order.account && !envelope_account.empty()) order.account = std::string(envelope_account);
  if (!order.instrument && order.instruments) {
    // An instruments block that yields no first key leaves the instrument absent.
    if (auto key = order.instruments->first_key()) {
      bound_text(*key, kIdTextBytes);
      order.instrument = std::move(*key);
    }
  }
  // A quantity of -100 gives SELL and 100 gives BUY; zero also gives BUY.
  if (!order.side && order.quantity) order.side = *order.quantity < 0 ? "SELL" : "BUY";
  if (!order.tif) order.tif = order.timeInForce;
  if (!order.issueTime && order.createdTime) order.issueTime = epoch_ms_to_iso(*order.createdTime);
  if (!order.transactionTime) {
    if (order.lastFillTime) {
      order.transactionTime = epoch_ms_to_iso(*order.lastFillTime);
    } else if (order.modifiedTime) {
      order.transactionTime = epoch_ms_to_iso(*order.modifiedTime);
    }
  }
}

std::optional<PriceQuote> quote_from_wire(QuoteWire item) {
  if (!item.symbol) return std::nullopt;
  // The values are matched by position, and bid, ask and markPrice share one type, so a swapped
  // pair would still compile.
  return PriceQuote{std::move(*item.symbol), item.bid, item.ask, item.markPrice, item.date};
}

std::optional<PriceQuote> quote_from_summary(SummaryWire item) {
  if (!item.symbol || !item.prevDayClose) return std::nullopt;
  PriceQuote quote;
  quote.symbol = std::move(*item.symbol);
  quote.previousClose = item.prevDayClose;
  return quote;
}

std::optional<PriceQuote> quote_from_trade(TradeWire item) {
  if (!item.symbol) return std::nullopt;
  // Volume, quantity and lastDirection are not carried over.
  return PriceQuote{std::move(*item.symbol), std::nullopt, std::nullopt, item.last, item.time};
}

ShortLocateStatus locate_order_status(std::string_view state) {
  using S = ShortLocateStatus;
  if (state == "LOCATE_OFFER_RECEIVED") return S::Quoted;
  if (state == "LOCATE_OFFER_ACCEPTED" || state == "LOCATE_FILLED") return S::Accepted;
  if (state == "REJECTED") return S::Failed;
  if (state == "EXPIRED") return S::Expired;
  return S::Pending;  // "PRICE_INQUIRED" and every unknown state
}

ShortLocateStatus locate_update_status(const std::optional<std::string>& status) {
  using S = ShortLocateStatus;
  if (!status) return S::Pending;
  const std::string_view s = *status;
  // Whole texts are compared, so "REJECTED_BY_USER" gives Declined while "REJECTED" gives Failed.
  if (s == "QUOTED" || s == "OFFER" || s == "AVAILABLE") return S::Quoted;
  if (s == "ACCEPTED" || s == "FILLED" || s == "CONFIRMED") return S::Accepted;
  if (s == "DECLINED" || s == "REJECTED_BY_USER") return S::Declined;
  if (s == "EXPIRED" || s == "TIMEOUT") return S::Expired;
  if (s == "FAILED" || s == "REJECTED" || s == "ERROR") return S::Failed;
  return S::Pending;  // "PENDING", "SUBMITTED", "PROCESSING" and every unknown text
}

ShortLocateRequest request_from_locate_order(ShortLocateOrderWire order) {
  ShortLocateRequest request;
  request.id = std::to_string(order.orderId);
  request.symbol = std::move(order.symbol);
  request.destination = std::move(order.provider);
  // Zero is the wire default for an absent time, so anything below 1 falls back to the clock.
  request.created_at = order.createdTime >= 1 ? epoch_ms_to_iso(order.createdTime) : now_iso();
  // Without a positive offer quantity the request has no quote, whatever its state says.
  if (order.offerQuantity >= 1) {
    request.quote =
        ShortLocateQuote{order.expiresIn >= 1 ? epoch_ms_to_iso(order.expiresIn) : std::string(),
                         order.offerQuantity, order.offerPrice, order.totalPrice};
  }
  request.requested_quantity = order.requestedQuantity;
  request.status = locate_order_status(order.state);
  return request;
}

std::optional<ShortLocateRequest> request_from_locate_update(ShortLocateUpdateBody body) {
  // A present "id" wins over "requestId", even when it is empty text.
  std::optional<std::string> id = body.id ? std::move(body.id) : std::move(body.requestId);
  if (!id) return std::nullopt;
  ShortLocateRequest request;
  request.id = std::move(*id);
  request.symbol = std::move(body.symbol).value_or(std::string());
  request.destination = std::move(body.destination).value_or(std::string());
  request.requested_quantity = body.requestedQuantity.value_or(body.quantity.value_or(0));
  request.status = locate_update_status(body.status);
  // A total cost or an expiry alone does not make a quote.
  if (body.availableQuantity || body.rate || body.ratePerShare) {
    ShortLocateQuote quote;
    quote.price_per_share = body.ratePerShare.value_or(body.rate.value_or(0.0));
    // Falls back to the requested quantity, which must therefore be set before this block.
    quote.quantity = body.availableQuantity.value_or(request.requested_quantity);
    // With no totalCost, a requested quantity of 500, no availableQuantity and a rate of 0.02 give
    // 500 * 0.02 = 10.
    quote.total_cost =
        body.totalCost.value_or(static_cast<double>(quote.quantity) * quote.price_per_share);
    if (body.expiresAt) {
      quote.expires_at = std::move(*body.expiresAt);
    } else if (body.expirationTime) {
      quote.expires_at = epoch_ms_to_iso(*body.expirationTime);
    }
    request.quote = std::move(quote);
  }
  // Here only absence selects the clock: a createdTime of 0 is written as the epoch itself, unlike
  // in request_from_locate_order.
  request.created_at = body.createdTime ? epoch_ms_to_iso(*body.createdTime) : now_iso();
  return request;
}

}  // namespace quilldesk::dxtrade

#include "tws/messages.hpp"

#include "base/usable_price.hpp"

namespace quilldesk::tws {

Contract stock_contract(std::string symbol) {
  Contract contract;
  contract.symbol = std::move(symbol);
  contract.sec_type = "STK";
  contract.exchange = "SMART";
  contract.currency = "USD";
  return contract;
}

bool is_informational(std::int32_t code) {
  if (code >= 2100 && code <= 2199) return true;  // warnings and data-farm status
  switch (code) {
    case 1100:  // TWS lost its own connection to IB; our session stays up
    case 1101:
    case 1102:
    case 202:    // "Order Canceled": confirms a cancel
    case 300:    // cancel of a market-data id that is already closed
    case 399:    // order warning; the order goes on
    case 404:    // shares to short not yet available; order held
    case 10090:  // part of the market data not subscribed; the rest flows
    case 10091:
    case 10167:  // delayed market data shown instead
      return true;
    default:
      return false;
  }
}

namespace {

// Which quote field a tick type feeds; live and delayed types map alike.
enum class QuoteField { None, Bid, Ask, Last, Close, BidSize, AskSize, LastSize };

QuoteField quote_field(std::int32_t tick_type) {
  switch (tick_type) {
    case 1:
    case 66:
      return QuoteField::Bid;
    case 2:
    case 67:
      return QuoteField::Ask;
    case 4:
    case 68:
      return QuoteField::Last;
    case 9:
    case 75:
      return QuoteField::Close;
    case 0:
    case 69:
      return QuoteField::BidSize;
    case 3:
    case 70:
      return QuoteField::AskSize;
    case 5:
    case 71:
      return QuoteField::LastSize;
    default:
      return QuoteField::None;
  }
}

std::optional<double>* slot(StockQuote& quote, QuoteField field) {
  switch (field) {
    case QuoteField::Bid:
      return &quote.bid;
    case QuoteField::Ask:
      return &quote.ask;
    case QuoteField::Last:
      return &quote.last;
    case QuoteField::Close:
      return &quote.close;
    case QuoteField::BidSize:
      return &quote.bid_size;
    case QuoteField::AskSize:
      return &quote.ask_size;
    case QuoteField::LastSize:
      return &quote.last_size;
    case QuoteField::None:
      break;
  }
  return nullptr;
}

// The size that travels inside a tickPrice of this price field.
QuoteField size_of(QuoteField price) {
  switch (price) {
    case QuoteField::Bid:
      return QuoteField::BidSize;
    case QuoteField::Ask:
      return QuoteField::AskSize;
    case QuoteField::Last:
      return QuoteField::LastSize;
    default:
      return QuoteField::None;
  }
}

// Delayed tick types (66..76) say the line is delayed, whatever order the
// market-data-type message comes in.
bool is_delayed_tick(std::int32_t tick_type) { return tick_type >= 66 && tick_type <= 76; }

}  // namespace

bool apply_tick(StockQuote& quote, const TickPrice& tick) {
  const QuoteField field = quote_field(tick.tick_type);
  auto* price = slot(quote, field);
  if (!price || field == QuoteField::BidSize || field == QuoteField::AskSize ||
      field == QuoteField::LastSize) {
    return false;
  }
  // -1, or 0 with size 0, is TWS's "no value now" (market closed, no quote);
  // a side withdrawn with size 0, NaN, infinity or a negative number is no
  // price either.
  const bool withdrawn = (field == QuoteField::Bid || field == QuoteField::Ask) &&
                         tick.size.has_value() && *tick.size == 0;
  *price =
      withdrawn || !is_usable_price(tick.price) ? std::nullopt : std::optional<double>(tick.price);
  if (auto* size = slot(quote, size_of(field)); size && tick.size) *size = tick.size;
  if (is_delayed_tick(tick.tick_type)) quote.delayed = true;
  return true;
}

bool apply_tick(StockQuote& quote, const TickSize& tick) {
  const QuoteField field = quote_field(tick.tick_type);
  if (field != QuoteField::BidSize && field != QuoteField::AskSize &&
      field != QuoteField::LastSize) {
    return false;
  }
  *slot(quote, field) = tick.size;
  // A side whose size drops to 0 is withdrawn: its price no longer trades.
  if (tick.size && *tick.size == 0) {
    if (field == QuoteField::BidSize) quote.bid.reset();
    if (field == QuoteField::AskSize) quote.ask.reset();
  }
  if (is_delayed_tick(tick.tick_type)) quote.delayed = true;
  return true;
}

void apply_market_data_type(StockQuote& quote, std::int32_t market_data_type) {
  quote.delayed = market_data_type == static_cast<int>(MarketDataType::Delayed) ||
                  market_data_type == static_cast<int>(MarketDataType::DelayedFrozen);
}

}  // namespace quilldesk::tws

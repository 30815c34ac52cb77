#include "order_form.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/text_format.hpp"
#include "keys.hpp"
#include "order_changes.hpp"
#include "quote_subscription.hpp"
#include "render.hpp"
#include "risk_gate.hpp"
#include "screen_format.hpp"
#include "term/paragraph.hpp"
#include "term/style.hpp"
#include "term/text.hpp"
#include "text_edit.hpp"
#include "trading/order_view.hpp"
#include "trading/price_tick.hpp"
#include "watchlist_panel.hpp"

namespace quilldesk::tui {

namespace {

// The focus order of the form's fields.
enum Field { kSymbol, kQty, kPrice, kSide, kOrderType, kTif };
constexpr int kFieldCount = 6;
// OrderEntry::side of a sell (0 is a buy).
constexpr int kSellOption = 1;

// The symbol of the focused table's selected row, or "" when nothing usable
// is selected.
std::string selected_row_symbol(const App& app) {
  if (app.watchlist_focused) return selected_watchlist_symbol(app).value_or("");
  if (app.orders_focused) {
    if (!app.orders_table.selected) return {};
    const auto& orders = app.session_orders;
    const auto row = *app.orders_table.selected;
    return row < orders.size() ? orders.at(row).instrument.value_or("") : std::string();
  }
  if (!app.positions_table.selected) return {};
  const auto row = *app.positions_table.selected;
  return row < app.state.positions.size() ? app.state.positions[row].symbol.value_or("")
                                          : std::string();
}

// Points into the form itself, so edits through it change the form directly. Null on the three
// option fields, which hold no text.
std::string* text_field(OrderEntry& form) {
  switch (form.field) {
    case kSymbol:
      return &form.symbol;
    case kQty:
      return &form.qty;
    case kPrice:
      return &form.price;
    default:
      return nullptr;
  }
}

std::string upper_case(std::string_view text);
std::optional<double> positive_number(std::string_view text);

// Control characters (C0, DEL, C1) would move a real terminal's cursor if
// they ever reached the screen; they are not text.
bool is_printable(char32_t ch) { return ch >= 0x20 && !(ch >= 0x7F && ch <= 0x9F); }

// The trader's price from now on: never filled from a quote again.
void take_price_from_trader(OrderEntry& form) {
  form.price_typed = true;
  form.price_symbol.reset();
  form.price_selected = false;
}

// The focused text's selection flag; null on the quantity and the options.
bool* selection_of(OrderEntry& form) {
  if (form.field == kSymbol) return &form.symbol_selected;
  if (form.field == kPrice) return &form.price_selected;
  return nullptr;
}

// Clears the focused text when it is shown selected, as the first typed
// character replaces it.
void replace_if_selected(OrderEntry& form) {
  bool* selected = selection_of(form);
  if (selected == nullptr || !*selected) return;
  *selected = false;
  text_field(form)->clear();
}

void type_character(App& app, char32_t ch) {
  OrderEntry& form = app.order_entry;
  if (!is_printable(ch)) return;
  switch (form.field) {
    case kSymbol:
      replace_if_selected(form);
      append_utf8(form.symbol, ch >= U'a' && ch <= U'z' ? ch - U'a' + U'A' : ch);
      return;
    case kQty:
    case kPrice:
      if ((ch >= U'0' && ch <= U'9') || ch == U'.') {
        replace_if_selected(form);
        text_field(form)->push_back(static_cast<char>(ch));
        if (form.field == kPrice) take_price_from_trader(form);
      }
      return;
    default:
      if (ch == U' ') toggle_oe_field(app);
      return;
  }
}

// Backspace and Ctrl+U edit the text as it is, selected or not.
void erase(OrderEntry& form, bool whole) {
  std::string* text = text_field(form);
  if (text == nullptr) return;
  if (bool* selected = selection_of(form)) *selected = false;
  if (whole) {
    text->clear();
  } else {
    pop_utf8(*text);
  }
  if (form.field == kPrice) take_price_from_trader(form);
}

// The instrument's tick as far as the session knows it without asking the
// broker: from the state's instruments, else what a hotkey asked for it.
std::optional<double> known_tick(const App& app, std::string_view symbol) {
  for (const Instrument& instrument : app.state.instruments) {
    if (instrument.symbol == symbol && instrument.priceIncrement) return instrument.priceIncrement;
  }
  if (const auto asked = app.instrument_ticks.find(std::string(symbol));
      asked != app.instrument_ticks.end()) {
    return asked->second;
  }
  return std::nullopt;
}

// Up / Down on the price: one tick from the price shown, on the tick grid.
// Nothing without a readable price, and never down to zero.
void step_price(App& app, int direction) {
  OrderEntry& form = app.order_entry;
  const std::optional<double> shown = positive_number(form.price);
  if (!shown) return;
  const std::string symbol = upper_case(trim(form.symbol));
  // The tick of the price stepped from; the text shows the decimals of the
  // price reached: down from 1.00 is 0.99, then 0.9899.
  const std::optional<double> instrument = known_tick(app, symbol);
  const std::optional<double> stepped = step_by_ticks(*shown, instrument, direction);
  if (!stepped) return;
  form.price = tick_price_text(*stepped, price_tick(instrument, *stepped));
  take_price_from_trader(form);
}

// Tab subscribes the symbol as typed (leading blanks and all) before leaving
// the symbol field, so its quote can arrive while the rest is filled in.
void move_focus(App& app, bool backward) {
  OrderEntry& form = app.order_entry;
  if (form.field == kSymbol && !form.symbol.empty() && app.handle)
    subscribe_shown_quotes(app, form.symbol);
  const int step = backward ? kFieldCount - 1 : 1;
  form.field = ((form.field % kFieldCount + kFieldCount) % kFieldCount + step) % kFieldCount;
}

// Upper case code point by code point; bytes that are not UTF-8 are kept.
std::string upper_case(std::string_view text) {
  std::string out;
  const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(at, left, &cp);
    // A zero or negative count means no valid sequence starts here. Copying a single byte and
    // moving on by one guarantees progress and lets decoding pick up again at the next byte.
    if (used <= 0) {
      out.push_back(static_cast<char>(*at));
      ++at;
      --left;
      continue;
    }
    append_utf8(out, static_cast<char32_t>(utf8proc_toupper(cp)));
    at += used;
    left -= used;
  }
  return out;
}

// The trimmed text as a number above zero, or nothing. A value beyond the
// range of a double counts as unreadable: no broker takes an infinite order.
std::optional<double> positive_number(std::string_view text) {
  // from_chars does not skip leading blanks, hence the trim. The trimmed string has to stay alive
  // while the pointers into it are in use.
  const std::string trimmed = trim(text);
  const char* const end = trimmed.data() + trimmed.size();
  double value = 0.0;
  const auto [stop, error] = std::from_chars(trimmed.data(), end, value);
  // Comparing stop with end refuses trailing text: "1.2.3" parses as 1.2 and stops at the second
  // dot. Empty text fails with an error code, and !(value > 0.0) refuses NaN as well as zero and
  // negatives.
  if (error != std::errc{} || stop != end || !(value > 0.0)) return std::nullopt;
  return value;
}

void send_order(App& app) {
  OrderEntry& form = app.order_entry;
  if (!is_connected(app)) {
    form.message = "Not connected";
    return;
  }
  std::string symbol = upper_case(trim(form.symbol));
  if (symbol.empty()) {
    form.message = "Enter symbol";
    return;
  }
  const std::optional<double> quantity = positive_number(form.qty);
  if (!quantity) {
    form.message = "Enter valid quantity";
    return;
  }
  const bool limit = form.order_type == 0;
  std::optional<double> limit_price;
  if (limit) {
    limit_price = positive_number(form.price);
    if (!limit_price) {
      form.message = "Enter valid price";
      return;
    }
  }
  const OrderSide side = form.side == kSellOption ? OrderSide::Sell : OrderSide::Buy;
  const bool buy = side == OrderSide::Buy;
  const RiskOrder order{
      .symbol = symbol, .buy = buy, .quantity = *quantity, .limit_price = limit_price};
  OrderRequest request{
      .symbol = std::move(symbol),
      .side = side,
      .quantity = *quantity,
      .order_type = limit ? OrderType::Limit : OrderType::Market,
      .limit_price = limit_price,
      .stop_price = std::nullopt,
      .time_in_force = form.tif == 1 ? TimeInForce::Gtc : TimeInForce::Day,
      .position_effect = std::nullopt,
      .instrument_id = std::nullopt,
  };
  if (form.editing) {
    change_from_form(app, *form.editing, std::move(request));
    return;
  }
  if (auto refusal = risk_refusal(app, order)) {
    form.message = std::move(*refusal);
    return;
  }
  form.message = "Sending…";
  const Result<std::string> placed = app.handle->place_order(request);
  if (placed) note_sent(app, order);
  form.message =
      placed ? fmt::format("Sent: {}", order_reference(*placed))
             : fmt::format("Error: {}", placed.error());
}

// Delayed data, or a quote older than kOldQuoteAge, never prices an
// order by itself. A quote of unknown age counts as live, as for the risk
// check.
bool quote_is_live(const App& app, const std::string& symbol) {
  const auto quote = app.state.quotes.find(symbol);
  if (quote == app.state.quotes.end()) return true;
  const QuoteEntry& entry = quote->second;
  return !entry.delayed && (!entry.changed_at || app.now - *entry.changed_at <= kOldQuoteAge);
}

}  // namespace

void open_order_entry(App& app, OrderSide side) {
  if (!is_connected(app)) {
    app.status = "Not connected — press c to connect";
    return;
  }
  std::string symbol = selected_row_symbol(app);
  if (symbol.empty()) symbol = app.active_symbol.value_or("");

  app.order_entry = OrderEntry{};
  app.order_entry.side = side == OrderSide::Sell ? kSellOption : 0;
  if (!symbol.empty()) {
    app.order_entry.symbol = symbol;
    app.order_entry.symbol_selected = true;
    app.order_entry.field = 1;
    fill_order_price(app);
    subscribe_shown_quotes(app, symbol);
  }
  app.mode = InputMode::OrderForm;
}

void fill_order_price(App& app) {
  OrderEntry& form = app.order_entry;
  // A price taken from another symbol's quote (the symbol was edited, or a
  // prefix of it had a quote) is not this symbol's price.
  if (form.price_symbol && *form.price_symbol != form.symbol) {
    form.price.clear();
    form.price_symbol.reset();
    form.price_selected = false;
  }
  if (form.price_typed || !form.price.empty() || form.symbol.empty()) return;
  if (!quote_is_live(app, form.symbol)) return;
  const auto found = app.state.quotes.find(form.symbol);
  if (found == app.state.quotes.end()) return;
  const PriceQuote& quote = found->second;
  const std::optional<double> side_price = form.side != kSellOption ? quote.ask : quote.bid;
  const std::optional<double> price = side_price ? side_price : quote.last;
  if (!price || !std::isfinite(*price) || *price <= 0.0) return;  // not a price to send
  form.price = format_fixed(*price, 2);
  form.price_symbol = form.symbol;
  form.price_selected = true;
}

void toggle_oe_field(App& app) {
  OrderEntry& form = app.order_entry;
  switch (form.field) {
    case kSide:
      form.side = form.side == 0 ? 1 : 0;
      return;
    case kOrderType:
      form.order_type = form.order_type == 0 ? 1 : 0;
      return;
    case kTif:
      form.tif = form.tif == 0 ? 1 : 0;
      return;
    default:
      return;
  }
}

void order_form_key(App& app, const term::KeyEvent& key) {
  OrderEntry& form = app.order_entry;
  switch (key.code.key) {
    case term::Key::Esc:
      app.mode = InputMode::Normal;
      // A broker that streams one symbol at a time (IBKR) now streams the
      // form's symbol: the quote line's symbol asks for its quotes again.
      if (app.handle && app.active_symbol && *app.active_symbol != form.symbol)
        subscribe_shown_quotes(app);
      return;
    case term::Key::Enter:
      send_order(app);
      return;
    case term::Key::Char:
      if (key.code.value == U'u' && key.modifiers == term::Modifiers::Control) {
        erase(form, true);
      } else if (!is_chord(key.modifiers)) {
        // Other chords are not text: Ctrl+A never types an A.
        type_character(app, key.code.value);
      }
      break;
    case term::Key::Backspace:
      erase(form, false);
      break;
    case term::Key::Left:
    case term::Key::Right:
      if (bool* selected = selection_of(form)) *selected = false;
      toggle_oe_field(app);
      break;
    case term::Key::Up:
    case term::Key::Down:
      if (form.field == kPrice) step_price(app, key.code == term::Key::Up ? 1 : -1);
      break;
    case term::Key::Tab:
      move_focus(app, term::has(key.modifiers, term::Modifiers::Shift));
      break;
    default:
      break;
  }
  fill_order_price(app);
}

void render_order_entry(const App& app, term::Rect inner, term::Buffer& buffer) {
  using term::Color;
  using term::Span;
  using term::Style;
  const OrderEntry& form = app.order_entry;
  const Style label{.fg = Color::Gray};

  const Style cursor{.fg = Color::Black, .bg = Color::White, .bold = true};
  auto value = [&](int field, const std::string& text, std::size_t width, bool selected) {
    const std::string padded = fmt::format("{:<{}}", text, width);
    if (form.field != field) return std::vector<Span>{Span{padded, Style{.fg = Color::White}}};
    if (selected && !text.empty()) {
      // Selected: the next character typed replaces it.
      return std::vector<Span>{
          Span{std::string(trim_end(padded)), Style{.fg = Color::Black, .bg = Color::Cyan, .bold = true}},
          Span{"▌", cursor}};
    }
    return std::vector<Span>{Span{std::string(trim_end(padded)) + "▌", cursor}};
  };
  auto option = [&](int field, bool chosen, const char* text, Color chosen_bg) {
    if (chosen) return Span{text, Style{.fg = Color::Black, .bg = chosen_bg, .bold = true}};
    return Span{text, Style{.fg = form.field == field ? Color::White : Color::Gray}};
  };

  term::Line quote_line;
  if (form.symbol.empty()) {
    quote_line = term::Line("  type a symbol, then Tab to Qty", label);
  } else {
    quote_line.spans = {Span{"  ", {}}, Span{form.symbol, Style{.fg = Color::Cyan, .bold = true}},
                        Span{"  ", {}}};
    const auto quote = app.state.quotes.find(form.symbol);
    if (quote != app.state.quotes.end()) {
      for (Span& span : quote_spans(quote->second, Color::Gray, quote->second.delayed)) {
        quote_line.spans.push_back(std::move(span));
      }
      // A quote too old to price the order is shown as such; the trader
      // types the price.
      if (auto age = quote_age_text(app, quote->first))
        quote_line.spans.push_back(Span{std::move(*age), Style{.fg = Color::Yellow}});
    } else {
      quote_line.spans.push_back(Span{"  no quote yet", label});
    }
  }

  const bool sell = form.side == 1;
  const bool market = form.order_type == 1;
  const bool gtc = form.tif == 1;
  std::vector<term::Line> lines;
  lines.push_back(std::move(quote_line));
  lines.emplace_back();
  term::Line fields;
  for (auto&& part :
       {std::vector<Span>{Span{"  Symbol  ", label}},
        value(kSymbol, form.symbol, 12, form.symbol_selected),
        std::vector<Span>{Span{"   Qty ", label}}, value(kQty, form.qty, 8, false),
        std::vector<Span>{Span{"   Price ", label}},
        value(kPrice, form.price, 10, form.price_selected)}) {
    for (const Span& span : part) fields.spans.push_back(span);
  }
  lines.push_back(std::move(fields));
  lines.push_back(
      term::Line{Span{"  Side ", label}, option(kSide, !sell, " BUY ", Color::Green),
                 Span{"|", label}, option(kSide, sell, " SELL ", Color::Red),
                 Span{"    Type ", label}, option(kOrderType, !market, " LIMIT ", Color::Yellow),
                 Span{"|", label}, option(kOrderType, market, " MARKET ", Color::Yellow),
                 Span{"    TIF ", label}, option(kTif, !gtc, " DAY ", Color::Blue),
                 Span{"|", label}, option(kTif, gtc, " GTC ", Color::Blue), Span{"    ", label},
                 Span{" SEND ", Style{.fg = Color::Black, .bg = Color::Cyan, .bold = true}}});
  if (!form.message.empty()) {
    lines.push_back(term::Line{
        Span{fmt::format("  {}", form.message), Style{.fg = Color::White, .bold = true}}});
  } else {
    lines.push_back(
        term::Line{Span{"  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back", label}});
  }
  lines.emplace_back();
  term::Paragraph{.lines = std::move(lines)}.render(inner, buffer);
}

}  // namespace quilldesk::tui

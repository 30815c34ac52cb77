#include "hotkeys.hpp"

#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "debug_log.hpp"
#include "risk_gate.hpp"
#include "screen_format.hpp"
#include "trading/position_view.hpp"
#include "trading/price_tick.hpp"

namespace quilldesk::tui {

namespace {

// A parsed key holds either a character or a NamedKey, so the character is tried first and
// std::get is reached only for the named kind.
term::KeyCode to_term_key(const quilldesk::KeyCode& key) {
  if (const auto* ch = std::get_if<char32_t>(&key)) return term::KeyCode::character(*ch);
  switch (std::get<NamedKey>(key)) {
    case NamedKey::Enter:
      return term::Key::Enter;
    case NamedKey::Esc:
      return term::Key::Esc;
    case NamedKey::Tab:
      return term::Key::Tab;
    case NamedKey::Backspace:
      return term::Key::Backspace;
    case NamedKey::Up:
      return term::Key::Up;
    case NamedKey::Down:
      return term::Key::Down;
    case NamedKey::Left:
      return term::Key::Left;
    case NamedKey::Right:
      return term::Key::Right;
  }
  return term::Key::Esc;  // unreachable: every NamedKey is listed
}

// The flags are collected into one value because key_spec_matches compares whole sets: an extra
// Ctrl or Alt on either side prevents a match.
term::Modifiers to_term_modifiers(const KeyModifiers& modifiers) {
  term::Modifiers set = term::Modifiers::None;
  if (modifiers.shift) set = set | term::Modifiers::Shift;
  if (modifiers.ctrl) set = set | term::Modifiers::Control;
  if (modifiers.alt) set = set | term::Modifiers::Alt;
  return set;
}

// First match wins. The pointer leads into App::state, so use it before anything changes the
// positions list.
const Position* find_position(const App& app, std::string_view symbol) {
  for (const Position& position : app.state.positions) {
    if (position.symbol == symbol) return &position;
  }
  return nullptr;
}

OrderRequest day_limit(const std::string& symbol, OrderSide side, double quantity, double price) {
  return OrderRequest{.symbol = symbol,
                      .side = side,
                      .quantity = quantity,
                      .order_type = OrderType::Limit,
                      .limit_price = price,
                      .stop_price = std::nullopt,
                      .time_in_force = TimeInForce::Day,
                      .position_effect = std::nullopt,
                      .instrument_id = std::nullopt};
}

// The texts that make one quote-priced action's status and debug lines.
struct LimitTexts {
  // Views, not copies: the callers pass string literals, which outlive the call.
  std::string_view action;  // debug-log name
  std::string_view done;    // status prefix on success
  std::string_view error;   // status prefix on failure
};

void place_limit(App& app, const std::string& symbol, OrderSide side, double quantity,
                 std::optional<double> price, const LimitTexts& texts) {
  if (const auto quote = app.state.quotes.find(symbol);
      quote != app.state.quotes.end() && quote->second.delayed) {
    app.status = fmt::format("Delayed quote for {} — hotkeys need live data", symbol);
    return;
  }
  if (!price) {
    app.status = fmt::format("No quote for {} — press r", symbol);
    return;
  }
  // The risk check, the order and the status all see the price sent.
  const double tick = price_tick(instrument_tick(app, symbol), *price);
  const double limit_price = round_to_tick(*price, tick);
  const RiskOrder order{.symbol = symbol,
                        .buy = side == OrderSide::Buy,
                        .quantity = quantity,
                        .limit_price = limit_price,
                        .priced_from_quote = true};
  if (auto refusal = risk_refusal(app, order)) {
    app.status = std::move(*refusal);
    return;
  }
  const std::string shown_price = tick_price_text(limit_price, tick);
  debug_log("hotkey {} {} x{} @ {}", texts.action, symbol, quantity, shown_price);
  auto placed = app.handle->place_order(day_limit(symbol, side, quantity, limit_price));
  if (placed) {
    note_sent(app, order);
    // The quantity as sent: a fraction shown cut off would not be what went out.
    app.status = fmt::format("{} {} ×{} @ {} → {}", texts.done, symbol, quantity, shown_price,
                             order_reference(*placed));
  } else {
    app.status = fmt::format("{}: {}", texts.error, placed.error());
  }
}

void limit_buy(App& app, const std::string& symbol, const HotkeyBinding& binding) {
  const double quantity = binding.quantity.value_or(1.0);
  place_limit(app, symbol, OrderSide::Buy, quantity,
              get_limit_price(app, symbol, true, binding.price_offset),
              {"limit_buy", "Buy", "Buy error"});
}

void limit_sell(App& app, const std::string& symbol, const HotkeyBinding& binding) {
  const double quantity = binding.quantity.value_or(1.0);
  place_limit(app, symbol, OrderSide::Sell, quantity,
              get_limit_price(app, symbol, false, binding.price_offset),
              {"limit_sell", "Sell", "Sell error"});
}

// Half a position's size rounded down to whole shares: brokers refuse API
// orders for fractions of a share unless the account enables them. NaN for
// a size that is not a number.
double half_in_whole_shares(double held) { return std::floor(std::abs(held) * 0.5); }

void close_half(App& app, const std::string& symbol, const HotkeyBinding&) {
  const Position* position = find_position(app, symbol);
  if (!position) {
    app.status = fmt::format("No open position in {}", symbol);
    return;
  }
  const double held = position->quantity.value_or(0.0);
  const double quantity = half_in_whole_shares(held);
  if (!(quantity >= 1.0)) {
    const double size = std::abs(held);
    app.status = fmt::format("Nothing to close: half of {} {} is less than one share", size,
                             size == 1.0 ? "share" : "shares");
    return;
  }
  const bool covers_short = held < 0.0;
  place_limit(app, symbol, covers_short ? OrderSide::Buy : OrderSide::Sell, quantity,
              get_limit_price(app, symbol, covers_short, std::nullopt),
              {"close_half", "Close ½", "Close ½ error"});
}

void close_whole_position(App& app, const std::string& symbol, const HotkeyBinding&) {
  const Position* position = find_position(app, symbol);
  if (!position) {
    app.status = fmt::format("No open position in {}", symbol);
    return;
  }
  const RiskOrder close = position_close(symbol, *position);
  if (auto refusal = risk_refusal(app, close)) {
    app.status = std::move(*refusal);
    return;
  }
  const std::string id = position_id(*position);
  debug_log("hotkey close_position {}", symbol);
  if (auto closed = app.handle->close_position(id, symbol); closed) {
    note_sent(app, close);
    app.status = fmt::format("Closing {}", symbol);
  } else {
    app.status = fmt::format("Close error: {}", closed.error());
  }
}

// The action of each HotkeyActionId; an id not listed (Unknown) runs
// nothing. The quote-priced ones wait while the quotes may be stale.
struct HotkeyCommand {
  HotkeyActionId id;
  bool quote_priced;
  void (*run)(App& app, const std::string& symbol, const HotkeyBinding& binding);
};

constexpr HotkeyCommand kHotkeyCommands[] = {
    {HotkeyActionId::LimitBuy, true, limit_buy},
    {HotkeyActionId::LimitSell, true, limit_sell},
    {HotkeyActionId::CloseHalf, true, close_half},
    {HotkeyActionId::ClosePosition, false, close_whole_position},
};

const HotkeyCommand* find_command(HotkeyActionId id) {
  for (const HotkeyCommand& command : kHotkeyCommands) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

// Why the quotes may not say where the market is now; nothing while they do.
std::optional<std::string_view> stale_quotes_refusal(const App& app) {
  if (app.stream_ended) return kStaleQuotesStatus;
  if (app.stream_stalled) return kStalledStatus;
  if (app.broker_link_lost) return kLinkLostStatus;
  return std::nullopt;
}

}  // namespace

std::optional<double> instrument_tick(App& app, const std::string& symbol) {
  if (const auto known = app.instrument_ticks.find(symbol); known != app.instrument_ticks.end())
    return known->second;
  std::optional<double> tick;
  if (auto instrument = app.handle->get_instrument_info(symbol)) {
    tick = instrument->priceIncrement;
  } else {
    debug_log("no instrument tick for {}: {}", symbol, instrument.error());
  }
  app.instrument_ticks.emplace(symbol, tick);
  return tick;
}

// never_fires has to be tested first, since the key is dereferenced right after it.
bool key_spec_matches(const KeySpec& spec, term::KeyCode code, term::Modifiers modifiers) {
  if (spec.never_fires() || to_term_key(*spec.key) != code) return false;
  const term::Modifiers wanted = to_term_modifiers(spec.modifiers);
  // The Shift allowance works one way. A Ctrl+Shift binding accepts a press reported as Ctrl
  // alone, because adding Shift makes the sets equal; a Ctrl binding does not accept a press
  // reported as Ctrl+Shift.
  return wanted == modifiers || wanted == (modifiers | term::Modifiers::Shift);
}

const HotkeyBinding* find_hotkey(const Config& config, term::KeyCode code,
                                 term::Modifiers modifiers) {
  for (const HotkeyBinding& binding : config.hotkeys) {
    if (key_spec_matches(binding.key.spec(), code, modifiers)) return &binding;
  }
  return nullptr;
}

void run_hotkey(App& app, const HotkeyBinding& binding) {
  if (!is_connected(app)) {
    app.status = "Not connected";
    return;
  }
  if (!app.active_symbol) {
    app.status = "No active symbol — navigate to a position or order first";
    return;
  }
  const HotkeyCommand* command = find_command(binding.action.id());
  if (!command) {
    app.status = fmt::format("Unknown hotkey action: {}", binding.action.text());
    return;
  }
  if (command->quote_priced) {
    if (const auto refusal = stale_quotes_refusal(app)) {
      app.status = std::string(*refusal);
      return;
    }
  }
  const std::string symbol = *app.active_symbol;
  command->run(app, symbol, binding);
}

std::optional<double> get_limit_price(const App& app, std::string_view symbol, bool use_ask,
                                      std::optional<double> offset) {
  const auto found = app.state.quotes.find(std::string(symbol));
  if (found == app.state.quotes.end()) return std::nullopt;
  const PriceQuote& quote = found->second;
  const std::optional<double> side_price = use_ask ? quote.ask : quote.bid;
  // The last price steps in only when the wanted side is missing: no bid, last 20.00 and offset
  // -0.10 give 19.90. The opposite side is never used.
  const std::optional<double> base = side_price ? side_price : quote.last;
  if (!base) return std::nullopt;
  return offset ? *base + *offset : *base;
}

}  // namespace quilldesk::tui

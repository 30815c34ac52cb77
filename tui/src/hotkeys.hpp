// The configurable hotkeys of the main screen: which binding a key press
// fires, and the four trading actions they run on the active symbol.
//
// Outcomes go to App::status; each action that reaches the broker first
// writes one "hotkey ..." line to the debug log. Broker calls block the
// event loop until they return.
//
// Event-loop thread only (App belongs to it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app.hpp"
#include "config/config.hpp"
#include "config/key_spec.hpp"
#include "term/key_event.hpp"

namespace quilldesk::tui {

inline constexpr std::string_view kStaleQuotesStatus =
    "Stream ended — quotes are stale; reconnect first";
inline constexpr std::string_view kStalledStatus =
    "TWS does not answer — quotes may be stale; hotkeys wait until it answers again";
inline constexpr std::string_view kLinkLostStatus =
    "TWS has lost its link to IB — quotes are stale; hotkeys wait until it is back";

// Whether a parsed binding fires for a key press: same key (characters
// compared exactly) and the binding's modifiers equal the press's, or the
// press's plus Shift (terminals often report a shifted character without
// the flag). A binding that names no key never fires.
bool key_spec_matches(const KeySpec& spec, term::KeyCode code, term::Modifiers modifiers);

// The first binding of the configuration, in file order, that fires for the
// press; nullptr when none does.
const HotkeyBinding* find_hotkey(const Config& config, term::KeyCode code,
                                 term::Modifiers modifiers);

// Runs a binding's action on the active symbol: refuses while disconnected or
// without an active symbol; the quote-priced actions (limit_buy, limit_sell,
// close_half) also refuse, sending nothing, once the stream has ended,
// because its last quotes no longer say where the market is. Their price is
// rounded to the instrument's tick (price_tick.hpp; the broker's instrument
// record is asked once per symbol and session), and that price is the one
// checked, sent and shown. close_half sends half the position rounded down
// to whole shares, and nothing below two shares ("Nothing to close: half of
// 1 share is less than one share"). Every order passes the risk check
// (risk_gate.hpp) before it is sent; a refusal's text becomes the status.
void run_hotkey(App& app, const HotkeyBinding& binding);

// The instrument's minimum tick, asked of the broker (get_instrument_info)
// the first time a symbol is priced in this session and kept in
// App::instrument_ticks; absent when the broker gives none.
std::optional<double> instrument_tick(App& app, const std::string& symbol);

// The quote-based price for an order in `symbol`: the ask (use_ask) or the
// bid, falling back to the last price, plus `offset` when given. The offset
// is added for either side. Absent without a quote or without any of those
// prices.
std::optional<double> get_limit_price(const App& app, std::string_view symbol, bool use_ask,
                                      std::optional<double> offset);

}  // namespace quilldesk::tui

// render: draws one whole frame of the screen from App.
//
// Top to bottom: the header line, the account-metrics box, the quote line
// with the hotkey legend, the positions table above the orders table (40 /
// 60), and the status line with the version at its right end; then, by
// mode, one popup over everything (account picker, order entry form,
// configuration editor, the help overlay or the login prompt), each on a
// cleared rectangle.
//
// Below kMinScreenWidth x kMinScreenHeight the screen cannot show every
// table row and column it is meant to, and a cut screen would hide data
// without saying so: the whole frame is then the one centred line "Terminal
// too small: need {W}×{H}, have {w}×{h}" (broken after "small:" when it does
// not fit), and no popup is drawn.
//
// While the daily loss lock holds (risk_gate.hpp) the header shows a
// " RISK LOCK " badge after the connection badge; the quote line shows how
// old the active symbol's quote is once it is older than 5 s. Both measure
// time by app.now.
//
// Reads App; changes only the two table selection states (the table widget
// corrects a stale selection and scrolls the selected row into view).
// Realized P&L is matched afresh on every frame. Event-loop thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app.hpp"
#include "term/frame.hpp"
#include "term/geometry.hpp"

namespace quilldesk::tui {

// 80 columns keep every orders-table column wide enough for its prices and
// times; 17 lines give the positions table (40 % of what is left below the
// header, metrics, quote and status lines) its border, header and one row.
inline constexpr std::uint16_t kMinScreenWidth = 80;
inline constexpr std::uint16_t kMinScreenHeight = 17;

// A quote that last changed longer ago than this is shown as old, and the
// order form does not pre-fill a price from it.
inline constexpr std::chrono::seconds kOldQuoteAge{5};

void render(term::Frame& frame, App& app);

// " (12 s old)" once the symbol's quote last changed more than kOldQuoteAge
// before app.now; nothing for a fresher quote or one of unknown age.
std::optional<std::string> quote_age_text(const App& app, const std::string& symbol);

// The popups, drawn over the whole screen `area`; each clears its own
// rectangle first.
void render_account_picker(term::Frame& frame, const App& app, term::Rect area);
void render_order_entry_popup(term::Frame& frame, const App& app, term::Rect area);
void render_config_popup(term::Frame& frame, const App& app, term::Rect area);
// Keeps App::help_scroll inside the lines that do not fit.
void render_help_overlay(term::Frame& frame, App& app, term::Rect area);
void render_login_prompt(term::Frame& frame, const App& app, term::Rect area);

}  // namespace quilldesk::tui

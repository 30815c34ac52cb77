/*
 * Turns the state held in App into one frame of terminal widgets. render checks the screen size,
 * splits the screen into rows, hands each row to a draw helper and lets the popup of the current
 * mode paint last, over what is already there. The helpers build spans, cells and lines from the
 * same App, so the panels of one frame show one state and one time, app.now. The two table helpers
 * take App mutable because the selection and scroll state of the tables lives in it and is
 * corrected while drawing.
 */
#include "render.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/version.hpp"
#include "reconnect.hpp"
#include "replay.hpp"
#include "risk_gate.hpp"
#include "screen_format.hpp"
#include "sparkline.hpp"
#include "table_look.hpp"
#include "term/block.hpp"
#include "term/layout.hpp"
#include "term/paragraph.hpp"
#include "term/table.hpp"
#include "term/text.hpp"
#include "trading/order_view.hpp"
#include "trading/position_view.hpp"
#include "trading/position_worth.hpp"
#include "watchlist_panel.hpp"

namespace quilldesk::tui {

namespace {

using term::Color;
using term::Constraint;
using term::Span;
using term::Style;

constexpr Style fg(Color color) { return Style{.fg = color}; }
constexpr Style fg_bold(Color color) { return Style{.fg = color, .bold = true}; }
// Used for badges and other filled labels: the text colour is chosen to stay readable on the
// background, so the two are passed together.
constexpr Style bold_on(Color text, Color background) {
  return Style{.fg = text, .bg = background, .bold = true};
}

std::string_view account_kind(const Account& account) {
  // Only an explicit true gives PAPER. An account that does not say falls on the LIVE side, so
  // real money is not shown as play money by default.
  return account.paperMoney == true ? "PAPER" : "LIVE";
}

// --- header -----------------------------------------------------------------

void draw_header(term::Frame& frame, const App& app, term::Rect area, bool risk_locked) {
  // Picks where the name comes from: a live session names itself, while without one the label of
  // the configured broker tells which broker a connect would go to.
  const bool connected = is_connected(app);
  const std::string name =
      connected ? app.broker_name : std::string(configured_broker_label(app.config));

  std::string account_text;
  // Three outcomes: a known account is shown, connected or not; with no account and no connection
  // the connect hint takes the place; connected but with no account yet leaves the text empty.
  if (const auto& account = app.state.current_account) {
    const std::size_t count = app.state.accounts.size();
    // The account code falls back to the id when there is none. With three accounts the text ends
    // in "(3 accounts — a:switch)"; with one there is nothing to switch to and the hint is left
    // out.
    account_text = fmt::format(
        "  {}  {}{}", account->accountCode.value_or(account->id), account_kind(*account),
        count >= 2 ? fmt::format("  ({} accounts — a:switch)", count) : std::string());
  } else if (!connected) {
    account_text = "  press c to connect";
  }

  // One badge is chosen and the first match wins, so the order is a ranking. A reconnect in
  // progress hides the states below it, and a stream that has both ended and stalled reads STREAM
  // ENDED. The four states that need a session test connected, so without one they fall through to
  // DISCONNECTED.
  Span badge;
  if (auto reconnecting = reconnect_badge(app)) {
    badge = {std::move(*reconnecting), bold_on(Color::Black, Color::Yellow)};
  } else if (app.connecting) {
    badge = {" CONNECTING… ", bold_on(Color::Black, Color::Yellow)};
  } else if (connected && app.stream_ended) {
    badge = {" STREAM ENDED ", bold_on(Color::White, Color::Red)};
  } else if (connected && app.stream_stalled) {
    badge = {" STREAM STALLED ", bold_on(Color::White, Color::Red)};
  } else if (connected && app.broker_link_lost) {
    badge = {" TWS LINK LOST ", bold_on(Color::White, Color::Red)};
  } else if (connected) {
    badge = {" CONNECTED ", bold_on(Color::Black, Color::Green)};
  } else {
    badge = {" DISCONNECTED ", bold_on(Color::White, Color::Red)};
  }

  term::Line line{Span{fmt::format(" {} ", name), bold_on(Color::Black, Color::Cyan)},
                  Span{std::move(account_text), fg(Color::White)}, Span{"  ", {}},
                  std::move(badge)};
  // The lock is a badge of its own and not a branch above, since it can hold in any connection
  // state.
  if (risk_locked) line.spans.push_back({" RISK LOCK ", bold_on(Color::Black, Color::Magenta)});
  if (app.replay) {
    line.spans.push_back({"  ", {}});
    // finished() is asked before paused(), so a replay that was paused on its last record still
    // reads as ended.
    const char* badge_text = app.replay->finished() ? " REPLAY (ended) "
                             : app.replay->paused() ? " REPLAY (paused) "
                                                    : " REPLAY ";
    line.spans.push_back({badge_text, bold_on(Color::Black, Color::White)});
  }
  frame.render_widget(term::Paragraph{.lines = {line}}, area);
}

// --- metrics ----------------------------------------------------------------

void draw_metrics(term::Frame& frame, const App& app, term::Rect area) {
  // A named local and not a temporary, so that m can refer either to it or to the stored metrics
  // for the whole function. Before the first metrics arrive the fields of this default object are
  // formatted instead.
  const AccountMetrics none;
  const AccountMetrics& m = app.state.metrics ? *app.state.metrics : none;
  const auto label = [](const char* text) { return Span{text, fg(Color::Gray)}; };
  // Each value keeps to its place: a huge one must not push the rest off.
  const auto plain = [](std::optional<double> value) {
    // Takes only the text of fmt_colored and drops its colour: equity, buying power and margin
    // stay white whatever their sign.
    return Span{fit_number(fmt_colored(value).text, kMetricWidth), fg_bold(Color::White)};
  };
  const auto signed_value = [](std::optional<double> value) {
    // The text is moved out while the colour is still needed. They are separate members, so
    // reading colored.color afterwards is fine.
    auto colored = fmt_colored(value);
    return Span{fit_number(std::move(colored.text), kMetricWidth), fg_bold(colored.color)};
  };
  // Two lines of text and two of border make the 4 rows that render reserves for this box; another
  // line here needs a larger constraint there.
  term::Paragraph paragraph{.lines = {term::Line{label("  Equity "), plain(m.equity),
                                                 label("     BP "), plain(m.stockBuyingPower),
                                                 label("     Open P&L "), signed_value(m.openPl)},
                                      term::Line{label("  Day RPL "), signed_value(m.dayClosedPl),
                                                 label("     Margin "), plain(m.initialMargin)}},
                            .block = term::Block::bordered()};
  frame.render_widget(paragraph, area);
}

// --- quote line ---------------------------------------------------------------

std::string legend_label(const HotkeyBinding& binding) {
  // Gives the short name of what a hotkey does. The two limit actions carry their quantity, and a
  // binding without one is shown with 1. An action the program does not know leaves the switch and
  // is shown by its own text.
  switch (binding.action.id()) {
    case HotkeyActionId::LimitBuy:
      return fmt::format("buy×{}", whole_number(binding.quantity.value_or(1.0)));
    case HotkeyActionId::LimitSell:
      return fmt::format("sell×{}", whole_number(binding.quantity.value_or(1.0)));
    case HotkeyActionId::CloseHalf:
      return "½close";
    case HotkeyActionId::ClosePosition:
      return "close";
    case HotkeyActionId::Unknown:
      break;
  }
  return binding.action.text();
}

// Adds up display widths and not byte counts: characters such as │, × and ½ take several bytes in
// UTF-8, and the sum is compared with a width in columns.
std::size_t spans_width(const std::vector<Span>& spans) {
  std::size_t width = 0;
  for (const Span& span : spans) width += span.width();
  return width;
}

// The active symbol's sparkline in the room `room` leaves it: up to
// kSparklineCells cells, from its first sample on; empty when the room is
// below kMinSparklineCells or there is no sample yet.
std::string sparkline_for(const App& app, const std::string& symbol, std::size_t room) {
  constexpr std::size_t kMinSparklineCells = 5;
  if (room < kMinSparklineCells) return {};
  const std::size_t cells = std::min(room, kSparklineCells);
  // Asks for one bucket per cell, ending at app.now; a bucket without a sample is an empty
  // optional.
  std::vector<std::optional<double>> prices =
      app.price_history.buckets(symbol, app.now, cells, kSparklineBucketSeconds);
  // Drops only the leading empty buckets and keeps gaps between samples: [none, none, 10, none,
  // 11] becomes [10, none, 11]. With no sample at all, first is the end, everything is erased and
  // sparkline gets an empty list.
  const auto first = std::find_if(prices.begin(), prices.end(),
                                  [](const std::optional<double>& price) { return price.has_value(); });
  prices.erase(prices.begin(), first);
  return sparkline(prices);
}

void draw_quote_line(term::Frame& frame, const App& app, term::Rect area) {
  term::Line line;
  // Without an active symbol the hint fills the line alone; quote, sparkline and hotkey legend all
  // need a symbol to act on.
  if (!app.active_symbol) {
    line = term::Line("  navigate to a position or order — that symbol becomes active for hotkeys",
                      fg(Color::DarkGray));
  } else {
    const std::string& symbol = *app.active_symbol;
    line.spans = {Span{"  ", {}}, Span{symbol, fg_bold(Color::White)}, Span{"  ", {}}};
    // Looks the symbol up without inserting: app is const here, and a symbol that has no quote yet
    // is an ordinary case with its own text.
    if (const auto quote = app.state.quotes.find(symbol); quote != app.state.quotes.end()) {
      for (auto& span : quote_spans(quote->second, Color::DarkGray, quote->second.delayed))
        line.spans.push_back(std::move(span));
      // Placed directly after the prices it qualifies. A fresh quote yields nothing and takes no
      // room.
      if (auto age = quote_age_text(app, symbol))
        line.spans.push_back({std::move(*age), fg(Color::Yellow)});
    } else {
      line.spans.push_back({"no quote", fg(Color::DarkGray)});
      line.spans.push_back({"  ", {}});
    }
    // Built before the sparkline although it is drawn after it, because its width decides how much
    // room the sparkline gets.
    std::vector<Span> legend;
    if (!app.config.hotkeys.empty()) {
      legend.push_back({"│  ", fg(Color::DarkGray)});
      bool first = true;
      for (const HotkeyBinding& binding : app.config.hotkeys) {
        if (!first) legend.push_back({"  ", {}});
        first = false;
        legend.push_back({fmt::format("{}:{}", legend_key(binding.key.text()), legend_label(binding)),
                          fg(Color::Cyan)});
      }
    }
    // The sparkline takes what the prices and the legend leave, a gap of
    // two on each side.
    const std::size_t used = spans_width(line.spans) + spans_width(legend) + 4;
    // The comparison comes before the subtraction because the values are unsigned: with a width of
    // 80 and 90 used, the difference would wrap to a huge number. Here that case gives 0 and no
    // sparkline, while 70 used leaves room for at most 10 cells.
    std::string drawn = sparkline_for(app, symbol, area.width > used ? area.width - used : 0);
    // The two gaps are added only together with a sparkline; they are the 4 columns counted in
    // used.
    if (!drawn.empty()) {
      line.spans.push_back({"  ", {}});
      line.spans.push_back({std::move(drawn), fg(Color::Cyan)});
      line.spans.push_back({"  ", {}});
    }
    for (Span& span : legend) line.spans.push_back(std::move(span));
  }
  frame.render_widget(term::Paragraph{.lines = {std::move(line)}}, area);
}

// --- tables -------------------------------------------------------------------

void draw_positions(term::Frame& frame, App& app, term::Rect area) {
  // The positions table has no flag of its own: it has the focus when neither of the other two
  // panels claims it.
  const bool focused = !app.orders_focused && !app.watchlist_focused;
  const std::size_t count = app.state.positions.size();
  term::Table table;
  table.block = table_block(focused ? fmt::format(" Positions ({}) — Tab:switch ", count)
                                    : fmt::format(" Positions ({}) ", count),
                            focused);
  // One meaning per column on every broker (position_worth.hpp): the
  // average is per share, the cost and the market value are the whole
  // position's, signed like its quantity.
  table.header = header_row(
      {"Symbol", "Qty", "Avg/sh", "Cost tot", "Last", "Mkt value", "Unrl P&L", ""});
  table.highlight_style = kHighlight;

  // Tells position_worth how this broker states a position's cost. It depends on the configuration
  // alone, so it is looked up once for the whole table.
  const PositionCost cost = position_cost_of(app.config.broker.broker_type);
  for (const Position& position : app.state.positions) {
    const std::string symbol = position_symbol(position).value_or("?");
    // Compares an optional with a string: with no active symbol the result is false for each row
    // and none is highlighted.
    const bool active = app.active_symbol == symbol;
    // A missing quantity counts as 0, which below means a green number and no close hint.
    const double quantity = position.quantity.value_or(0.0);
    const auto quote = app.state.quotes.find(symbol);
    // Null when the symbol has no quote. Both uses below test for it: the worth is then computed
    // without a last price, and the price cell is not marked as delayed.
    const QuoteEntry* entry = quote == app.state.quotes.end() ? nullptr : &quote->second;
    const PositionWorth worth =
        position_worth(position, cost, entry ? entry->last : std::nullopt);
    term::Row row;
    row.cells.emplace_back(symbol, fg_bold(active ? Color::Cyan : Color::White));
    row.cells.emplace_back(fmt(quantity, 1), fg_bold(quantity >= 0.0 ? Color::Green : Color::Red));
    row.cells.emplace_back(fmt(worth.average), fg(Color::White));
    row.cells.emplace_back(fmt(worth.cost), fg(Color::White));
    row.cells.push_back(last_price_cell(worth.last, entry != nullptr && entry->delayed));
    row.cells.emplace_back(fmt(worth.market_value), fg(Color::White));
    row.cells.push_back(signed_cell(worth.unrealized));
    // Offered only where the key would act: in the focused table and on a position that is not
    // flat. The cell itself is still added, since a row needs as many cells as the header has
    // columns.
    row.cells.emplace_back(focused && quantity != 0.0 ? "x:close" : "", fg(Color::Gray));
    table.rows.push_back(std::move(row));
  }
  // The two lists run parallel to the eight header columns, and true marks the numeric ones, Qty
  // to Unrl P&L. A column added or moved must change the header, the row cells and both lists
  // together. The call comes after the rows are filled because it works on the finished table.
  keep_numbers_whole(table, {13, 10, 11, 13, 13, 14, 14, 12},
                     {false, true, true, true, true, true, true, false},
                     area.intersection(frame.area()));
  frame.render_stateful_widget(table, area, app.positions_table);
}

// The clock part of an ISO time ("2025-03-04T14:05:09Z" -> "14:05:09"); a
// shorter text is shown whole, and so is one whose cut would split a
// multi-byte character.
std::string time_cell(const Order& order) {
  // Prefers the time of the last transaction and falls back to the time of issue; an order with
  // neither shows dashes.
  const OptionalText& time = order.transactionTime ? order.transactionTime : order.issueTime;
  if (!time) return "--";
  const std::string& text = *time;
  // The clock part occupies bytes 11 to 18, so 19 bytes are the least that hold it. The check also
  // keeps substr from throwing on a position past the end.
  if (text.size() < 19) return text;
  // In UTF-8 a byte of the form 10xxxxxx continues a character, so a cut just before one would
  // split it. A position at the end of the text is a clean cut, which is the case for exactly 19
  // bytes.
  const auto inside_character = [&](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  if (inside_character(11) || inside_character(19)) return text;
  return text.substr(11, 8);
}

term::Line pnl_cell(const SessionOrders& orders, const Order& order) {
  const std::optional<double> realized = orders.realized(order);
  // An order with no realized amount gets a blank cell and not a zero, which would read as a trade
  // that broke even.
  if (!realized) return term::Line("", fg(Color::Gray));
  return signed_cell(realized);
}

// The untitled last cell: why a rejected order was refused, "x:cancel" on
// a working order of the focused table, else nothing.
std::string last_cell(const Order& order, bool focused, bool final_order) {
  // The reason comes first and does not depend on the focus, so it stays readable while another
  // panel has it. A rejection without a reason goes on to the rule below.
  if (order.status == "REJECTED" && order.rejectReason) return std::string(*order.rejectReason);
  return focused && !final_order ? "x:cancel" : "";
}

void draw_orders(term::Frame& frame, App& app, term::Rect area) {
  const bool focused = app.orders_focused;
  // The view and realized P&L are kept as orders change, and cells are built
  // only for the rows on screen: a frame's cost must not grow with a day's
  // thousands of orders.
  const SessionOrders& orders = app.session_orders;

  term::Table table;
  // The count is that of the whole list, not of the rows held for this frame.
  table.block = table_block(focused ? fmt::format(" Orders ({}) — Tab:switch ", orders.size())
                                    : fmt::format(" Orders ({}) ", orders.size()),
                            focused);
  table.header =
      header_row({"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", ""});
  table.highlight_style = kHighlight;

  // Only the rows on screen are held: a vector of a day's rows, though
  // empty, would cost each frame an allocation the size of the day.
  const term::RowRange shown =
      app.orders_table.correct(orders.size(), table.visible_rows(area.intersection(frame.area())));
  // Tells the widget where the held slice lies in the full list. With 5000 orders and rows 120 to
  // 139 on screen, table.rows has 20 entries, first_row is 120 and row_count 5000; rows[0] is then
  // order 120.
  table.first_row = shown.first;
  table.row_count = orders.size();
  table.rows.reserve(shown.end - shown.first);
  for (std::size_t index = shown.first; index < shown.end; ++index) {
    const Order& order = orders.at(index);
    const bool final_order = is_final(order);
    // Empty when the order's side is not recognised; the label beside it still gives a text to
    // show.
    const auto known_side = order_side(order);
    const std::string_view side = order_side_label(order);
    // A final row takes its grey from the row; a working row colours its cells,
    // a side it does not know in the plain text colour, as neither buy nor sell.
    const Style text = final_order ? Style{} : fg(Color::White);
    const Style side_style =
        final_order || !known_side
            ? text
            : fg_bold(*known_side == TradeSide::Buy ? Color::Green : Color::Red);
    const Style status_style = final_order ? Style{} : fg(Color::Cyan);

    term::Row row;
    // The grey sits on the row and final orders leave most cells with an empty style, so it shows
    // through. The P&L cell brings its own colour and stands out even on a finished order.
    row.style = final_order ? fg(Color::Gray) : Style{};
    row.cells.emplace_back(order.instrument.value_or("?"), text);
    row.cells.emplace_back(std::string(side), side_style);
    row.cells.emplace_back(order.type.value_or("?"), text);
    // The sign is dropped because the Side column already tells the direction.
    row.cells.emplace_back(fmt(std::abs(order.quantity.value_or(0.0)), 1), text);
    row.cells.emplace_back(fmt(order.limitPrice), text);
    row.cells.emplace_back(fmt(order.averagePrice), text);
    row.cells.push_back(pnl_cell(orders, order));
    row.cells.emplace_back(order.status.value_or("?"), status_style);
    row.cells.emplace_back(time_cell(order), text);
    row.cells.emplace_back(last_cell(order, focused, final_order), fg(Color::Gray));
    table.rows.push_back(std::move(row));
  }
  // The time is a number too: 14:05:0 would be another time.
  keep_numbers_whole(table, {10, 7, 7, 7, 8, 8, 9, 12, 12, 10},
                     {false, false, false, true, true, true, true, false, true, false},
                     area.intersection(frame.area()));
  // Uses the same state object that correct() adjusted above, so the selection drawn belongs to
  // the slice of rows that was built.
  frame.render_stateful_widget(table, area, app.orders_table);
}

// --- status line ----------------------------------------------------------------

std::string_view help_text(const App& app) {
  // The texts depend on the connection and the focus, and the first that applies is returned. Each
  // lists only a choice of keys.
  if (is_connected(app) && app.orders_focused) {
    // The keys of the selected order first, then the account-wide ones.
    return " ?:help  ↑↓/jk:select  Tab:focus  x:cancel  +/-:price  e:edit  K:cancel all  "
           "F:flatten  b:buy  s:sell  a:accounts  r:refresh  q:quit";
  }
  if (is_connected(app)) {
    // The help first: on a narrow screen the version cuts the end off, and
    // the help lists every key.
    return " ?:help  ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  a:accounts  "
           "r:refresh  Esc:config  q:quit";
  }
  // Leaves out the connect key, since an attempt is already under way.
  if (app.connecting) return " connecting…  ?:help  q:quit";
  return " c:connect  Esc:config  ?:help  q:quit";
}

void draw_status_line(term::Frame& frame, const App& app, term::Rect area) {
  const std::string_view help = help_text(app);
  term::Line line;
  // Stays 0 when there is no status, so the version may then be drawn over the end of the help.
  std::size_t status_width = 0;
  if (app.status.empty()) {
    line = term::Line(std::string(help), fg(Color::Gray));
  } else {
    // Removes the leading space of the help, as the line below sets its own gap after the status.
    // For a text of spaces alone find_first_not_of returns npos, which min turns into the size,
    // and substr gives an empty text instead of throwing.
    const std::string_view trimmed =
        help.substr(std::min(help.find_first_not_of(' '), help.size()));
    // A question waiting for y/n stands out from a report.
    const Style style = app.mode == InputMode::Confirm
                            ? Style{.fg = Color::Black, .bg = Color::Yellow, .bold = true}
                            : Style{.fg = Color::White, .bg = Color::DarkGray};
    // The question stays in sight while it waits, whatever the broker says.
    const std::string& text =
        app.mode == InputMode::Confirm && app.confirm ? app.confirm->question : app.status;
    Span status{fmt::format(" {} ", text), style};
    // Measured before the span is moved into the line, and on the padded text, so both surrounding
    // spaces count.
    status_width = status.width();
    line = term::Line{std::move(status), Span{fmt::format("  {}", trimmed), fg(Color::Gray)}};
  }
  frame.render_widget(term::Paragraph{.lines = {std::move(line)}}, area);
  // The version may cover the key help, never the status: without room for
  // both it is left out.
  const term::Line version = term::Line(fmt::format("v{} ", version_text()), fg(Color::DarkGray))
                                 .aligned(term::Alignment::Right);
  // With a version 7 columns wide on a screen of 80, a status of up to 73 columns keeps it and one
  // of 74 drops it.
  if (status_width + version.width() <= area.width)
    frame.render_widget(term::Paragraph{.lines = {version}}, area);
}

// Must work for a screen of almost any size, as it is drawn exactly when the usual layout does not
// fit.
void draw_too_small(term::Frame& frame, term::Rect screen) {
  const std::string head = "Terminal too small:";
  const std::string need = fmt::format("need {}×{}, have {}×{}", kMinScreenWidth,
                                       kMinScreenHeight, screen.width, screen.height);
  std::vector<term::Line> lines;
  // size() counts bytes, and each × has two. For a 60×20 screen the texts measure 19 and 24, so
  // with the space between them 44 columns are asked for and one line is used.
  if (head.size() + 1 + need.size() <= screen.width) {
    lines.emplace_back(head + " " + need);
  } else {
    lines.emplace_back(head);
    lines.emplace_back(need);
  }
  const auto height = static_cast<std::uint16_t>(lines.size());
  // Starts at the middle row and is cut to the screen when drawn: on a screen one row high the
  // second line falls away and nothing is written outside the buffer.
  const term::Rect middle{screen.x, static_cast<std::uint16_t>(screen.y + screen.height / 2),
                          screen.width, height};
  for (auto& line : lines) line = line.aligned(term::Alignment::Center);
  frame.render_widget(term::Paragraph{.lines = std::move(lines)},
                      middle.intersection(screen));
}

}  // namespace

std::optional<std::string> quote_age_text(const App& app, const std::string& symbol) {
  const auto quote = app.state.quotes.find(symbol);
  // An unknown symbol and a quote that never recorded a change are treated alike: no age can be
  // told, so none is claimed.
  if (quote == app.state.quotes.end() || !quote->second.changed_at) return std::nullopt;
  const auto age = app.now - *quote->second.changed_at;
  // The limit itself still counts as fresh. Past it the seconds are cut, not rounded: an age of
  // 5.9 s gives " (5 s old)".
  if (age <= kOldQuoteAge) return std::nullopt;
  return fmt::format(" ({} s old)", std::chrono::duration_cast<std::chrono::seconds>(age).count());
}


void render(term::Frame& frame, App& app) {
  const term::Rect screen = frame.area();
  // Returns before any other drawing, so the code below may rely on the minimum size. One
  // dimension below its minimum is enough.
  if (screen.width < kMinScreenWidth || screen.height < kMinScreenHeight) {
    draw_too_small(frame, screen);
    return;
  }
  // The fixed rows take 1 + 4 + 1 + 1 = 7 lines and the tables get the rest, 10 lines at the
  // minimum height of 17. The indexes 0 to 4 used below follow this order.
  const auto rows =
      term::Layout::vertical({Constraint::length(1), Constraint::length(4), Constraint::length(1),
                              Constraint::min(6), Constraint::length(1)})
          .split(screen);
  // A watchlist goes beside the tables when the screen is wide enough,
  // else between them.
  term::Rect tables_area = rows[3];
  std::optional<term::Rect> watchlist_area;
  std::vector<term::Rect> tables;
  if (has_watchlist(app) && screen.width >= kWatchlistBesideFrom) {
    // The tables keep at least the minimum screen width here, so their columns do not suffer from
    // the panel beside them.
    const auto columns =
        term::Layout::horizontal({Constraint::min(kMinScreenWidth), Constraint::length(kWatchlistWidth)})
            .split(tables_area);
    tables_area = columns[0];
    watchlist_area = columns[1];
  }
  // An area still empty here means the screen was too narrow for the side panel. The panel then
  // goes in the middle: of 20 lines, positions get 6, the watchlist 6 and orders 8.
  if (has_watchlist(app) && !watchlist_area) {
    const auto stacked = term::Layout::vertical({Constraint::percentage(30), Constraint::percentage(30),
                                                 Constraint::percentage(40)})
                             .split(tables_area);
    // Index 0 is for positions and index 1 for orders in both branches; stacked[1] is skipped
    // because the watchlist has it.
    tables = {stacked[0], stacked[2]};
    watchlist_area = stacked[1];
  } else {
    tables = term::Layout::vertical({Constraint::percentage(40), Constraint::percentage(60)})
                 .split(tables_area);
  }

  // Pointers, not copies, and cells only for the rows on screen: a frame's
  // cost must not grow with a day's thousands of orders. The orders table
  // and the loss lock share one matching.

  draw_header(frame, app, rows[0], daily_loss_lock_holds(app));
  draw_metrics(frame, app, rows[1]);
  draw_quote_line(frame, app, rows[2]);
  draw_positions(frame, app, tables[0]);
  draw_orders(frame, app, tables[1]);
  if (watchlist_area) draw_watchlist(frame, app, *watchlist_area);
  draw_status_line(frame, app, rows[4]);

  // Comes after the panels, since a later draw covers an earlier one. There is no default branch,
  // so a compiler that warns about unhandled enumerators can point here when a mode is added.
  switch (app.mode) {
    case InputMode::Normal:
      break;
    case InputMode::AccountPicker:
      render_account_picker(frame, app, screen);
      break;
    case InputMode::OrderForm:
      render_order_entry_popup(frame, app, screen);
      break;
    case InputMode::ConfigForm:
      render_config_popup(frame, app, screen);
      break;
    case InputMode::Help:
      render_help_overlay(frame, app, screen);
      break;
    case InputMode::LoginPrompt:
      render_login_prompt(frame, app, screen);
      break;
    case InputMode::Confirm:
      break;  // the question is on the status line
  }
}

}  // namespace quilldesk::tui

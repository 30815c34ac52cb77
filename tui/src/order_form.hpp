// The order entry form popup: opening, keys, sending and drawing.
//
// `b` / `s` on the main screen open it (open_order_entry) pre-filled from the
// selected row or the active symbol. While it is open every key goes to
// order_form_key: typing edits the focused text field (symbol, quantity,
// price), Space / Left / Right flip the focused option (side, order type,
// time in force), Tab / Shift+Tab move the focus, Enter validates and sends
// one order through BrokerHandle::place_order, Esc closes. The form stays
// open after a send, texts unchanged, so the same order can go again. Every
// outcome lands in OrderEntry::message, never in the status line.
//
// A pre-filled symbol or price is shown selected: the first character typed
// replaces it, so typing 150 over 189.52 gives 150, not 189.52150; the arrow
// keys and Backspace drop the selection and edit the text as it is. Ctrl+U
// clears the focused text; Up and Down step the price by one tick. The focus
// moves only on Tab and Shift+Tab (and to the quantity when the form opens
// on a symbol).
//
// The price fills from the symbol's quote (fill_order_price, after every key
// but Enter and Esc and on every loop pass while the form is open) while it
// is empty and the trader has not touched it; once typed, edited or cleared
// it is the trader's, and an emptied price stays empty. A delayed quote, or
// one that last changed more than 5 s ago, fills nothing: the form shows it
// with its mark and the trader types the price. A price filled from a quote
// belongs to that symbol: when the symbol text changes, it is cleared and
// filled from the new symbol's quote, so Enter never sends one symbol at
// another's price.
//
// Opened by `e` on a working order (order_changes.hpp), the form edits that
// order (OrderEntry::editing, the title " Edit Order {id} "): Enter sends
// the change through change_from_form, which closes the form once it went
// out and leaves it open with the refusal otherwise.
//
// Broker calls (place_order, subscribe_quotes) block the caller until the
// broker answers. Event-loop thread only.
#pragma once

#include "app.hpp"
#include "broker/order_terms.hpp"
#include "term/buffer.hpp"
#include "term/geometry.hpp"
#include "term/key_event.hpp"

namespace quilldesk::tui {

// `b` / `s` on the main screen. Refuses while disconnected ("Not connected —
// press c to connect"). Otherwise resets the form for `side`, takes the
// symbol of the focused table's selected row (else the active symbol), and
// with a symbol moves the focus to the quantity, pre-fills the price and
// subscribes to the symbol's quotes (a failed subscription is ignored).
// Opens the form in every connected case, with or without a symbol.
void open_order_entry(App& app, OrderSide side);

// Drops an automatic price that came from another symbol's quote; then, while
// the price is empty and untouched by the trader and the form's symbol has a
// live quote, puts that quote's price into it, selected: the ask for a buy,
// the bid for a sell, the last price when that side is unknown, with two
// decimals, remembering the symbol it came from. Leaves the text alone
// otherwise. The quote is looked up under the symbol text exactly as typed.
void fill_order_price(App& app);

// Flips the focused option: the side on field 3, the order type on field 4,
// the time in force on field 5; nothing on the text fields 0 to 2.
void toggle_oe_field(App& app);

// One key while the mode is OrderForm. Enter sends: "Not connected", "Enter
// symbol", "Enter valid quantity", "Enter valid price" and a refusal of the
// risk check (risk_gate.hpp) stop before the broker is called; otherwise the
// message ends as "Sent: {reply}" or "Error: {error}". Esc returns to the Normal mode and keeps the
// texts.
void order_form_key(App& app, const term::KeyEvent& key);

// Draws the form's six rows (quote, blank, text fields, options, message or
// key help, blank) inside `inner`, the popup's inner area; rows that do not
// fit are cut. Reads the form and the symbol's quote only.
void render_order_entry(const App& app, term::Rect inner, term::Buffer& buffer);

}  // namespace quilldesk::tui

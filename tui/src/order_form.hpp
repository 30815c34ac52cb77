// The order entry form: opening, keys and sending. Event-loop thread only.
#pragma once

#include "app.hpp"
#include "term/key_event.hpp"

namespace quilldesk::tui {

// The side a form opens with; the values are OrderEntry::side's.
enum class OrderSide { Buy = 0, Sell = 1 };

// `b` / `s` on the main screen. Refuses while disconnected ("Not connected —
// press c to connect"). Otherwise resets the form for `side`, takes the
// symbol of the focused table's selected row (else the active symbol), and
// with a symbol moves the focus to the quantity, pre-fills the price and
// subscribes to the symbol's quotes (a failed subscription is ignored).
// Opens the form in every connected case, with or without a symbol.
void open_order_entry(App& app, OrderSide side);

// Puts the form symbol's quote price into the price text: the ask for a buy,
// the bid for a sell, the last price when that side is unknown, with two
// decimals. Leaves the text alone without a quote or without such a price.
void fill_order_price(App& app);

void order_form_key(App& app, const term::KeyEvent& key);

}  // namespace quilldesk::tui

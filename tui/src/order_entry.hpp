// OrderEntry: the fields of the order entry form popup.
// Owned by App on the event-loop thread.
#pragma once

#include <optional>
#include <string>

namespace quilldesk::tui {

struct OrderEntry {
  std::string symbol;   // field 0
  std::string qty;      // field 1
  std::string price;    // field 2
  std::string message;  // result or hint line; empty shows the key help
  int side = 0;         // field 3: 0 BUY, 1 SELL
  int order_type = 0;   // field 4: 0 LIMIT, 1 MARKET
  int tif = 0;          // field 5: 0 DAY, 1 GTC
  int field = 0;        // focused field 0..5
  // The symbol whose quote the price was filled from; absent when the
  // trader typed the price (or it is empty). An automatic price belongs to
  // its symbol: once the symbol text changes, it is dropped and filled anew.
  std::optional<std::string> price_symbol;
  // The trader has typed, edited or cleared the price: it is never filled
  // from a quote again, not even when empty.
  bool price_typed = false;
  // A pre-filled symbol or price is shown selected: the first character
  // typed into it replaces it, while an arrow key or Backspace drops the
  // selection and edits the text as it is.
  bool symbol_selected = false;
  bool price_selected = false;
  // The session key of the working order the form changes (`e`); absent
  // for a new order.
  std::optional<std::string> editing;

  bool operator==(const OrderEntry&) const = default;
};

}  // namespace quilldesk::tui

// The account on the screen, as the keys that act on its orders name it.
//
// Pure functions of App; event-loop thread only (App belongs to it).
#pragma once

#include <string>

#include "types/records.hpp"

namespace quilldesk::tui {

struct App;

// The current account as the header shows it: its code, else its id; ""
// without one.
std::string shown_account_name(const App& app);

// Whether `order` is of the account on the screen: it names none (the
// broker's list for the current account), or the current account's id or
// code. The session's orders keep those of accounts switched away from.
bool of_shown_account(const App& app, const Order& order);

}  // namespace quilldesk::tui

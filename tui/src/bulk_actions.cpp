/*
 * Each action has two phases. The ask functions check the connection and account, list the targets
 * and hand that list, with the account id, to a confirmation prompt. On yes, the callback repeats
 * the checks through may_act, looks each target up again in the session's present state and sends
 * one broker request per target. A target that cannot go is recorded in an Outcome without
 * stopping the rest, and the summary replaces the status line.
 */
#include "bulk_actions.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app.hpp"
#include "confirm_prompt.hpp"
#include "order_changes.hpp"
#include "risk_gate.hpp"
#include "shown_account.hpp"
#include "trading/order_view.hpp"
#include "trading/position_view.hpp"

namespace quilldesk::tui {

namespace {

// What one bulk action did, for its status text.
struct Outcome {
  std::size_t succeeded = 0;
  std::vector<std::string> failures;  // "{what}: {why}"

  // With three asked, one success and the failures "A: x" and "B: y", head "Cancel all" and done
  // "cancelled" give "Cancel all: 1 of 3 cancelled; failed: A: x; B: y".
  std::string text(std::string_view head, std::size_t asked, std::string_view done) const {
    std::string out = fmt::format("{}: {} of {} {}", head, succeeded, asked, done);
    for (std::size_t i = 0; i < failures.size(); ++i) {
      out += i == 0 ? "; failed: " : "; ";
      out += failures[i];
    }
    return out;
  }
};

// Refuses, on the status line, what stops either question being asked.
bool may_ask(App& app) {
  if (!is_connected(app)) {
    app.status = "Not connected";
    return false;
  }
  if (auto refusal = account_refusal(app)) {
    app.status = std::move(*refusal);
    return false;
  }
  return true;
}

// The answer may come after the broker moved on: refuses when it can no
// longer go to the account the question named.
bool may_act(App& app, const std::string& account) {
  // The accounts are compared only while connected; without a connection may_ask below answers
  // "Not connected" instead. An absent account id reads as "", the same fallback the ask functions
  // use when they capture it.
  if (is_connected(app) && app.state.current_account_id().value_or("") != account) {
    app.status = "Account changed since the question — nothing sent";
    return false;
  }
  return may_ask(app);
}

void cancel_orders(App& app, const std::string& account, const std::vector<std::string>& keys) {
  if (!may_act(app, account)) return;
  // The key is copied out before the replacement is given up, because the loop and the final
  // status text still need it.
  const std::optional<std::string> replaced =
      app.replacing ? std::optional(app.replacing->key) : std::nullopt;
  give_up_replacement(app);
  Outcome outcome;
  for (const std::string& key : keys) {
    // This check also lets the by_key().at() lookup below find its entry instead of throwing.
    if (!app.session_orders.contains(key)) {
      outcome.failures.push_back(fmt::format("{}: no longer listed", key));
      continue;
    }
    // Tested before is_final: if the earlier cancel has already shown, the order is final by now,
    // and the test below would report it as a failure.
    if (key == replaced) {
      ++outcome.succeeded;  // its cancel went out with the replacement
      continue;
    }
    const Order& order = *app.session_orders.by_key().at(key);
    if (is_final(order)) {
      outcome.failures.push_back(fmt::format("{}: already {}", key, *order.status));
      continue;
    }
    if (auto cancelled = app.handle->cancel_order(account, key); cancelled) {
      ++outcome.succeeded;
    } else {
      outcome.failures.push_back(fmt::format("{}: {}", key, cancelled.error()));
    }
  }
  app.status = outcome.text("Cancel all", keys.size(), "cancelled");
  if (replaced) app.status += fmt::format("; the replacement of {} is given up", *replaced);
}

// A position as the question counted it: what F closes.
struct CountedPosition {
  std::string symbol;
  std::string id;
};

// Returns a pointer into app.state.positions, so it holds only while that list is unchanged.
// Symbol and id must both match, and a position without a quantity counts as flat.
const Position* still_open(const App& app, const CountedPosition& counted) {
  for (const Position& position : app.state.positions) {
    if (position_symbol(position) == counted.symbol && position_id(position) == counted.id &&
        position.quantity.value_or(0.0) != 0.0)
      return &position;
  }
  return nullptr;
}

void close_positions(App& app, const std::string& account,
                     const std::vector<CountedPosition>& counted) {
  if (!may_act(app, account)) return;
  Outcome outcome;
  for (const CountedPosition& one : counted) {
    const Position* position = still_open(app, one);
    if (!position) {
      outcome.failures.push_back(fmt::format("{}: already flat", one.symbol));
      continue;
    }
    // Built from the position as it stands now, not as it was when counted. The same value goes to
    // the risk gate and, once sent, to note_sent.
    const RiskOrder close = position_close(one.symbol, *position);
    if (auto refusal = risk_refusal(app, close)) {
      outcome.failures.push_back(fmt::format("{}: {}", one.symbol, *refusal));
      continue;
    }
    if (auto closed = app.handle->close_position(one.id, one.symbol); closed) {
      // Noted only after the broker accepted the close, so a refused one is not counted as working
      // by later risk checks.
      note_sent(app, close);
      ++outcome.succeeded;
    } else {
      outcome.failures.push_back(fmt::format("{}: {}", one.symbol, closed.error()));
    }
  }
  app.status = outcome.text("Flatten", counted.size(), "closing");
}

}  // namespace

void ask_cancel_all(App& app) {
  if (!may_ask(app)) return;
  std::vector<std::string> keys;
  for (const auto& [key, order] : app.session_orders.by_key()) {
    // Orders with an empty key are left out, since the key is what cancel_order is given.
    if (!key.empty() && !is_final(*order) && of_shown_account(app, *order)) keys.push_back(key);
  }
  const std::string name = shown_account_name(app);
  if (keys.empty()) {
    app.status = fmt::format("No working orders in {}", name);
    return;
  }
  // The callback captures the account and keys by value because it runs on a later key press,
  // after this function's locals are gone.
  ask_confirmation(
      app, ConfirmPrompt{.question = fmt::format("Cancel all {} working orders of {}? y/n",
                                                 keys.size(), name),
                         .on_yes =
                             [account = app.state.current_account_id().value_or(""),
                              keys](App& answered) { cancel_orders(answered, account, keys); },
                         .declined = "Nothing cancelled"});
}

void ask_flatten_all(App& app) {
  if (!may_ask(app)) return;
  std::vector<CountedPosition> counted;
  for (const Position& position : app.state.positions) {
    const std::string symbol = position_symbol(position).value_or("");
    // Only what passes here is counted in the question: quantities 5, 0 and -2 under named symbols
    // ask about two positions.
    if (symbol.empty() || position.quantity.value_or(0.0) == 0.0) continue;
    counted.push_back({symbol, position_id(position)});
  }
  const std::string name = shown_account_name(app);
  if (counted.empty()) {
    app.status = fmt::format("No open positions in {}", name);
    return;
  }
  ask_confirmation(
      app,
      ConfirmPrompt{.question = fmt::format("Flatten all {} positions of {} at market? y/n",
                                            counted.size(), name),
                    .on_yes =
                        [account = app.state.current_account_id().value_or(""),
                         counted](App& answered) { close_positions(answered, account, counted); },
                    .declined = "Nothing flattened"});
}

}  // namespace quilldesk::tui

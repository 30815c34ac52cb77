// RecordingBroker: a BrokerHandle for tests that records every call with its
// arguments and answers with results the test sets beforehand.
//
// Every operation appends a BrokerCall (operation name plus its arguments as
// text) to calls(); place_order also keeps the whole OrderRequest in
// placed_orders(). Results are public fields, set before the code under test
// runs; the defaults are successes (place_order answers "ORD-1", lists are
// empty, the short-locate calls answer like the interface's defaults).
//
// Thread-safety: the records are guarded by a lock, so a handle shared with
// another thread may be called concurrently; the result fields are read
// without the lock and must not be changed while calls may run.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "broker/broker.hpp"

namespace quilldesk::testing {

struct BrokerCall {
  std::string op;                 // "place_order", "cancel_order", ...
  std::vector<std::string> args;  // in the interface's argument order

  bool operator==(const BrokerCall&) const = default;
  friend void PrintTo(const BrokerCall& call, std::ostream* out) {
    *out << call.op << "(" << fmt::format("{}", fmt::join(call.args, ", ")) << ")";
  }
};

class RecordingBroker final : public BrokerHandle {
 public:
  // Results handed back, one per operation.
  Result<std::string> place_order_result = std::string("ORD-1");
  Result<std::string> cancel_order_result = std::string("cancelled");
  Result<std::string> close_position_result = std::string("closed");
  Result<std::string> modify_order_result = std::string("modified");
  Result<std::vector<SymbolSuggest>> search_symbol_result = std::vector<SymbolSuggest>{};
  Result<Instrument> instrument_info_result = Instrument{};
  Result<void> switch_account_result = {};
  Result<void> subscribe_quotes_result = {};
  Result<std::vector<Position>> positions_result = std::vector<Position>{};
  Result<std::vector<Order>> orders_result = std::vector<Order>{};
  Result<void> order_history_result = {};
  Result<void> short_locate_result = fail(Error::http("Short locate not supported"));
  std::string name = "dxtrade";
  // Handed out, once, by take_sent_orders (not recorded as a call: the event
  // loop asks on every step).
  std::vector<Order> sent_orders;
  std::optional<std::string> order_account_result;  // what order_account answers

  Result<std::string> place_order(const OrderRequest& request) override {
    std::lock_guard lock(mutex_);
    placed_.push_back(request);
    calls_.push_back(
        {"place_order",
         {request.symbol, std::string(order_side_name(request.side)),
          fmt::format("{}", request.quantity), std::string(order_type_name(request.order_type))}});
    return place_order_result;
  }
  Result<std::string> cancel_order(std::string_view account_id,
                                   std::string_view order_id) override {
    record("cancel_order", {std::string(account_id), std::string(order_id)});
    return cancel_order_result;
  }
  // Changes in place as the IBKR handle does; DXtrade does not.
  bool modifies_orders() const override { return name == "ibkr"; }
  Result<std::string> modify_order(std::string_view account_id, std::string_view order_id,
                                   const OrderRequest& request) override {
    std::lock_guard lock(mutex_);
    modified_.push_back(request);
    calls_.push_back({"modify_order",
                      {std::string(account_id), std::string(order_id), request.symbol,
                       std::string(order_side_name(request.side)),
                       fmt::format("{}", request.quantity),
                       std::string(order_type_name(request.order_type)),
                       fmt::format("{}", request.limit_price.value_or(0.0)),
                       request.time_in_force == TimeInForce::Gtc ? "GTC" : "DAY"}});
    return modify_order_result;
  }
  Result<std::string> close_position(std::string_view position_code,
                                     std::string_view symbol) override {
    record("close_position", {std::string(position_code), std::string(symbol)});
    return close_position_result;
  }
  Result<std::vector<SymbolSuggest>> search_symbol(std::string_view text) override {
    record("search_symbol", {std::string(text)});
    return search_symbol_result;
  }
  Result<Instrument> get_instrument_info(std::string_view symbol) override {
    record("get_instrument_info", {std::string(symbol)});
    return instrument_info_result;
  }
  Result<void> switch_account(std::string_view account_id) override {
    record("switch_account", {std::string(account_id)});
    return switch_account_result;
  }
  Result<void> subscribe_quotes(std::span<const std::string> symbols) override {
    record("subscribe_quotes", {symbols.begin(), symbols.end()});
    return subscribe_quotes_result;
  }
  Result<std::vector<Position>> get_positions() override {
    record("get_positions", {});
    return positions_result;
  }
  Result<std::vector<Order>> get_orders() override {
    record("get_orders", {});
    return orders_result;
  }
  std::string_view broker_name() const override { return name; }
  std::optional<std::string> order_account() const override { return order_account_result; }
  Result<void> request_order_history(std::int64_t from_ms, std::int64_t to_ms) override {
    record("request_order_history", {std::to_string(from_ms), std::to_string(to_ms)});
    return order_history_result;
  }
  Result<void> request_short_locate(std::string_view symbol, std::int64_t quantity) override {
    record("request_short_locate", {std::string(symbol), std::to_string(quantity)});
    return short_locate_result;
  }
  Result<void> accept_short_locate(std::string_view request_id) override {
    record("accept_short_locate", {std::string(request_id)});
    return short_locate_result;
  }
  Result<void> decline_short_locate(std::string_view request_id) override {
    record("decline_short_locate", {std::string(request_id)});
    return short_locate_result;
  }
  std::vector<Order> take_sent_orders() override {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_orders, {});
  }
  void disconnect() override { record("disconnect", {}); }

  std::vector<BrokerCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The operation names alone, in call order.
  std::vector<std::string> call_names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& call : calls_) names.push_back(call.op);
    return names;
  }
  std::vector<OrderRequest> modified_orders() const {
    std::lock_guard lock(mutex_);
    return modified_;
  }
  std::vector<OrderRequest> placed_orders() const {
    std::lock_guard lock(mutex_);
    return placed_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    placed_.clear();
    modified_.clear();
  }

 private:
  void record(std::string op, std::vector<std::string> args) {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(op), std::move(args)});
  }

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<BrokerCall> calls_;
  std::vector<OrderRequest> placed_;
  std::vector<OrderRequest> modified_;
};

}  // namespace quilldesk::testing

/*
 * Checks an order's numbers before it is sent, and supplies the answers a connector inherits for
 * operations it does not override. Those defaults either succeed with nothing done or an empty
 * result, or refuse with an error; they keep no state and never block.
 */
#include "broker/broker.hpp"

#include <cmath>

#include <fmt/format.h>

namespace quilldesk {

namespace {

Result<void> positive_number(std::string_view what, double value) {
  // Infinity would pass the comparison alone, so the finite test is needed too; zero fails the
  // comparison.
  if (std::isfinite(value) && value > 0.0) return {};
  return fail(
      Error::config(fmt::format("Order refused: {} {} is not a positive number", what, value)));
}

Result<void> short_locate_not_supported() {
  return fail(Error::http("Short locate not supported"));
}
}  // namespace

Result<void> check_order_numbers(const OrderRequest& request) {
  if (auto checked = positive_number("quantity", request.quantity); !checked) return checked;
  // Only a price that the type uses and that is present is checked: a MARKET order with a NaN
  // limit price passes, and so does a LIMIT order without one, whose absence the connector must
  // handle.
  if (uses_limit_price(request.order_type) && request.limit_price) {
    if (auto checked = positive_number("limit price", *request.limit_price); !checked)
      return checked;
  }
  if (uses_stop_price(request.order_type) && request.stop_price) {
    if (auto checked = positive_number("stop price", *request.stop_price); !checked) return checked;
  }
  return {};
}

Result<void> BrokerHandle::subscribe_quotes(std::span<const std::string>) { return {}; }
Result<std::vector<Position>> BrokerHandle::get_positions() { return std::vector<Position>{}; }
Result<std::vector<Order>> BrokerHandle::get_orders() { return std::vector<Order>{}; }
Result<void> BrokerHandle::request_order_history(std::int64_t, std::int64_t) { return {}; }
Result<void> BrokerHandle::request_short_locate(std::string_view, std::int64_t) {
  return short_locate_not_supported();
}
Result<void> BrokerHandle::accept_short_locate(std::string_view) {
  return short_locate_not_supported();
}
Result<void> BrokerHandle::decline_short_locate(std::string_view) {
  return short_locate_not_supported();
}
std::vector<Order> BrokerHandle::take_sent_orders() { return {}; }
// Matches modifies_orders(), which is false by default; a connector that changes orders in place
// overrides both.
Result<std::string> BrokerHandle::modify_order(std::string_view, std::string_view,
                                               const OrderRequest&) {
  return fail(Error::config("This broker cannot change an order in place"));
}
std::optional<std::string> BrokerHandle::order_account() const { return std::nullopt; }
void BrokerHandle::disconnect() {}

}  // namespace quilldesk

#include "broker/broker.hpp"

namespace quilldesk {

namespace {
Result<void> short_locate_not_supported() {
  return fail(Error::http("Short locate not supported"));
}
}  // namespace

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
std::optional<std::string> BrokerHandle::order_account() const { return std::nullopt; }
void BrokerHandle::disconnect() {}

}  // namespace quilldesk

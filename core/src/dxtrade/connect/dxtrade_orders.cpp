// place_order and close_position of DxTradeHandle: the order and close bodies,
// the client-made request ids and the order pre-check.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/diagnostics.hpp"
#include "dxtrade/connect/dxtrade_handle.hpp"
#include "dxtrade/connect/handle_requests.hpp"
#include "dxtrade/connect/rest_answers.hpp"
#include "types/records_json.hpp"

namespace quilldesk::dxtrade {

namespace {

using Uuid = std::array<std::uint8_t, 16>;

// A random version-4 UUID. Each thread keeps its own generator, seeded once
// from the operating system, so concurrent orders never share state.
Uuid fresh_uuid() {
  thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  Uuid uuid{};
  for (std::size_t i = 0; i < uuid.size(); i += 8) {
    std::uint64_t word = generator();
    for (std::size_t j = 0; j < 8; ++j) {
      uuid[i + j] = static_cast<std::uint8_t>(word & 0xFF);
      word >>= 8;
    }
  }
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);  // version 4
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uuid;
}

// Lower-case hyphenated 8-4-4-4-12 form.
std::string uuid_text(const Uuid& uuid) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += fmt::format("{:02x}", uuid[i]);
  }
  return out;
}

// "gwt-uid-" + N + "-" + suffix, N in 1000..9999: the UUID as a big-endian
// 128-bit integer, modulo 9000, plus 1000 (the browser client's id shape).
std::string request_id(std::string_view suffix) {
  const Uuid uuid = fresh_uuid();
  unsigned remainder = 0;
  for (const std::uint8_t byte : uuid) remainder = (remainder * 256 + byte) % 9000;
  return fmt::format("gwt-uid-{}-{}", remainder + 1000, suffix);
}

Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// The quantity's absolute value, negative for a sell. The server wants whole
// quantities as JSON integers; zero, fractions and NaN go as floats.
Json signed_quantity(OrderSide side, double quantity) {
  double value = std::fabs(quantity);
  if (side == OrderSide::Sell) value = -value;
  if (quantity != 0.0 && value == std::floor(value)) {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (value < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
  }
  // + 0.0 turns the -0.0 of a zero "SELL" into 0.0.
  return number_or_null(value + 0.0);
}

// DXtrade's orderSide and timeInForce names.
std::string_view side_text(OrderSide side) { return side == OrderSide::Sell ? "SELL" : "BUY"; }
std::string_view time_in_force_text(TimeInForce tif) {
  return tif == TimeInForce::Gtc ? "GTC" : "DAY";
}

// nlohmann::json keeps object keys sorted, which gives the byte order the
// server's own client sends.
Json order_body(const OrderRequest& request, const std::string& account_id,
                const std::optional<std::string>& stock_route, std::string request_id) {
  Json leg = {
      {"positionEffect", request.position_effect.value_or("OPENING")},
      {"ratioQuantity", 1},
      {"symbol", request.symbol},
  };
  if (request.instrument_id) {
    if (const auto id = parse_instrument_id(*request.instrument_id)) leg["instrumentId"] = *id;
  }

  Json order = {
      {"accountId", account_id},
      {"legs", Json::array({std::move(leg)})},
      {"orderSide", side_text(request.side)},
      {"orderType", order_type_name(request.order_type)},
      {"timeInForce", time_in_force_text(request.time_in_force)},
      {"requestId", std::move(request_id)},
  };
  if (stock_route) order["additionalParameters"] = {{"DXBRO_ROUTING", *stock_route}};
  order["quantity"] = signed_quantity(request.side, request.quantity);

  if (uses_limit_price(request.order_type) && request.limit_price) {
    order["limitPrice"] = number_or_null(*request.limit_price);
  }
  if (uses_stop_price(request.order_type) && request.stop_price) {
    order["stopPrice"] = number_or_null(*request.stop_price);
  }
  return order;
}

// Text fields may hold bytes that are not UTF-8; they are replaced rather
// than failing the order.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
std::string compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace

Result<std::string> DxTradeHandle::place_order(const OrderRequest& request) {
  if (auto checked = check_order_numbers(request); !checked) return fail(checked.error());
  const std::string account_id = detail::account_or_empty(session_);
  const std::string body = compact(
      order_body(request, account_id, session_.stock_route(), request_id(session_.tracking_id())));
  diag_line(fmt::format("[order] payload: {}", body));

  // The browser client asks for the order's buying-power effect first; the
  // answer is only logged and never stops the order.
  const std::string pre_check_url = session_.base_url() + "/api/prospectiveMetrics/orders/single";
  diag_line(fmt::format("[order] POST {} (pre-check)", pre_check_url));
  const auto pre_check = detail::send_lenient(
      session_.agent(), detail::session_request(session_, HttpMethod::Post, pre_check_url, body));
  if (pre_check) {
    log_pre_check_answer(*pre_check);
  } else {
    diag_line(fmt::format("[order] pre-check failed (continuing): {}",
                          detail::failure_text(pre_check.error())));
  }

  const std::string order_url = session_.base_url() + "/api/orders/single";
  diag_line(fmt::format("[order] POST {} (order)", order_url));
  auto response = session_.agent().request(
      detail::session_request(session_, HttpMethod::Post, order_url, body));
  if (!response) return fail(std::move(response.error()));
  return std::move(response->body);
}

Result<std::string> DxTradeHandle::close_position(std::string_view position_code,
                                                  std::string_view symbol) {
  const std::optional<std::string> account_id = session_.account_id();
  // Field order of the server's ClosePositionRequest, hence ordered_json.
  OrderedJson key = OrderedJson::object();
  if (account_id) key["accountId"] = *account_id;
  key["positionCode"] = std::string(position_code);
  key["symbol"] = std::string(symbol);
  OrderedJson body = OrderedJson::object();
  body["positionKey"] = std::move(key);
  body["requestId"] = request_id(uuid_text(fresh_uuid()));

  auto response = session_.agent().request(detail::session_request(
      session_, HttpMethod::Post, session_.base_url() + "/api/positions/close", compact(body)));
  if (!response) return fail(std::move(response.error()));
  return std::move(response->body);
}

}  // namespace quilldesk::dxtrade

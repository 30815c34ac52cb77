// The cancel race of the control endpoint: a cancel request that meets a
// fill of the same order first, as on a real server when the market trades
// through the order while the cancel travels. Part of Simulation
// (simulation.hpp); options.cpp's help text lists the route.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "simulation.hpp"
#include "wire_json.hpp"

namespace quilldesk::sim {

using nlohmann::json;

HttpReply Simulation::arm_cancel_race(const json& request) {
  CancelRace race{.count = 1, .quantity = std::nullopt};
  if (!request.is_discarded() && !request.is_null()) {
    if (!request.is_object()) return error_reply(400, "body must be a JSON object");
    if (request.contains("count")) {
      if (!request["count"].is_number_integer() || request["count"].get<std::int64_t>() < 1) {
        return error_reply(400, "\"count\" must be a positive integer");
      }
      race.count = request["count"].get<std::int64_t>();
    }
    if (request.contains("quantity")) {
      if (!request["quantity"].is_number_integer() ||
          request["quantity"].get<std::int64_t>() < 1) {
        return error_reply(400, "\"quantity\" must be a positive integer");
      }
      race.quantity = request["quantity"].get<std::int64_t>();
    }
  }
  cancel_race_ = race;
  json armed = {{"count", race.count}};
  if (race.quantity) armed["quantity"] = *race.quantity;
  return json_reply(200, armed);
}

bool Simulation::race_fill_before_cancel(std::int64_t account_id, std::int64_t chain_id) {
  if (cancel_race_.count <= 0) return false;
  const std::int64_t shares = cancel_race_.quantity.value_or(INT64_MAX);
  if (!book_.fill_now(account_id, chain_id, shares, market_, now_ms())) return false;
  --cancel_race_.count;
  // The fill's own push, before the cancel's.
  if (const SimAccount* account = book_.account(account_id)) {
    push_to_account(account_id, account_envelopes(*account));
  }
  return true;
}

}  // namespace quilldesk::sim

// Short locates of the simulated login.
//
// Life of a locate: issue() → PRICE_INQUIRED (or REJECTED for an unknown
// symbol) → offer() → LOCATE_OFFER_RECEIVED with quantity, fee per share,
// total and expiry → accept() → LOCATE_OFFER_ACCEPTED → fill() → LOCATE_FILLED;
// or decline() → DECLINED; or expire() → EXPIRED once the offer's time is up.
// The timing (offer delay, fill delay, expiry) is driven by the caller.
//
// Thread-safety: none; owned by the simulator's event-loop thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "market.hpp"

namespace quilldesk::sim {

struct SimLocate {
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string account_code;
  std::string symbol;
  std::int64_t requested = 0;
  std::int64_t offer_quantity = 0;
  double offer_price = 0;  // fee per share
  double total_price = 0;
  std::string state;
  std::string provider;
  std::int64_t created_ms = 0;
  std::int64_t expires_ms = 0;
  std::int64_t filled = 0;
  double fill_price = 0;
  std::string reject_reason;
};

class LocateDesk {
 public:
  static constexpr std::int64_t kMaxOffer = 10000;

  explicit LocateDesk(std::vector<std::string> destinations);

  const std::vector<std::string>& destinations() const { return destinations_; }
  const std::vector<SimLocate>& locates() const { return locates_; }
  const SimLocate* find(std::int64_t id) const;

  // New request; REJECTED at once when the symbol is not in the market.
  const SimLocate& issue(std::int64_t account_id, std::string_view account_code,
                         std::string_view symbol, std::int64_t quantity, const Market& market,
                         std::int64_t now_ms);

  // PRICE_INQUIRED → LOCATE_OFFER_RECEIVED; nullptr when the locate is not
  // waiting for an offer.
  const SimLocate* offer(std::int64_t id, const Market& market, std::int64_t now_ms,
                         std::int64_t ttl_ms);

  enum class Outcome { Done, NotFound, WrongState };
  // Both need the locate to belong to `account_id` and to hold an offer.
  Outcome accept(std::int64_t account_id, std::int64_t id);
  Outcome decline(std::int64_t account_id, std::int64_t id);

  // LOCATE_OFFER_ACCEPTED → LOCATE_FILLED; nullptr otherwise.
  const SimLocate* fill(std::int64_t id);
  // LOCATE_OFFER_RECEIVED → EXPIRED (the caller's timer marks the expiry);
  // nullptr otherwise.
  const SimLocate* expire(std::int64_t id);

 private:
  SimLocate* find_mut(std::int64_t id);

  std::vector<std::string> destinations_;
  std::vector<SimLocate> locates_;
  std::int64_t next_id_ = 880001;
};

}  // namespace quilldesk::sim

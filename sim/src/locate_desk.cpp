/*
 * Walks simulated locate requests through their states. issue starts one as PRICE_INQUIRED, or
 * REJECTED for an unknown symbol; offer prices it; accept or decline answers the offer; fill or
 * expire ends it. Each step checks the current state first and leaves the request untouched if the
 * step does not fit. The desk keeps no timers, so the caller decides when the steps happen.
 */
#include "locate_desk.hpp"

#include <algorithm>

#include "accounts.hpp"

namespace quilldesk::sim {

LocateDesk::LocateDesk(std::vector<std::string> destinations)
    : destinations_(std::move(destinations)) {}

SimLocate* LocateDesk::find_mut(std::int64_t id) {
  for (SimLocate& l : locates_)
    if (l.id == id) return &l;
  return nullptr;
}

const SimLocate* LocateDesk::find(std::int64_t id) const {
  for (const SimLocate& l : locates_)
    if (l.id == id) return &l;
  return nullptr;
}

const SimLocate& LocateDesk::issue(std::int64_t account_id, std::string_view account_code,
                                   std::string_view symbol, std::int64_t quantity,
                                   const Market& market, std::int64_t now_ms) {
  SimLocate l{
      .id = next_id_++,
      .account_id = account_id,
      .account_code = std::string(account_code),
      .symbol = std::string(symbol),
      .requested = quantity,
      .state = "PRICE_INQUIRED",
      .provider = destinations_.empty() ? std::string() : destinations_.front(),
      .created_ms = now_ms,
  };
  // Rejected requests are stored as well, so they can still be found by id. offer later ignores
  // them because of their state.
  if (!market.find(symbol)) {
    l.state = "REJECTED";
    l.reject_reason = "Unknown symbol";
  }
  locates_.push_back(std::move(l));
  return locates_.back();
}

const SimLocate* LocateDesk::offer(std::int64_t id, const Market& market, std::int64_t now_ms,
                                   std::int64_t ttl_ms) {
  SimLocate* l = find_mut(id);
  if (!l || l->state != "PRICE_INQUIRED") return nullptr;
  const InstrumentDef* inst = market.find(l->symbol);
  l->state = "LOCATE_OFFER_RECEIVED";
  // A request above kMaxOffer gets a smaller offer, and the total is based on the offered amount:
  // 200 shares at 0.05 cost 10.00.
  l->offer_quantity = std::min(l->requested, kMaxOffer);
  l->offer_price = inst ? inst->locate_fee : 0.01;
  l->total_price = round_cents(static_cast<double>(l->offer_quantity) * l->offer_price);
  l->expires_ms = now_ms + ttl_ms;
  return l;
}

LocateDesk::Outcome LocateDesk::accept(std::int64_t account_id, std::int64_t id) {
  SimLocate* l = find_mut(id);
  // Another account's request gives the same answer as an id that does not exist.
  if (!l || l->account_id != account_id) return Outcome::NotFound;
  if (l->state != "LOCATE_OFFER_RECEIVED") return Outcome::WrongState;
  l->state = "LOCATE_OFFER_ACCEPTED";
  return Outcome::Done;
}

LocateDesk::Outcome LocateDesk::decline(std::int64_t account_id, std::int64_t id) {
  SimLocate* l = find_mut(id);
  if (!l || l->account_id != account_id) return Outcome::NotFound;
  if (l->state != "LOCATE_OFFER_RECEIVED") return Outcome::WrongState;
  l->state = "DECLINED";
  return Outcome::Done;
}

// Completes an accepted offer in full, at the quantity and price fixed by offer.
const SimLocate* LocateDesk::fill(std::int64_t id) {
  SimLocate* l = find_mut(id);
  if (!l || l->state != "LOCATE_OFFER_ACCEPTED") return nullptr;
  l->state = "LOCATE_FILLED";
  l->filled = l->offer_quantity;
  l->fill_price = l->offer_price;
  return l;
}

const SimLocate* LocateDesk::expire(std::int64_t id) {
  SimLocate* l = find_mut(id);
  // An offer that was already accepted or declined stays as it is, so a late expiry call does no
  // harm.
  if (!l || l->state != "LOCATE_OFFER_RECEIVED") return nullptr;
  l->state = "EXPIRED";
  return l;
}

}  // namespace quilldesk::sim

#include "locate_desk.hpp"

#include <algorithm>

#include "accounts.hpp"

namespace quilldesk::sim {

LocateDesk::LocateDesk(std::vector<std::string> destinations)
    : destinations_(std::move(destinations)) {}

SimLocate* LocateDesk::find_mut(std::int64_t id) {
  for (SimLocate& locate : locates_) {
    if (locate.id == id) return &locate;
  }
  return nullptr;
}

const SimLocate* LocateDesk::find(std::int64_t id) const {
  for (const SimLocate& locate : locates_) {
    if (locate.id == id) return &locate;
  }
  return nullptr;
}

const SimLocate& LocateDesk::issue(std::int64_t account_id, std::string_view account_code,
                                   std::string_view symbol, std::int64_t quantity,
                                   const Market& market, std::int64_t now_ms) {
  SimLocate locate{
      .id = next_id_++,
      .account_id = account_id,
      .account_code = std::string(account_code),
      .symbol = std::string(symbol),
      .requested = quantity,
      .state = "PRICE_INQUIRED",
      .provider = destinations_.empty() ? std::string() : destinations_.front(),
      .created_ms = now_ms,
  };
  if (!market.find(symbol)) {
    locate.state = "REJECTED";
    locate.reject_reason = "Unknown symbol";
  }
  locates_.push_back(std::move(locate));
  return locates_.back();
}

const SimLocate* LocateDesk::offer(std::int64_t id, const Market& market, std::int64_t now_ms,
                                   std::int64_t ttl_ms) {
  SimLocate* locate = find_mut(id);
  if (!locate || locate->state != "PRICE_INQUIRED") return nullptr;
  const InstrumentDef* instrument = market.find(locate->symbol);
  locate->state = "LOCATE_OFFER_RECEIVED";
  locate->offer_quantity = std::min(locate->requested, kMaxOffer);
  locate->offer_price = instrument ? instrument->locate_fee : 0.01;
  locate->total_price =
      round_cents(static_cast<double>(locate->offer_quantity) * locate->offer_price);
  locate->expires_ms = now_ms + ttl_ms;
  return locate;
}

LocateDesk::Outcome LocateDesk::accept(std::int64_t account_id, std::int64_t id) {
  SimLocate* locate = find_mut(id);
  if (!locate || locate->account_id != account_id) return Outcome::NotFound;
  if (locate->state != "LOCATE_OFFER_RECEIVED") return Outcome::WrongState;
  locate->state = "LOCATE_OFFER_ACCEPTED";
  return Outcome::Done;
}

LocateDesk::Outcome LocateDesk::decline(std::int64_t account_id, std::int64_t id) {
  SimLocate* locate = find_mut(id);
  if (!locate || locate->account_id != account_id) return Outcome::NotFound;
  if (locate->state != "LOCATE_OFFER_RECEIVED") return Outcome::WrongState;
  locate->state = "DECLINED";
  return Outcome::Done;
}

const SimLocate* LocateDesk::fill(std::int64_t id) {
  SimLocate* locate = find_mut(id);
  if (!locate || locate->state != "LOCATE_OFFER_ACCEPTED") return nullptr;
  locate->state = "LOCATE_FILLED";
  locate->filled = locate->offer_quantity;
  locate->fill_price = locate->offer_price;
  return locate;
}

const SimLocate* LocateDesk::expire(std::int64_t id) {
  SimLocate* locate = find_mut(id);
  if (!locate || locate->state != "LOCATE_OFFER_RECEIVED") return nullptr;
  locate->state = "EXPIRED";
  return locate;
}

}  // namespace quilldesk::sim

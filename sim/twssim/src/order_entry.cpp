/*
 * Turns the decoded fields of one place-order request into an order ticket, or into a rejection
 * carrying an error code and detail text. The checks run in a fixed order, from frame size and
 * order id through instrument, account, action, quantity and price to time in force, and the first
 * failure is the answer. The book and market are only read here; applying the ticket is left to
 * the caller.
 */
#include "order_entry.hpp"

#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "field_reader.hpp"

namespace quilldesk::twssim {
namespace {

// 0-based positions of the fields read; all lie before the FA profile field
// that only version 176 carries, so they do not move with the version.
constexpr std::size_t kOrderId = 1, kConId = 2, kSymbol = 3, kSecType = 4, kAction = 16,
                      kQuantity = 17, kOrderType = 18, kLimitPrice = 19, kTif = 21, kAccount = 23,
                      kTransmit = 27;

}  // namespace

std::expected<OrderTicket, Rejection> read_place_order(const Fields& f, int server_version,
                                                       int client_id, const Book& book,
                                                       const Market& market) {
  // Read before the field count is checked, so that even a badly sized request is answered under
  // its own id when that field is readable, and under -1 otherwise.
  const long long id = int_field(f, kOrderId).value_or(-1);
  auto reject = [&](int code, std::string detail = {}) {
    return std::unexpected(Rejection{id, code, std::move(detail)});
  };
  const std::size_t expected = server_version < 177 ? 115 : 114;
  if (f.size() != expected) {
    return reject(
        320,
        fmt::format(
            "Error reading request: placeOrder has {} fields, expected {} at server version {}",
            f.size(), expected, server_version));
  }
  if (id <= 0 || id > INT_MAX) return reject(103);

  OrderTicket t;
  t.order_id = static_cast<int>(id);
  const Order* existing = book.find_order(client_id, t.order_id);
  // An id may be reused only to modify an order that is still working. A new id must exceed the
  // client's highest: with a highest of 7, a new 8 passes, while 7 or an unused 5 gets 103.
  if ((existing && !existing->working()) || (!existing && id <= book.highest_order_id(client_id))) {
    return reject(103);
  }
  t.modifies = existing != nullptr;

  const std::string& sec_type = text_field(f, kSecType);
  t.instrument =
      (sec_type == "STK" || sec_type.empty()) ? market.find(text_field(f, kSymbol)) : nullptr;
  // The symbol picks the instrument and the contract id can only veto it. An absent or zero
  // contract id means none was given.
  if (auto con_id = int_field(f, kConId);
      t.instrument && con_id && *con_id != 0 && *con_id != t.instrument->con_id) {
    t.instrument = nullptr;
  }
  if (!t.instrument) return reject(200);

  t.account = text_field(f, kAccount);
  // A missing account is filled in only when there is no choice to make; with several accounts the
  // client must name one.
  if (t.account.empty()) {
    if (book.accounts().size() > 1) return reject(435);
    t.account = book.accounts().front();
  } else if (!book.has_account(t.account)) {
    return reject(321, fmt::format("The account code {} is invalid", t.account));
  }

  t.action = text_field(f, kAction);
  if (t.action != "BUY" && t.action != "SELL" && t.action != "SSHORT") {
    return reject(321, fmt::format("Invalid action {}", t.action));
  }
  auto qty = double_field(f, kQuantity);
  if (!qty || *qty <= 0) return reject(434);
  t.quantity = *qty;

  t.order_type = text_field(f, kOrderType);
  if (t.order_type == "LMT") {
    t.limit_price = double_field(f, kLimitPrice);
    if (!t.limit_price || *t.limit_price <= 0) {
      return reject(321, "A limit order needs a positive limit price");
    }
    // Prices must be whole cents. 10.005 gives about 1000.5 and is refused; 0.29 * 100 comes out
    // as 28.999999999999996 in binary, which the tolerance lets through.
    if (std::fabs(*t.limit_price * 100 - std::round(*t.limit_price * 100)) > 1e-6) {
      return reject(110);
    }
  } else if (t.order_type != "MKT") {
    return reject(201,
                  fmt::format("order type {} is not supported by this simulator", t.order_type));
  }

  t.tif = text_field(f, kTif).empty() ? "DAY" : text_field(f, kTif);
  if (t.tif != "DAY" && t.tif != "GTC" && t.tif != "IOC") {
    return reject(201, fmt::format("time in force {} is not supported by this simulator", t.tif));
  }
  if (text_field(f, kTransmit) != "1") {
    return reject(201, "the order was not transmitted (transmit flag 0)");
  }
  return t;
}

}  // namespace quilldesk::twssim

/*
 * Turns the raw fields of a placeOrder message into a ticket or a rejection with its error code.
 * The checks run in a fixed order and the first failure decides the code, so moving one changes
 * what a client with several mistakes is told. Book and market are only read here: the caller
 * stores the order and uses the ticket's modifies flag to tell a change from a new order.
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
                      kTransmit = 27, kOutsideRth = 33;

}  // namespace

std::expected<OrderTicket, Rejection> read_place_order(const Fields& fields, int server_version,
                                                       int client_id, const Book& book,
                                                       const Market& market) {
  // Kept wide so that an id too large for int can still be echoed in the rejection; a missing one
  // becomes -1.
  const long long id = int_field(fields, kOrderId).value_or(-1);
  auto reject = [&](int code, std::string detail = {}) {
    return std::unexpected(Rejection{id, code, std::move(detail)});
  };
  // The count is checked before any fixed position past the id is read, so all positions up to 33
  // exist from here on.
  const std::size_t expected = server_version < 177 ? 115 : 114;
  if (fields.size() != expected) {
    return reject(
        320,
        fmt::format(
            "Error reading request: placeOrder has {} fields, expected {} at server version {}",
            fields.size(), expected, server_version));
  }
  if (id <= 0 || id > INT_MAX) return reject(103);

  OrderTicket ticket;
  ticket.order_id = static_cast<int>(id);
  const Order* existing = book.find_order(client_id, ticket.order_id);
  // A known id must still be working, and a new one must lie above the client's highest. With
  // highest 7, id 8 or 12 is new, while 5 passes only as a working order.
  if ((existing && !existing->working()) || (!existing && id <= book.highest_order_id(client_id))) {
    return reject(103);
  }
  ticket.modifies = existing != nullptr;

  const std::string& sec_type = text_field(fields, kSecType);
  ticket.instrument =
      (sec_type == "STK" || sec_type.empty()) ? market.find(text_field(fields, kSymbol)) : nullptr;
  // A conId of 0 or none leaves the symbol to decide; any other must agree with the instrument the
  // symbol found.
  if (auto con_id = int_field(fields, kConId);
      ticket.instrument && con_id && *con_id != 0 && *con_id != ticket.instrument->con_id) {
    ticket.instrument = nullptr;
  }
  if (!ticket.instrument) return reject(200);

  ticket.account = text_field(fields, kAccount);
  if (ticket.account.empty()) {
    // The account may be left out only when there is no choice to make.
    if (book.accounts().size() > 1) return reject(435);
    ticket.account = book.accounts().front();
  } else if (!book.has_account(ticket.account)) {
    return reject(321, fmt::format("The account code {} is invalid", ticket.account));
  }

  ticket.action = text_field(fields, kAction);
  if (ticket.action != "BUY" && ticket.action != "SELL" && ticket.action != "SSHORT") {
    return reject(321, fmt::format("Invalid action {}", ticket.action));
  }
  auto qty = double_field(fields, kQuantity);
  if (!qty || *qty <= 0) return reject(434);
  ticket.quantity = *qty;

  ticket.order_type = text_field(fields, kOrderType);
  if (ticket.order_type == "LMT") {
    ticket.limit_price = double_field(fields, kLimitPrice);
    if (!ticket.limit_price || *ticket.limit_price <= 0) {
      return reject(321, "A limit order needs a positive limit price");
    }
    // Prices must be whole cents: 10.25 gives 1025 and passes, 10.255 gives 1025.5 and is refused.
    // The tolerance absorbs binary rounding.
    if (std::fabs(*ticket.limit_price * 100 - std::round(*ticket.limit_price * 100)) > 1e-6) {
      return reject(110);
    }
  } else if (ticket.order_type != "MKT") {
    return reject(
        201, fmt::format("order type {} is not supported by this simulator", ticket.order_type));
  }

  ticket.tif = text_field(fields, kTif).empty() ? "DAY" : text_field(fields, kTif);
  if (ticket.tif != "DAY" && ticket.tif != "GTC" && ticket.tif != "IOC") {
    return reject(201,
                  fmt::format("time in force {} is not supported by this simulator", ticket.tif));
  }
  ticket.outside_rth = text_field(fields, kOutsideRth) == "1";
  if (text_field(fields, kTransmit) != "1") {
    return reject(201, "the order was not transmitted (transmit flag 0)");
  }
  return ticket;
}

}  // namespace quilldesk::twssim

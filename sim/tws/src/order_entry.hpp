// Reading and checking a placeOrder: the fixed plain-stock layout of the
// server version, then the checks TWS makes, each refusal with its code.
//
// Thread-safety: pure function of its arguments.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "book.hpp"
#include "market.hpp"
#include "wire.hpp"

namespace quilldesk::twssim {

struct OrderTicket {
  int order_id = 0;
  std::string account;
  const Instrument* instrument = nullptr;
  std::string action;  // BUY, SELL, SSHORT
  double quantity = 0;
  std::string order_type;  // MKT, LMT
  std::optional<double> limit_price;
  std::string tif;  // DAY, GTC, IOC
  bool outside_rth = false;
  bool modifies = false;  // the id is a working order of this client
};

struct Rejection {
  long long order_id = -1;  // as sent, for the errMsg id
  int code = 0;
  std::string detail;  // appended to the code's text
};

std::expected<OrderTicket, Rejection> read_place_order(const Fields& f, int server_version,
                                                       int client_id, const Book& book,
                                                       const Market& market);

}  // namespace quilldesk::twssim

// Short builders for the records the trading rules' and the screens' tests
// start from: a filled order, a held position.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "types/records.hpp"

namespace quilldesk::testing {

// A filled order whose first leg opens or closes a position.
inline Order fill(std::string id, std::string instrument, std::string side, std::string effect,
                  double quantity, double price, std::string time) {
  Order o;
  o.orderId = std::move(id);
  o.type = "LIMIT";
  o.instrument = std::move(instrument);
  o.status = "FILLED";
  o.side = std::move(side);
  o.legs = std::vector<OrderLeg>{OrderLeg{.positionEffect = std::move(effect)}};
  o.transactionTime = std::move(time);
  o.quantity = quantity;
  o.limitPrice = price;
  o.averagePrice = price;
  o.filledQuantity = quantity;
  return o;
}

inline Position position(std::optional<std::string> symbol, std::optional<double> quantity) {
  Position p;
  p.symbol = std::move(symbol);
  p.quantity = quantity;
  return p;
}

}  // namespace quilldesk::testing

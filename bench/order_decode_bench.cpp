// Decoding an "ORDERS" body of 500 orders into std::vector<Order>, against
// the JSON library's plain tree parse of the same text.
//
// Target: BM_DecodeOrders at most 2.0x BM_PlainTreeParse. The text mimics
// what a DXtrade server sends: numeric ids, prices, "NaN" for prices not yet
// known, a legs array, an instruments block and keys the reader ignores.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "types/records_json.hpp"

namespace {

using quilldesk::Order;

// Builds one JSON array of pseudo-random but repeatable orders and times two ways of reading it.
// Each order depends only on its index, so every run works on the same text. The text is built
// once, on first use, and both benchmarks read that same string, which makes their times and byte
// rates directly comparable.
struct Symbol {
  const char* name;
  int id;
  double price;
};

constexpr Symbol kSymbols[] = {
    {"AAPL", 1001, 187.25}, {"MSFT", 1002, 369.85}, {"NVDA", 1003, 486.16},
    {"TSLA", 1004, 234.30}, {"AMD", 1005, 117.48},  {"SPY", 1006, 450.11},
    {"QQQ", 1007, 389.02},  {"META", 1008, 335.04}, {"AMZN", 1009, 143.56},
};

// make_order compares against "FILLED", "WORKING", "REJECTED" and "MARKET" by spelling, so a
// renamed entry here silently changes which fields get filled in.
const char* const kStatuses[] = {"WORKING", "FILLED", "CANCELED", "REJECTED", "EXPIRED"};
const char* const kTypes[] = {"LIMIT", "MARKET", "STOP_MARKET", "STOP_LIMIT"};

// The unknown case carries its own quotes because the template inserts prices bare: 187.25 becomes
// a JSON number, "NaN" a JSON string.
std::string price_or_nan(bool known, double value) {
  return known ? fmt::format("{}", value) : "\"NaN\"";
}

std::string make_order(int i) {
  // The xorshift below would stay at zero forever if seeded with zero. The odd multiplier maps
  // only zero to zero modulo 2^32, so i + 1 from 1 to 500 always gives a usable seed.
  std::uint32_t seed = 2654435761u * static_cast<std::uint32_t>(i + 1);
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  // Each draw advances the seed, so adding, removing or reordering draws changes every value after
  // it.
  const Symbol& symbol = kSymbols[next() % std::size(kSymbols)];
  const char* status = kStatuses[next() % std::size(kStatuses)];
  const char* type = kTypes[next() % std::size(kTypes)];
  // Wrapped in a string_view to compare characters; two const char* would compare addresses.
  const bool filled = std::string_view(status) == "FILLED";
  const bool buy = next() % 2 == 0;
  const int quantity = static_cast<int>(1 + next() % 20) * 50;
  // Shifts the table price by -1.00 to +0.99, so AMD at 117.48 gives 116.48 to 118.47.
  const double limit = symbol.price + static_cast<double>(next() % 200) / 100.0 - 1.0;
  const double fill = limit - static_cast<double>(next() % 10) / 100.0;
  const std::int64_t created = 1700000000000 + i * 7919;
  // Ids step by 3, so the chain id, order_id - 1, never equals another order's id: 630000000 and
  // 630000003 have chains 629999999 and 630000002.
  const long long order_id = 630000000LL + i * 3;
  // Doubled braces print as single JSON braces. Only one argument calls next(), so the unspecified
  // evaluation order of arguments cannot alter the text.
  return fmt::format(
      R"({{"account":"default:dxtrade-4471","orderId":{id},"orderCode":"00{id:X}",)"
      R"("version":{version},"clientOrderId":"web-{created}-{i}","actionCode":"{action}",)"
      R"("legCount":1,"type":"{type}","status":"{status}","finalStatus":{final},)"
      R"("timeInForce":"DAY","marginRate":0.25,"discretionaryOffset":null,)"
      R"("legs":[{{"instrument":"{sym}","positionEffect":"{effect}","price":{price},)"
      R"("legRatio":1,"quantity":{qty},"filledQuantity":{filled_qty},)"
      R"("remainingQuantity":{remaining},"averagePrice":{avg}}}],)"
      R"("orderChainId":{chain},"quantity":{signed_qty},"limitPrice":{price},)"
      R"("averagePrice":{avg},"filledQuantity":{filled_qty},"remainingQuantity":{remaining},)"
      R"("rejectReason":{reject},"instruments":{{"{sym}":{{"id":{inst},"symbol":"{sym}",)"
      R"("type":"STOCK","currency":"USD","precision":2,"lotSize":1,"priceIncrement":0.01}}}},)"
      R"("executions":[],"createdTime":{created},"modifiedTime":{modified},)"
      R"("lastFillTime":{last_fill}}})",
      fmt::arg("id", order_id), fmt::arg("version", 1 + next() % 4), fmt::arg("created", created),
      fmt::arg("i", i), fmt::arg("action", buy ? "BUY" : "SELL"), fmt::arg("type", type),
      fmt::arg("status", status), fmt::arg("final", status != std::string_view("WORKING")),
      fmt::arg("sym", symbol.name), fmt::arg("effect", buy ? "OPENING" : "CLOSING"),
      fmt::arg("price", price_or_nan(std::string_view(type) != "MARKET", limit)),
      fmt::arg("qty", quantity), fmt::arg("filled_qty", filled ? quantity : 0),
      fmt::arg("remaining", filled ? 0 : quantity), fmt::arg("avg", price_or_nan(filled, fill)),
      fmt::arg("chain", order_id - 1), fmt::arg("signed_qty", buy ? quantity : -quantity),
      fmt::arg("reject",
               std::string_view(status) == "REJECTED" ? "\"Not enough buying power\"" : "null"),
      fmt::arg("inst", symbol.id), fmt::arg("modified", created + 350),
      fmt::arg("last_fill", filled ? fmt::format("{}", created + 120) : "null"));
}

const std::string& orders_text() {
  static const std::string text = [] {
    std::string out = "[";
    for (int i = 0; i < 500; ++i) {
      if (i) out += ',';
      out += make_order(i);
    }
    return out + "]";
  }();
  return text;
}

void BM_DecodeOrders(benchmark::State& state) {
  const std::string& text = orders_text();
  for (auto _ : state) {
    auto orders = quilldesk::parse_orders(text);
    // The count is checked too, so a decode that dropped orders cannot pass as a fast one.
    if (!orders || orders->size() != 500) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(orders);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeOrders);

void BM_PlainTreeParse(benchmark::State& state) {
  const std::string& text = orders_text();
  for (auto _ : state) {
    // parse throws on malformed text, so no check is needed. As in BM_DecodeOrders, freeing the
    // result falls inside the timed loop.
    auto tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainTreeParse);

}  // namespace

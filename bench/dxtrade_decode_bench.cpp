// Decoding DXtrade stream frames into broker events, against the JSON
// library's plain tree parse of the same JSON text.
//
//   BM_DecodeQuoteFrame   "<len>|" + a QUOTE envelope of 20 quotes
//   BM_DecodeOrdersFrame  "<len>|" + an ORDERS envelope of 500 orders
//
// Each decode runs the whole path of the stream thread: parse_atmosphere_frame
// (length prefix, envelope, body records, order fill-ins) and then
// into_broker_events on every message. The matching BM_PlainTreeParse_*
// runs nlohmann::json::parse on the envelope's JSON (the frame minus its
// "<len>|", which is not JSON). Target: decode at most 1.5x the plain parse.
//
//   BM_DecodeOrdersFrame_10000            a whole day's order list: 10,000
//                                         orders, 5.8 MiB of JSON
//   BM_DecodeOrdersFrame_10000_WholeTree  the same envelope parsed whole into a
//                                         value tree and then decoded (the
//                                         path of the debug switch)
// Both report peak_heap_MiB: the most heap one decode held at once beyond
// what was held before it (the frame text itself is not counted). Target for
// the program: 40 MiB peak RSS with such a list.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dxtrade/wire/atmosphere_frame.hpp"
#include "dxtrade/wire/broker_events.hpp"

// Heap accounting for peak_heap_MiB: every allocation of the program goes
// through these (the benchmarks run on one thread).
namespace heap {
std::size_t in_use = 0;
std::size_t peak = 0;
}  // namespace heap

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  heap::in_use += malloc_usable_size(block);
  heap::peak = std::max(heap::peak, heap::in_use);
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  heap::in_use -= malloc_usable_size(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { operator delete(block); }

namespace {

using quilldesk::BrokerEvent;
using quilldesk::dxtrade::into_broker_events;
using quilldesk::dxtrade::ws::parse_atmosphere_frame;

struct Symbol {
  const char* name;
  int id;
  double price;
};

constexpr Symbol kSymbols[] = {
    {"AAPL", 1001, 187.25}, {"MSFT", 1002, 369.85}, {"NVDA", 1003, 486.16}, {"TSLA", 1004, 234.30},
    {"AMD", 1005, 117.48},  {"SPY", 1006, 450.11},  {"QQQ", 1007, 389.02},  {"META", 1008, 335.04},
    {"AMZN", 1009, 143.56}, {"GOOG", 1010, 136.93}, {"NFLX", 1011, 447.24}, {"INTC", 1012, 43.65},
};

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  std::uint32_t state_;
};

// The frame as the server sends it: the envelope behind its length prefix
// (all ASCII, so bytes equal UTF-16 code units).
struct Frame {
  std::string json;
  std::string text;
};

Frame frame_of(std::string json) {
  Frame frame;
  frame.text = fmt::format("{}|{}", json.size(), json);
  frame.json = std::move(json);
  return frame;
}

std::string make_quote(int i, Noise& noise) {
  const Symbol& symbol = kSymbols[static_cast<std::size_t>(i) % std::size(kSymbols)];
  const double bid = symbol.price + static_cast<double>(noise.next() % 100) / 100.0;
  const double ask = bid + 0.01 * static_cast<double>(1 + noise.next() % 5);
  return fmt::format(R"({{"symbol":"{}","bid":{},"ask":{},"markPrice":{},"date":{},"bidSize":{},)"
                     R"("askSize":{},"currency":"USD","priceIncrement":0.01}})",
                     symbol.name, bid, ask, (bid + ask) / 2, 1700000000000 + i * 250,
                     100 * (1 + noise.next() % 9), 100 * (1 + noise.next() % 9));
}

const Frame& quote_frame() {
  static const Frame frame = [] {
    Noise noise(7);
    std::string body;
    for (int i = 0; i < 20; ++i) {
      if (i) body += ',';
      body += make_quote(i, noise);
    }
    return frame_of(R"({"type":"QUOTE","accountId":null,"body":[)" + body + "]}");
  }();
  return frame;
}

std::string price_or_nan(bool known, double value) {
  return known ? fmt::format("{}", value) : "\"NaN\"";
}

// An order as the server writes it: numeric ids, "NaN" for unknown prices,
// a legs array, a raw instruments block, and keys the reader ignores.
// Side, tif, issueTime and transactionTime are left to the fill-in rules.
std::string make_order(int i) {
  Noise noise(static_cast<std::uint32_t>(i + 1));
  const char* const statuses[] = {"WORKING", "FILLED", "CANCELED", "REJECTED", "EXPIRED"};
  const char* const types[] = {"LIMIT", "MARKET", "STOP_MARKET", "STOP_LIMIT"};
  const Symbol& symbol = kSymbols[noise.next() % std::size(kSymbols)];
  const std::string_view status = statuses[noise.next() % std::size(statuses)];
  const std::string_view type = types[noise.next() % std::size(types)];
  const bool filled = status == "FILLED";
  const bool buy = noise.next() % 2 == 0;
  const int quantity = static_cast<int>(1 + noise.next() % 20) * 50;
  const double limit = symbol.price + static_cast<double>(noise.next() % 200) / 100.0 - 1.0;
  const double fill = limit - static_cast<double>(noise.next() % 10) / 100.0;
  const std::int64_t created = 1700000000000 + i * 7919;
  const long long order_id = 630000000LL + i * 3;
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
      fmt::arg("id", order_id), fmt::arg("version", 1 + noise.next() % 4),
      fmt::arg("created", created), fmt::arg("i", i), fmt::arg("action", buy ? "BUY" : "SELL"),
      fmt::arg("type", type), fmt::arg("status", status), fmt::arg("final", status != "WORKING"),
      fmt::arg("sym", symbol.name), fmt::arg("effect", buy ? "OPENING" : "CLOSING"),
      fmt::arg("price", price_or_nan(type != "MARKET", limit)), fmt::arg("qty", quantity),
      fmt::arg("filled_qty", filled ? quantity : 0), fmt::arg("remaining", filled ? 0 : quantity),
      fmt::arg("avg", price_or_nan(filled, fill)), fmt::arg("chain", order_id - 1),
      fmt::arg("signed_qty", buy ? quantity : -quantity),
      fmt::arg("reject", status == "REJECTED" ? "\"Not enough buying power\"" : "null"),
      fmt::arg("inst", symbol.id), fmt::arg("modified", created + 350),
      fmt::arg("last_fill", filled ? fmt::format("{}", created + 120) : "null"));
}

Frame orders_frame_of(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    if (i) body += ',';
    body += make_order(i);
  }
  return frame_of(R"({"type":"ORDERS","accountId":4471,"body":[)" + body + "]}");
}

const Frame& orders_frame() {
  static const Frame frame = orders_frame_of(500);
  return frame;
}

const Frame& day_orders_frame() {
  static const Frame frame = orders_frame_of(10'000);
  return frame;
}

std::vector<BrokerEvent> events_of(std::vector<quilldesk::dxtrade::DxTradeMessage> messages) {
  std::vector<BrokerEvent> events;
  for (auto& message : messages) {
    auto more = into_broker_events(std::move(message));
    if (events.empty()) {
      events = std::move(more);
    } else {
      for (auto& event : more) events.push_back(std::move(event));
    }
  }
  return events;
}

// The stream thread's path: the frame, then broker events.
std::vector<BrokerEvent> decode_frame(const Frame& frame) {
  return events_of(parse_atmosphere_frame(frame.text).messages);
}

// The envelope parsed whole into a value tree, then decoded.
std::vector<BrokerEvent> decode_whole_tree(const Frame& frame) {
  auto envelope = quilldesk::dxtrade::parse_ws_envelope(frame.json);
  if (!envelope) return {};
  std::vector<quilldesk::dxtrade::DxTradeMessage> messages;
  messages.push_back(quilldesk::dxtrade::into_message_from(std::move(*envelope), frame.json));
  return events_of(std::move(messages));
}

template <typename Decode>
void decode(benchmark::State& state, const Frame& frame, std::size_t expected_events,
            Decode&& decode_one) {
  for (auto _ : state) {
    auto events = decode_one(frame);
    if (events.size() != expected_events) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.text.size()));
  const std::size_t before = heap::in_use;
  heap::peak = before;
  benchmark::DoNotOptimize(decode_one(frame));
  state.counters["peak_heap_MiB"] = static_cast<double>(heap::peak - before) / (1024.0 * 1024.0);
}

void plain_parse(benchmark::State& state, const Frame& frame) {
  for (auto _ : state) {
    auto tree = nlohmann::json::parse(frame.json);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.json.size()));
}

void BM_DecodeQuoteFrame(benchmark::State& state) {
  decode(state, quote_frame(), 20, decode_frame);
}
void BM_PlainTreeParse_Quote(benchmark::State& state) { plain_parse(state, quote_frame()); }
void BM_DecodeOrdersFrame(benchmark::State& state) {
  decode(state, orders_frame(), 1, decode_frame);
}
void BM_PlainTreeParse_Orders(benchmark::State& state) { plain_parse(state, orders_frame()); }
void BM_DecodeOrdersFrame_10000(benchmark::State& state) {
  decode(state, day_orders_frame(), 1, decode_frame);
}
void BM_DecodeOrdersFrame_10000_WholeTree(benchmark::State& state) {
  decode(state, day_orders_frame(), 1, decode_whole_tree);
}

BENCHMARK(BM_DecodeQuoteFrame);
BENCHMARK(BM_PlainTreeParse_Quote);
BENCHMARK(BM_DecodeOrdersFrame);
BENCHMARK(BM_PlainTreeParse_Orders);
BENCHMARK(BM_DecodeOrdersFrame_10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOrdersFrame_10000_WholeTree)->Unit(benchmark::kMillisecond);

}  // namespace

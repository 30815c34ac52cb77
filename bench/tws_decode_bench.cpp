// Decoding a burst of 10,000 TWS tick messages, against a plain split of
// the same bytes on NUL.
//
//   BM_DecodeTickBurst  the reader thread's path: cut each length-prefixed
//                       frame, decode it (tickPrice / tickSize) and fold the
//                       tick into the quote line of its request
//   BM_PlainNulSplit    the same bytes cut into NUL-separated pieces, each
//                       kept as a view: the least any decoder must do
//
// Target: decode at most 2.0x the plain split.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tws/frame_cutter.hpp"
#include "tws/message_decoder.hpp"
#include "tws/messages.hpp"

namespace {

using namespace quilldesk::tws;

constexpr int kTicks = 10000;

// Bid, ask and last prices with their sizes, and size-only updates, over
// eight requests: the mix a quote line receives.
std::string tick_burst() {
  std::string bytes;
  std::uint32_t noise = 12345;
  for (int i = 0; i < kTicks; ++i) {
    noise = noise * 1103515245u + 12345u;
    const int req_id = 1001 + static_cast<int>(noise >> 8) % 8;
    const double price = 100 + static_cast<int>(noise >> 12) % 10000 / 100.0;
    const int size = 100 + static_cast<int>(noise >> 4) % 900;
    std::string payload;
    if (i % 3 == 2) {
      const int type = (i / 3) % 2 == 0 ? 3 : 5;  // ask size, last size
      payload =
          "2\0"
          "6\0" +
          std::to_string(req_id) + '\0' + std::to_string(type) + '\0' + std::to_string(size) + '\0';
    } else {
      const int type = 1 + i % 2;  // bid, ask
      char price_text[32];
      std::snprintf(price_text, sizeof price_text, "%.2f", price);
      payload =
          "1\0"
          "6\0" +
          std::to_string(req_id) + '\0' + std::to_string(type) + '\0' + price_text + '\0' +
          std::to_string(size) + '\0' + "3" + '\0';
    }
    bytes += encode_frame(payload);
  }
  return bytes;
}

const std::string& burst() {
  static const std::string bytes = tick_burst();
  return bytes;
}

void BM_DecodeTickBurst(benchmark::State& state) {
  const std::string& bytes = burst();
  for (auto _ : state) {
    FrameCutter cutter;
    cutter.append(bytes);
    StockQuote quotes[8];
    std::size_t ticks = 0;
    for (;;) {
      auto frame = cutter.next();
      if (!frame || !*frame) break;
      auto message = decode_message(**frame, 178);
      if (!message) continue;
      if (const auto* price = std::get_if<TickPrice>(&*message)) {
        ticks += apply_tick(quotes[(price->req_id - 1001) & 7], *price);
      } else if (const auto* size = std::get_if<TickSize>(&*message)) {
        ticks += apply_tick(quotes[(size->req_id - 1001) & 7], *size);
      }
    }
    benchmark::DoNotOptimize(quotes);
    benchmark::DoNotOptimize(ticks);
  }
  state.SetItemsProcessed(state.iterations() * kTicks);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeTickBurst);

void BM_PlainNulSplit(benchmark::State& state) {
  const std::string& bytes = burst();
  std::vector<std::string_view> pieces;
  pieces.reserve(bytes.size() / 4);
  for (auto _ : state) {
    pieces.clear();
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at < end) {
      const void* nul = std::memchr(at, '\0', static_cast<std::size_t>(end - at));
      const char* stop = nul ? static_cast<const char*>(nul) : end;
      pieces.emplace_back(at, static_cast<std::size_t>(stop - at));
      at = stop + 1;
    }
    benchmark::DoNotOptimize(pieces.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTicks);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainNulSplit);

}  // namespace

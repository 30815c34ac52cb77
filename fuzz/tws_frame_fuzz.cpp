// libFuzzer target: bytes from TWS through the client's reader path, as the
// reader thread runs it: frame cutting, the server-version reply, message
// decoding at a server version of our band, and ticks folded into a quote.
//
// Input: byte 0 picks the server version (176..178) and how many bytes each
// read delivers (1..64); the rest is the byte stream after the handshake.
//
// Besides the sanitizers' findings it checks what the reader relies on: no
// payload is over the size limit, a broken stream stays broken, and a frame
// cut from the re-encoded payload is the same payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "tws/frame_cutter.hpp"
#include "tws/message_decoder.hpp"
#include "tws/messages.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace quilldesk::tws;

using quilldesk::fuzz::check;

void recut_matches(std::string_view payload) {
  FrameCutter again;
  again.append(encode_frame(payload));
  auto frame = again.next();
  check(frame.has_value() && frame->has_value() && **frame == payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int version = kMinServerVersion + data[0] % 3;
  const std::size_t step = 1 + (data[0] / 3) % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  FrameCutter cutter;
  bool greeted = false;
  StockQuote quote;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    cutter.append(stream.substr(at, step));
    for (;;) {
      auto frame = cutter.next();
      if (!frame) {
        check(!cutter.next().has_value());
        return 0;
      }
      if (!*frame) break;
      const std::string payload(**frame);
      check(payload.size() <= kMaxPayload);
      recut_matches(payload);
      if (!greeted) {
        (void)decode_server_hello(payload);
        greeted = true;
        continue;
      }
      auto message = decode_message(payload, version);
      if (!message) continue;
      if (const auto* tick = std::get_if<TickPrice>(&*message)) apply_tick(quote, *tick);
      if (const auto* tick = std::get_if<TickSize>(&*message)) apply_tick(quote, *tick);
      if (const auto* type = std::get_if<MarketDataTypeMessage>(&*message)) {
        apply_market_data_type(quote, type->market_data_type);
      }
      if (const auto* accounts = std::get_if<ManagedAccounts>(&*message)) {
        for (const auto& a : accounts->accounts)
          check(!a.empty() && a.find(',') == std::string::npos);
      }
    }
  }
  return 0;
}
